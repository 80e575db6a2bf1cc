#pragma once

// URL detection: the blacklist of address fragments from blacklst.txt and the
// built-in keyword list, each searched for anywhere in a browser's address.
//
// Everything here is called on the user-interface thread. Only the building of
// the blacklist's matcher for a large list runs on a helper thread; its result
// is taken over on the user-interface thread, between two matches.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

/// The 38 built-in lower-case keywords, in their fixed order.
extern const std::vector<std::string> KeywordList;

void* AllocateLargeArray(std::size_t bytes);
void FreeLargeArray(void* array, std::size_t bytes);

/**
 * Memory for arrays of megabytes: whole pages straight from the system, which
 * may back them with large pages. Touching a fresh 4 KB page costs several
 * microseconds, so a million-entry list would otherwise spend a good part of
 * its load on page faults. Small arrays come from the ordinary heap.
 */
template <typename T> class LargeArrayAllocator
{
public:
    using value_type = T;
    LargeArrayAllocator() = default;
    template <typename U> LargeArrayAllocator(const LargeArrayAllocator<U>&) // NOLINT: converts like std::allocator
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocateLargeArray(n * sizeof(T)));
    }
    void deallocate(T* array, std::size_t n) { FreeLargeArray(array, n * sizeof(T)); }
    friend bool operator==(const LargeArrayAllocator&, const LargeArrayAllocator&) { return true; }
};

template <typename T> using LargeArray = std::vector<T, LargeArrayAllocator<T>>;

/**
 * An ordered list of byte strings kept back to back in one buffer: a million
 * blacklist entries cost their bytes and one offset each, not an allocation
 * each. Entries are read as views that live as long as the list.
 */
class FragmentList
{
public:
    /// Walks the entries in order; each step yields a view of one entry.
    class Iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        Iterator() = default;
        Iterator(const FragmentList* list, std::size_t index)
            : m_list(list)
            , m_index(index)
        {
        }
        std::string_view operator*() const { return (*m_list)[m_index]; }
        std::string_view operator[](difference_type n) const { return *(*this + n); }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++m_index;
            return before;
        }
        Iterator& operator--()
        {
            --m_index;
            return *this;
        }
        Iterator operator--(int)
        {
            Iterator before = *this;
            --m_index;
            return before;
        }
        Iterator& operator+=(difference_type n)
        {
            m_index = static_cast<std::size_t>(static_cast<difference_type>(m_index) + n);
            return *this;
        }
        Iterator& operator-=(difference_type n) { return *this += -n; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b)
        {
            return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_index <=> b.m_index; }

    private:
        const FragmentList* m_list = nullptr;
        std::size_t m_index = 0;
    };
    using value_type = std::string_view;
    using iterator = Iterator;
    using const_iterator = Iterator;

    FragmentList() = default;
    explicit FragmentList(const std::vector<std::string>& fragments);

    /// Splits the bytes of a blacklist file into entries by the rules of ParseBlacklistText.
    static FragmentList FromFileText(std::string_view bytes);
    /**
     * The same, in place: the list keeps @p bytes' own buffer, so loading a
     * file needs the file's size once, plus one offset per line.
     */
    static FragmentList FromFileBytes(LargeArray<char> bytes);

    [[nodiscard]] std::size_t size() const { return m_start.empty() ? 0 : m_start.size() - 1; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] std::string_view operator[](std::size_t i) const
    {
        return std::string_view(m_bytes.data() + m_start[i], m_start[i + 1] - m_start[i]);
    }
    /// @throws std::out_of_range for an index beyond the list.
    [[nodiscard]] std::string_view at(std::size_t i) const;
    [[nodiscard]] Iterator begin() const { return Iterator(this, 0); }
    [[nodiscard]] Iterator end() const { return Iterator(this, size()); }

    /// The entries' bytes together, without line ends.
    [[nodiscard]] std::size_t ByteCount() const { return m_bytes.size(); }
    [[nodiscard]] std::size_t MemoryBytes() const;
    [[nodiscard]] std::vector<std::string> ToVector() const;

    friend bool operator==(const FragmentList& a, const FragmentList& b);
    friend bool operator==(const FragmentList& a, const std::vector<std::string>& b);

private:
    friend class FragmentMatcher;

    LargeArray<char> m_bytes;
    // Entry i is m_bytes[m_start[i], m_start[i + 1]).
    LargeArray<std::size_t> m_start = LargeArray<std::size_t>(1, 0);
};

/**
 * Finds whether any of a set of fragments occurs in a text, in time that grows
 * with the text's length and not with the number of fragments: an Aho-Corasick
 * automaton in flat arrays over the fragments' first bytes, whose last level
 * keeps the rest of each longer fragment as a sorted list of the fragments
 * themselves, read from the list the automaton was built for. Only whether
 * some fragment occurs is answered, not which one.
 */
class FragmentMatcher
{
public:
    /// Matches nothing.
    FragmentMatcher();
    /// Empty fragments and fragments holding a capital A-Z are left out: they can
    /// never occur in an address that has been lower-cased.
    explicit FragmentMatcher(const std::vector<std::string>& fragments);
    /// Keeps @p fragments for as long as the matcher lives.
    explicit FragmentMatcher(std::shared_ptr<const FragmentList> fragments);

    /// @param lowered a text whose A-Z letters are already lower case.
    [[nodiscard]] bool Matches(std::string_view lowered) const;

    /// Stands for an automaton that could not be built (memory ran out).
    static std::shared_ptr<const FragmentMatcher> Unbuilt();

