#pragma once

// The recursive file listing of the scanners and the actions on a found file.
// "/" separates folders. Symbolic links to folders are never followed, so a
// listing cannot loop or leave the tree; a link to a file is listed under the
// link's own path.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

/**
 * A list of file paths in the order added. Each folder's path is kept once, each
 * file as its name and its folder, all in one block of text: a listing of a whole
 * disk then takes a fraction of the memory one string per path would (about 16
 * bytes a file instead of 80), and the listing of a large tree spends much of its
 * time on the first touch of every new page of memory.
 */
class FileList
{
public:
    /// Walks the paths in order; the path it shows lives in the iterator.
    class const_iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string*;
        using reference = const std::string&;

        const_iterator() = default;
        const_iterator(const FileList* list, size_t index)
            : m_list(list)
            , m_index(index)
        {
        }
        reference operator*() const;
        pointer operator->() const { return &**this; }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }

    private:
        const FileList* m_list = nullptr;
        size_t m_index = 0;
        mutable std::string m_path;
    };
    using iterator = const_iterator;
    using value_type = std::string;
    using size_type = size_t;

    FileList() = default;
    FileList(std::initializer_list<std::string_view> paths);
    FileList(const FileList& other);
    FileList(FileList&& other) noexcept;
    FileList& operator=(const FileList& other);
    FileList& operator=(FileList&& other) noexcept;
    ~FileList();

    [[nodiscard]] size_t size() const { return m_count; }
    [[nodiscard]] bool empty() const { return m_count == 0; }
    /// Forgets every path and gives the memory back.
    void clear();
    void push_back(std::string_view path);
    /// Adds the file @p name of the folder @p folder (its path up to and with the last "/").
    void Append(std::string_view folder, std::string_view name);
    /// @return the path at @p index (below size()).
    [[nodiscard]] std::string operator[](size_t index) const;
    /// Puts the path at @p index into @p path, reusing its memory.
    void CopyPath(size_t index, std::string& path) const;

    [[nodiscard]] const_iterator begin() const { return { this, 0 }; }
    [[nodiscard]] const_iterator end() const { return { this, m_count }; }

    friend bool operator==(const FileList& list, const std::vector<std::string>& paths);
    friend bool operator==(const FileList& a, const FileList& b);

private:
    struct Entry
    {
        uint32_t folder; // offsets into m_text of zero-terminated texts
        uint32_t name;
    };
    uint32_t AddText(std::string_view text);

    // Grown with realloc: a large block grows where it lies, without copying or touching its pages again.
    char* m_text = nullptr;
    size_t m_textSize = 0;
    size_t m_textCapacity = 0;
    Entry* m_entries = nullptr;
    size_t m_count = 0;
    size_t m_capacity = 0;
    uint32_t m_lastFolder = 0; // the folder of the last entry, valid while m_count > 0
};

/// Full paths of the files found, in the order found.
extern FileList FoundFiles;

/// True when the last listing ran to its end, false when it was stopped.
extern bool ListingComplete;

/// Set by a user interface to stop a running listing; ListFiles only reads it.
extern bool StopRequested;

/// Paths the listing left out because they are longer than the system takes (4,095
/// bytes): files, and folders (ending in "/") in which no file name would fit.
/// Emptied with FoundFiles when a new listing starts.
extern std::vector<std::string> ListingSkipped;

/// Folders the listing could not read (no read or search permission, or gone while
/// listed), each ending in "/": nothing under them was listed. Emptied with FoundFiles
/// when a new listing starts. A missing folder given to ListFiles is not one of them.
extern std::vector<std::string> ListingUnreadable;

/// Files a scan found but could not open for judging, in the order noted
/// (NoteUnreadablePicture). Emptied with FoundFiles when a new listing starts.
extern std::vector<std::string> UnreadableFiles;

/**
 * Notes @p path in UnreadableFiles when @p recognitionResult says the picture could
 * not be opened (102); any other result is left alone. Safe to call from any thread.
 */
void NoteUnreadablePicture(const std::string& path, int recognitionResult);

/// Called between two folder entries so that a user interface can handle its
/// pending events (and set StopRequested). Empty by default: nothing is called.
extern std::function<void()> ListingProcessEvents;

/**
 * Lists every file under @p path, depth first, into FoundFiles. A path naming
 * a file lists just that file. A folder that cannot be read contributes nothing.
 * Once StopRequested is set, each folder still handles its first entry, then
 * the listing ends.
 * @param continuing false starts a new FoundFiles, true adds to it.
 * @param stayOnFilesystem true never enters a folder of another mounted
 *        filesystem (used when whole filesystems are listed one by one).
 * @return true when the listing was stopped by StopRequested.
 */
bool ListFiles(const std::string& path, bool continuing, bool stayOnFilesystem = false);

/**
 * Lists every present drive of kind @p kind from its mount point, in the order
 * of PresentDrives (after UpdatePresentDrives), each on its own filesystem only.
 * A new FoundFiles is started unless ListingComplete is already true.
 * @return true as soon as one listing was stopped.
 */
bool ListDrivesOfKind(uint8_t kind);

/// Removes the file (a symbolic link, not its target). @return true when it is gone.
[[nodiscard]] bool DeleteFoundFile(const std::string& path);

/**
 * Gives the file the name of @p path with its last character replaced by "_"
 * (photo.jpg becomes photo.jp_). An existing file of that name is never replaced.
 * @return false, changing nothing, for an empty path, a folder, a missing file
 *         or a new name that is taken.
 */
[[nodiscard]] bool RenameFoundFile(const std::string& path);
