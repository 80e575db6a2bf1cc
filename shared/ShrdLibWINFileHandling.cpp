#include "shared/ShrdLibWINFileHandling.h"

#include "keldalib/keldalib.h"
#include "shared/ShrdLibWINDiskHandlingRoutines.h"
#include "shared/platform/PlatFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

FileList FoundFiles;
bool ListingComplete = false;
bool StopRequested = false;
std::function<void()> ListingProcessEvents;
std::vector<std::string> ListingSkipped;
std::vector<std::string> ListingUnreadable;
std::vector<std::string> UnreadableFiles;

namespace {
std::mutex UnreadableFilesLock;
} // namespace

void NoteUnreadablePicture(const std::string& path, int recognitionResult)
{
    if (recognitionResult != RecogCannotOpen)
        return;
    const std::lock_guard<std::mutex> lock(UnreadableFilesLock);
    UnreadableFiles.push_back(path);
}

namespace {

// Makes room for @p needed items in a block grown by realloc, at least doubling it.
template <typename T> void Reserve(T*& block, size_t& capacity, size_t needed)
{
    if (needed <= capacity)
        return;
    const size_t grown = std::max({ needed, capacity * 2, size_t { 4096 } / sizeof(T) });
    if (grown > std::numeric_limits<size_t>::max() / sizeof(T))
        throw std::bad_alloc();
    void* moved = std::realloc(block, grown * sizeof(T));
    if (moved == nullptr)
        throw std::bad_alloc();
    block = static_cast<T*>(moved);
    capacity = grown;
}

} // namespace

FileList::FileList(std::initializer_list<std::string_view> paths)
{
    for (const std::string_view path : paths)
        push_back(path);
}

FileList::FileList(const FileList& other)
{
    *this = other;
}

FileList::FileList(FileList&& other) noexcept
{
    *this = std::move(other);
}

FileList& FileList::operator=(const FileList& other)
{
    if (this == &other)
        return *this;
    clear();
    if (other.m_count == 0)
        return *this;
    Reserve(m_text, m_textCapacity, other.m_textSize);
    Reserve(m_entries, m_capacity, other.m_count);
    std::memcpy(m_text, other.m_text, other.m_textSize);
    std::memcpy(m_entries, other.m_entries, other.m_count * sizeof(Entry));
    m_textSize = other.m_textSize;
    m_count = other.m_count;
    m_lastFolder = other.m_lastFolder;
    return *this;
}

FileList& FileList::operator=(FileList&& other) noexcept
{
    if (this == &other)
        return *this;
    clear();
    std::swap(m_text, other.m_text);
    std::swap(m_textSize, other.m_textSize);
    std::swap(m_textCapacity, other.m_textCapacity);
    std::swap(m_entries, other.m_entries);
    std::swap(m_count, other.m_count);
    std::swap(m_capacity, other.m_capacity);
    m_lastFolder = other.m_lastFolder;
    return *this;
}

FileList::~FileList()
{
    clear();
}

void FileList::clear()
{
    std::free(m_text);
    std::free(m_entries);
    m_text = nullptr;
    m_entries = nullptr;
    m_textSize = m_textCapacity = m_count = m_capacity = 0;
}

uint32_t FileList::AddText(std::string_view text)
{
    // Offsets are 32 bits: four gigabytes of names, hundreds of millions of files.
    if (m_textSize + text.size() + 1 > std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
    Reserve(m_text, m_textCapacity, m_textSize + text.size() + 1);
    const auto at = static_cast<uint32_t>(m_textSize);
    if (!text.empty())
        std::memcpy(m_text + m_textSize, text.data(), text.size());
    m_text[m_textSize + text.size()] = '\0';
    m_textSize += text.size() + 1;
    return at;
}

void FileList::Append(std::string_view folder, std::string_view name)
{
    Reserve(m_entries, m_capacity, m_count + 1);
    // The files of a folder come one after the other: they share its path.
    const bool sameFolder = m_count > 0 && std::strlen(m_text + m_lastFolder) == folder.size()
        && std::memcmp(m_text + m_lastFolder, folder.data(), folder.size()) == 0;
    if (!sameFolder)
        m_lastFolder = AddText(folder);
    const uint32_t nameAt = AddText(name);
    m_entries[m_count++] = { m_lastFolder, nameAt };
}

void FileList::push_back(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const size_t split = slash == std::string_view::npos ? 0 : slash + 1;
    Append(path.substr(0, split), path.substr(split));
}

void FileList::CopyPath(size_t index, std::string& path) const
{
    const Entry& entry = m_entries[index];
    path.assign(m_text + entry.folder);
    path.append(m_text + entry.name);
}

std::string FileList::operator[](size_t index) const
{
    std::string path;
    CopyPath(index, path);
    return path;
}

FileList::const_iterator::reference FileList::const_iterator::operator*() const
{
    m_list->CopyPath(m_index, m_path);
    return m_path;
}

bool operator==(const FileList& list, const std::vector<std::string>& paths)
{
    return list.size() == paths.size() && std::equal(list.begin(), list.end(), paths.begin());
}

bool operator==(const FileList& a, const FileList& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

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
            FoundFiles.Append(prefix, entry.name);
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
    if (sub == nullptr) {
        // A folder its owner closed to the user (or one removed meanwhile): nothing of it is judged.
        if (parent != nullptr)
            ListingUnreadable.push_back(prefix + entry.name + "/");
        return;
    }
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
        ListingUnreadable.clear();
        const std::lock_guard<std::mutex> lock(UnreadableFilesLock);
        UnreadableFiles.clear();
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
    } else if (PlatFolderExists(prefix)) {
        ListingUnreadable.push_back(prefix);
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