    /// False for a list beyond what the flat arrays can index (billions of
    /// entries or bytes) or one that could not be built: such a matcher
    /// matches nothing, and the list has to be searched entry by entry instead.
    [[nodiscard]] bool Complete() const { return m_complete; }
    [[nodiscard]] std::size_t NodeCount() const { return m_label.size(); }
    /// The automaton's own arrays, without the list it reads the rests from.
    [[nodiscard]] std::size_t MemoryBytes() const;

private:
    void Build();
    [[nodiscard]] uint32_t Child(uint32_t node, unsigned char c) const;
    [[nodiscard]] bool TailMatches(uint32_t node, std::string_view rest) const;
    [[nodiscard]] std::string_view Tail(uint32_t t) const;

    std::shared_ptr<const FragmentList> m_fragments;
    bool m_complete = true;
    LargeArray<unsigned char> m_label; // byte on the edge into each node
    LargeArray<uint32_t> m_firstChild; // children of node n: [m_firstChild[n], m_firstChild[n + 1])
    LargeArray<uint32_t> m_fail; // failure link, top bit: some fragment ends here
    uint32_t m_rootChild[256] = {}; // the root's children by byte, 0 for none
    uint32_t m_lastDense = 0; // nodes 1..m_lastDense (the root's children) ...
    std::vector<uint32_t> m_dense; // ... find their children here, 256 per node
    // Nodes from m_tailsFirstNode on sit at the trie's last level; the rests of
    // their fragments are those of the fragments m_tails[m_tailIndex[n - first]
    // .. m_tailIndex[n - first + 1]), sorted by their rests.
    uint32_t m_tailsFirstNode = 0;
    LargeArray<uint32_t> m_tailIndex;
    LargeArray<uint32_t> m_tails;
};

/// The address with only A-Z turned to a-z; every other byte stays as it is.
std::string LowerAddress(std::string_view address);

/**
 * The lower-cased address @p lowered with its host in the other form of an
 * internationalised name: Unicode for a host with an "xn--" label, ASCII
 * ("xn--") for one with other than ASCII letters. Empty when the host is
 * plain ASCII or cannot be converted (a malformed "xn--" label).
 */
std::string OtherHostForm(const std::string& lowered);

/// True when some blacklist entry occurs in the lower-cased @p address, or in
/// it with its host's other form (OtherHostForm).
bool MatchBlacklist(const std::string& address);
/// True when some keyword occurs in the lower-cased @p address.
bool MatchKeywords(const std::string& address);
/// The same answer as MatchBlacklist by checking every entry in turn; kept as the
/// reference the automaton is measured and tested against.
bool MatchBlacklistLinear(const std::string& address);

struct DetectionResult
{
    bool BlacklistHit = false;
    bool KeywordHit = false;
    [[nodiscard]] bool Detected() const { return BlacklistHit || KeywordHit; }
    /// The technique recorded for a detection: the blacklist wins when both hit.
    [[nodiscard]] bool ByBlacklist() const { return BlacklistHit; }
};

/**
 * Makes @p entries the system blacklist of a protected account: matched on top
 * of the user's list whatever UseBlackListDetection says, never shown among
 * or saved with the user's entries. Empty for every other account.
 */
void SetSystemBlacklist(const std::vector<std::string>& entries);
const std::vector<std::string>& SystemBlacklistEntries();
/// True when some system blacklist entry occurs in the lower-cased @p address (either form of its host).
bool MatchSystemBlacklist(const std::string& address);

/// Runs the techniques that Settings switches on (blacklist first, then keywords)
/// and the system blacklist, which counts as the blacklist technique.
DetectionResult DetectAddress(const std::string& address);

/// The current blacklist, in file order. The reference stays valid until the
/// next ReplaceBlacklist or LoadBlacklistFile.
const FragmentList& BlacklistEntries();

/// The current blacklist, shared: it stays as it is for as long as it is held,
/// whatever replaces the list in use meanwhile.
std::shared_ptr<const FragmentList> BlacklistSnapshot();

/**
 * Makes @p entries the blacklist; the next match uses them. A large list's
 * automaton is built on a helper thread; until it is ready, matches check the
 * new entries one by one, so no match ever sees a half-built automaton or the
 * old list.
 */
void ReplaceBlacklist(std::vector<std::string> entries);

/// Takes over an automaton the helper thread has finished, if any. Matches do
/// this themselves; the monitor tick calls it too.
void PollBlacklistBuild();
/// True when matches use the automaton built for the current list.
bool BlacklistBuildReady();
/// Waits until the current list's automaton is in use.
void WaitForBlacklistBuild();

/**
 * Splits the bytes of a blacklist file into entries: a line ends at LF or CR LF,
 * any other CR is dropped, a last line without line end is still an entry,
 * Ctrl-Z (26) ends the file, and every other byte, NUL included, belongs to the
 * entry as it stands.
 */
std::vector<std::string> ParseBlacklistText(std::string_view bytes);

/**
 * Reads a blacklist file and makes its entries the blacklist. Memory: the list
 * takes the file's size plus 8 bytes per line; building its automaton takes
 * about 40 bytes more per entry for a while, keeping about 20. A million
 * entries of 16 bytes need 70 MB at the peak; no file needs more than about
 * 35 bytes per file byte.
 * @return false, leaving the blacklist as it was, when the file cannot be opened
 *         or read, or does not fit in memory.
 */
[[nodiscard]] bool LoadBlacklistFile(const std::string& path);

/**
 * Writes @p entries, each followed by CR LF, to a new file beside @p path, flushes
 * it to disk and then puts it in place of @p path in one step, so the old file
 * stays whole until the new one is complete.
 * @param error receives a one-line reason when saving failed; may be null.
 */
[[nodiscard]] bool SaveBlacklistFile(
    const std::string& path, const std::vector<std::string>& entries, std::string* error);
[[nodiscard]] bool SaveBlacklistFile(const std::string& path, const FragmentList& entries, std::string* error);
