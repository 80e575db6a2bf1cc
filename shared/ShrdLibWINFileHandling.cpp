#include "shared/ShrdLibWINFileHandling.h"

#include "shared/ShrdLibWINDiskHandlingRoutines.h"
#include "shared/platform/PlatFiles.h"

std::vector<std::string> FoundFiles;
bool ListingComplete = false;
bool StopRequested = false;
std::function<void()> ListingProcessEvents;

namespace {

// Lists one open folder whose path (ending in "/") is @p prefix. Recursion goes
// through folder handles, so no path is resolved twice and links are never followed.
void ListFolder(PlatFolder* folder, const std::string& prefix, bool stayOnFilesystem, uint64_t device)
{
    std::string name;
    PlatEntryKind kind = PlatEntryKind::Skip;
    bool first = true;
    while (PlatNextEntry(folder, name, kind)) {
        if (!first) {
            if (StopRequested)
                break;
            if (ListingProcessEvents)
                ListingProcessEvents();
        }
        first = false;
        if (kind == PlatEntryKind::File) {
            FoundFiles.push_back(prefix + name);
        } else if (kind == PlatEntryKind::Folder) {
            uint64_t subDevice = 0;
            PlatFolder* sub = PlatOpenFolder(folder, name, stayOnFilesystem ? &subDevice : nullptr);
            if (sub != nullptr && (!stayOnFilesystem || subDevice == device))
                ListFolder(sub, prefix + name + "/", stayOnFilesystem, device);
            PlatCloseFolder(sub);
        }
    }
}

} // namespace

bool ListFiles(const std::string& path, bool continuing, bool stayOnFilesystem)
{
    if (!continuing)
        FoundFiles.clear();
    if (PlatFileExists(path)) {
        FoundFiles.push_back(path);
        ListingComplete = true;
        return false;
    }
    if (path.empty())
        return false;

    const std::string prefix = path.back() == '/' ? path : path + "/";
    uint64_t device = 0;
    PlatFolder* folder = PlatOpenFolder(nullptr, prefix, stayOnFilesystem ? &device : nullptr);
    if (folder != nullptr) {
        ListFolder(folder, prefix, stayOnFilesystem, device);
        PlatCloseFolder(folder);
    }
    if (StopRequested) {
        ListingComplete = false;
        return true;
    }
    ListingComplete = true;
    return false;
}

bool ListDrivesOfKind(uint8_t kind)
{
    UpdatePresentDrives();
    for (const std::string& root : PresentDrives) {
        if (GetDriveKind(root) != kind)
            continue;
        if (!ListingComplete) {
            if (ListFiles(root, false, true))
                return true;
            ListingComplete = true;
        } else if (ListFiles(root, true, true)) {
            return true;
        }
    }
    return false;
}

bool DeleteFoundFile(const std::string& path)
{
    return PlatDeleteFile(path);
}

bool RenameFoundFile(const std::string& path)
{
    if (path.empty() || path.back() == '/' || !PlatFileExists(path))
        return false;
    std::string newName = path;
    newName.back() = '_';
    return PlatRenameNoReplace(path, newName);
}
