#include "shared/ShrdLibWINFileHandling.h"

#include "shared/ShrdLibWINDiskHandlingRoutines.h"
#include "shared/platform/PlatFiles.h"

std::vector<std::string> FoundFiles;
bool ListingComplete = false;
bool StopRequested = false;
std::function<void()> ListingProcessEvents;
std::vector<std::string> ListingSkipped;

namespace {

// Folders deeper than this keep their handle open only at every CheckpointEvery-th
// level; the others read their entries at once and close, and a subfolder of them is
// reached again from the nearest open level. So a deep tree never runs out of open files.
constexpr size_t OpenLevels = 64;
constexpr size_t CheckpointEvery = 16;

// The longest path the system takes (PATH_MAX with its terminating zero).
constexpr size_t MaxPathLength = 4095;

struct Level
{
    PlatFolder* folder; // nullptr once its entries are read and it is closed
    std::string name; // relative to the level above
};

struct Listing
{
    bool stayOnFilesystem;
    uint64_t device;
    std::vector<Level> chain; // from the listed folder down to the one being read
};

struct Entry
{
    std::string name;
    PlatEntryKind kind;
};

// Opens the folder at the end of the chain again, from the nearest level still open.
PlatFolder* Reopen(const Listing& listing)
{
    size_t open = listing.chain.size() - 1;
    while (listing.chain[open].folder == nullptr)
        --open;
    PlatFolder* folder = listing.chain[open].folder;
    for (size_t level = open + 1; level < listing.chain.size() && folder != nullptr; ++level) {
        PlatFolder* next = PlatOpenFolder(folder, listing.chain[level].name);
        if (folder != listing.chain[open].folder)
            PlatCloseFolder(folder);
        folder = next;
    }
    return folder;
}

void ListFolder(Listing& listing, const std::string& prefix);

void HandleEntry(Listing& listing, const std::string& prefix, const Entry& entry)
{
    if (entry.kind == PlatEntryKind::File) {
        // A path the system cannot open could only be counted, never judged.
        if (prefix.size() + entry.name.size() > MaxPathLength)
            ListingSkipped.push_back(prefix + entry.name);
        else
            FoundFiles.push_back(prefix + entry.name);
        return;
    }
    if (entry.kind != PlatEntryKind::Folder)
        return;
    // Not even a one-letter file name inside would fit: the folder is left out whole.
    if (prefix.size() + entry.name.size() + 2 > MaxPathLength) {
        ListingSkipped.push_back(prefix + entry.name + "/");
        return;
    }
    PlatFolder* parent = listing.chain.back().folder;
    if (parent == nullptr)
        parent = Reopen(listing);
    uint64_t subDevice = 0;
    PlatFolder* sub = parent != nullptr
        ? PlatOpenFolder(parent, entry.name, listing.stayOnFilesystem ? &subDevice : nullptr)
        : nullptr;
    if (parent != listing.chain.back().folder)
        PlatCloseFolder(parent);
    if (sub == nullptr)
        return;
    if (listing.stayOnFilesystem && subDevice != listing.device) {
        PlatCloseFolder(sub);
        return;
    }
    listing.chain.push_back({ sub, entry.name });
    ListFolder(listing, prefix + entry.name + "/");
    PlatCloseFolder(listing.chain.back().folder);
    listing.chain.pop_back();
}

// Lists the folder at the end of the chain, whose path (ending in "/") is @p prefix.
// Recursion goes through folder handles, so no path is resolved twice and links are
// never followed.
void ListFolder(Listing& listing, const std::string& prefix)
{
    const size_t depth = listing.chain.size() - 1;
    PlatFolder* folder = listing.chain.back().folder;
    std::vector<Entry> entries;
    const bool keepOpen = depth < OpenLevels || depth % CheckpointEvery == 0;
    Entry entry { {}, PlatEntryKind::Skip };
    if (!keepOpen) {
        while (PlatNextEntry(folder, entry.name, entry.kind))
            entries.push_back(entry);
        PlatCloseFolder(folder);
        listing.chain.back().folder = nullptr;
    }
    size_t next = 0;
    bool first = true;
    while (keepOpen ? PlatNextEntry(folder, entry.name, entry.kind) : next < entries.size()) {
        if (!first) {
            if (StopRequested)
                break;
            if (ListingProcessEvents)
                ListingProcessEvents();
        }
        first = false;
        HandleEntry(listing, prefix, keepOpen ? entry : entries[next++]);
    }
}

} // namespace

bool ListFiles(const std::string& path, bool continuing, bool stayOnFilesystem)
{
    if (!continuing) {
        FoundFiles.clear();
        ListingSkipped.clear();
    }
    if (PlatFileExists(path)) {
        FoundFiles.push_back(path);
        ListingComplete = true;
        return false;
    }
    if (path.empty())
        return false;

    const std::string prefix = path.back() == '/' ? path : path + "/";
    Listing listing { stayOnFilesystem, 0, {} };
    PlatFolder* folder = PlatOpenFolder(nullptr, prefix, stayOnFilesystem ? &listing.device : nullptr);
    if (folder != nullptr) {
        listing.chain.push_back({ folder, prefix });
        ListFolder(listing, prefix);
        PlatCloseFolder(listing.chain.back().folder);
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
