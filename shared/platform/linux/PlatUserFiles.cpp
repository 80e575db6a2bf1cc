/*
 * Works out the per-user folders for configuration, state, data and cache from the XDG variables,
 * with the home folder as fallback, and creates a folder on request. The functions that name
 * folders only build paths from the current environment; an empty result means that no usable base
 * is known, and PlatMakeUserFolder() refuses it with an error text.
 */
#include "shared/platform/PlatUserFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A missing or relative HOME falls back to the password entry of the effective user. That entry
// must be absolute too, so the result is an absolute path or empty.
std::string HomeFolder()
{
    std::string home = PlatAbsoluteVariable("HOME");
    if (!home.empty())
        return home;
    passwd entry {};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr
        && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        home = found->pw_dir;
    return home;
}

std::string WithoutTrailingSlashes(std::string path)
{
    // Stops at one character, so "/" itself survives.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// $<variable> when absolute, else $HOME/<fallback>; empty when neither is known.
std::string BaseFolder(const char* variable, const char* fallback)
{
    std::string base = PlatAbsoluteVariable(variable);
    if (base.empty()) {
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        base = WithoutTrailingSlashes(home) + "/" + fallback;
    }
    base = WithoutTrailingSlashes(base);
    // A variable set to "/" or "///" is reduced to the root here and reported as no folder.
    return base == "/" ? std::string() : base;
}

} // namespace

std::string PlatAbsoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

bool PlatUserFilesMode(const std::string& programFolder)
{
    if (programFolder.empty())
        return false;
    struct stat info = {};
    // The marker decides alone, even in a writable folder; write access is tested only without it.
    if (::stat((programFolder + PlatUserFilesMarker).c_str(), &info) == 0)
        return true;
    // Only a folder that is there and refuses this user counts; a missing one changes nothing.
    return ::access(programFolder.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
}

std::string PlatUserConfigFolder()
{
    const std::string base = BaseFolder("XDG_CONFIG_HOME", ".config");
    return base.empty() ? base : base + "/kelda/";
}

std::string PlatUserStateFolder()
{
    const std::string base = BaseFolder("XDG_STATE_HOME", ".local/state");
    return base.empty() ? base : base + "/kelda/";
}

std::string PlatUserDataFolder()
{
    const std::string base = BaseFolder("XDG_DATA_HOME", ".local/share");
    return base.empty() ? base : base + "/kelda/";
}

std::string PlatUserCacheFolder()
{
    const std::string base = BaseFolder("XDG_CACHE_HOME", ".cache");
    return base.empty() ? base : base + "/kelda/";
}

std::string PlatUserAutostartFolder()
{
    const std::string base = BaseFolder("XDG_CONFIG_HOME", ".config");
    // Unlike the other folders, this one comes without a trailing slash.
    return base.empty() ? base : base + "/autostart";
}

// Returns an empty string on success, else the text of the error.
std::string PlatMakeUserFolder(const std::string& folder)
{
    const std::string target = WithoutTrailingSlashes(folder);
    if (target.empty() || target.front() != '/')
        return "no home folder is known";
    // For /home/u/.cache/kelda/ this tries /home, /home/u, /home/u/.cache and then the whole
    // target, where find() gives npos. Parents that exist pass as EEXIST.
    for (std::size_t slash = target.find('/', 1);; slash = target.find('/', slash + 1)) {
        const std::string part = target.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return std::strerror(errno);
        if (slash == std::string::npos)
            break;
    }
    // EEXIST is also the answer for a plain file or for a folder this user cannot write to, so the
    // target itself is checked afterwards.
    struct stat info = {};
    if (::stat(target.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return std::strerror(ENOTDIR);
    if (::access(target.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return {};
}
