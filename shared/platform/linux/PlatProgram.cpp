/*
 * Finds the folder of the running executable through /proc/self/exe and returns it with its
 * trailing slash, or empty when the link cannot be read.
 */
#include "shared/platform/PlatProgram.h"

#include <climits>
#include <unistd.h>

std::string PlatProgramFolder()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return {};
    std::string path(buffer, static_cast<size_t>(length));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    path.resize(slash + 1);
    return path;
}
