#include "shared/platform/PlatDrives.h"

#include "shared/platform/PlatFiles.h"
#include "shared/platform/linux/PlatDrivesLinux.h"

#include <climits>
#include <cstdlib>

namespace {

bool IsRemovable(const std::string& device)
{
    char resolved[PATH_MAX];
    if (device.empty() || ::realpath(("/sys/dev/block/" + device).c_str(), resolved) == nullptr)
        return false;
    std::string folder = resolved;
    std::string flag;
    // A partition has no flag of its own; its disk, one folder up, has it.
    if (!PlatReadFile(folder + "/removable", flag))
        PlatReadFile(folder + "/../removable", flag);
    return !flag.empty() && flag[0] == '1';
}

} // namespace

// Weak, so that a test linking the fake table gets the fake whatever the link order.
[[gnu::weak]] std::vector<PlatMount> PlatListMounts()
{
    std::string text;
    if (!PlatReadFile("/proc/self/mountinfo", text))
        return {};
    std::vector<PlatMount> mounts = PlatParseMountInfo(text);
    for (PlatMount& mount : mounts)
        mount.removable = IsRemovable(mount.device);
    return mounts;
}
