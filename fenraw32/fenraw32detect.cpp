#include "fenraw32/fenraw32detect.h"

#include "fenraw32/fenraw32config.h"
#include "shared/platform/PlatFiles.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <idn2.h>
#include <memory>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

const std::vector<std::string> KeywordList = {
    "adult",
    "babes",
    "blow",
    "boob",
    "breast",
    "busen",
    "busty",
    "clit",
    "cum",
    "cunt",
    "cyberlust",
    "cybercore",
    "dick",
    "facial",
    "fuck",
    "fetish",
    "gruppenorgy",
    "hardcore",
    "horny",
    "incest",
    "latex",
    "lolitas",
    "lust",
    "masturbat",
    "mature",
    "naughty",
    "pedophil",
    "pedofil",
    "playmate",
    "porn",
    "pussy",
    "secretary",
    "sex",
    "showgirl",
    "softcore",
    "stickyhole",
    "tits",
    "virgin",
};

namespace {

constexpr uint32_t MatchBit = 0x80000000u;
constexpr uint32_t FailMask = 0x7FFFFFFFu;
// Depth of the trie; the rest of a longer fragment is compared as a whole.
constexpr std::size_t TrieDepth = 5;

} // namespace

// ---- LargeArray ------------------------------------------------------------

namespace {

constexpr std::size_t LargeArrayBytes = 1 << 20;
constexpr std::size_t LargePage = 2 << 20;

std::size_t MappedSize(std::size_t bytes)
{
    return (bytes + LargePage - 1) / LargePage * LargePage;
}

} // namespace

void* AllocateLargeArray(std::size_t bytes)
{
    if (bytes < LargeArrayBytes)
        return ::operator new(bytes);
    if (bytes > SIZE_MAX - 2 * LargePage)
        throw std::bad_alloc();
    // Mapped with room to spare, then cut to whole large pages.
    const std::size_t size = MappedSize(bytes);
    void* mapped = ::mmap(nullptr, size + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + LargePage - 1) / LargePage * LargePage;
    if (aligned != start)
        ::munmap(mapped, aligned - start);
    if (const std::size_t after = LargePage - (aligned - start); after != 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), after);
    // Only a hint: without large pages the memory is the same, just slower to fill.
    (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void FreeLargeArray(void* array, std::size_t bytes)
{
    if (array == nullptr)
        return;
    if (bytes < LargeArrayBytes)
        ::operator delete(array);
    else
        ::munmap(array, MappedSize(bytes));
}

// ---- FragmentList ----------------------------------------------------------

FragmentList::FragmentList(const std::vector<std::string>& fragments)
{
    std::size_t bytes = 0;
    for (const std::string& f : fragments)
        bytes += f.size();
    m_bytes.reserve(bytes);
    m_start.reserve(fragments.size() + 1);
    for (const std::string& f : fragments) {
        m_bytes.insert(m_bytes.end(), f.begin(), f.end());
        m_start.push_back(m_bytes.size());
    }
}

FragmentList FragmentList::FromFileText(std::string_view bytes)
{
    return FromFileBytes(LargeArray<char>(bytes.begin(), bytes.end()));
}

FragmentList FragmentList::FromFileBytes(LargeArray<char> bytes)
{
    FragmentList list;
    if (bytes.empty())
        return list;
    if (const void* eof = std::memchr(bytes.data(), '\x1A', bytes.size()))
        bytes.resize(static_cast<std::size_t>(static_cast<const char*>(eof) - bytes.data()));
    // One allocation for the offsets instead of a dozen moves of a million.
    list.m_start.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 2);
    // Every entry is moved down over the line ends and CRs before it: the
    // entries end up back to back in the buffer the file was read into.
    char* const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t write = 0;
    std::size_t pos = 0;
    while (pos < size) {
        const void* newline = std::memchr(data + pos, '\n', size - pos);
        const std::size_t end
            = newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - data) : size;
        while (pos < end) {
            const void* cr = std::memchr(data + pos, '\r', end - pos);
            const std::size_t stop
                = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : end;
            if (write != pos)
                std::memmove(data + write, data + pos, stop - pos);
            write += stop - pos;
            pos = cr != nullptr ? stop + 1 : end;
        }
        list.m_start.push_back(write);
        pos = end + 1;
    }
    bytes.resize(write);
    // A file of mostly line ends would otherwise keep its whole size.
    if (bytes.capacity() / 2 > bytes.size())
        bytes.shrink_to_fit();
    list.m_bytes = std::move(bytes);
    return list;
}

std::string_view FragmentList::at(std::size_t i) const
{
    if (i >= size())
        throw std::out_of_range("FragmentList::at");
    return (*this)[i];
}

std::size_t FragmentList::MemoryBytes() const
{
    return m_bytes.capacity() + m_start.capacity() * sizeof(std::size_t);
}

std::vector<std::string> FragmentList::ToVector() const
{
    std::vector<std::string> entries;
    entries.reserve(size());
    for (const std::string_view entry : *this)
        entries.emplace_back(entry);
    return entries;
}

bool operator==(const FragmentList& a, const FragmentList& b)
{
    return a.m_start == b.m_start && a.m_bytes == b.m_bytes;
}

bool operator==(const FragmentList& a, const std::vector<std::string>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// ---- FragmentMatcher -------------------------------------------------------

FragmentMatcher::FragmentMatcher()
    : m_fragments(std::make_shared<const FragmentList>())
    , m_label(1, 0)
    , m_firstChild(2, 1)
    , m_fail(1, 0)
{
}

FragmentMatcher::FragmentMatcher(const std::vector<std::string>& fragments)
    : m_fragments(std::make_shared<const FragmentList>(fragments))
{
    Build();
}

FragmentMatcher::FragmentMatcher(std::shared_ptr<const FragmentList> fragments)
    : m_fragments(fragments ? std::move(fragments) : std::make_shared<const FragmentList>())
{
    Build();
}

std::shared_ptr<const FragmentMatcher> FragmentMatcher::Unbuilt()
{
    auto unbuilt = std::make_shared<FragmentMatcher>();
    unbuilt->m_complete = false;
    return unbuilt;
}

namespace {

// One usable fragment while the automaton is built: its first eight bytes as a
// number that sorts like them (missing bytes count as 0), its length and its
// place in the list. Sorting these sorts the fragments byte by byte, and most
// comparisons never need the fragments' bytes.
struct SortItem
{
    uint64_t Key;
    uint32_t Length;
    uint32_t Entry;
};

// Lists below this many items are built on one thread: a second one would
// cost more to start than it saves.
constexpr std::size_t ParallelItems = 50000;

// Lists below this many entries are sorted without grouping them first.
constexpr std::size_t GroupedItems = 4096;

bool SecondCore()
{
    static const bool second = std::thread::hardware_concurrency() >= 2;
    return second;
}

// Runs work(first, last) over [0, size), from @p middle on in a helper thread
// when there is a second core; with @p middle 0, or no thread to be had, all
// of it on the calling thread.
template <typename Work> void InTwoParts(std::size_t size, std::size_t middle, const Work& work)
{
    if (middle == 0 || middle >= size || !SecondCore()) {
        work(std::size_t { 0 }, size);
        return;
    }
    std::thread helper;
    try {
        helper = std::thread([&work, middle, size] { work(middle, size); });
    } catch (const std::system_error&) {
        work(std::size_t { 0 }, size);
        return;
    }
    work(std::size_t { 0 }, middle);
    helper.join();
}

uint64_t KeyOf(std::string_view f)
{
    uint64_t key = 0;
    const std::size_t n = std::min<std::size_t>(f.size(), 8);
    for (std::size_t i = 0; i < n; ++i)
        key |= static_cast<uint64_t>(static_cast<unsigned char>(f[i])) << (56 - 8 * i);
    return key;
}

unsigned char ByteOf(uint64_t key, std::size_t i)
{
    return static_cast<unsigned char>(key >> (56 - 8 * i));
}

// Whether the first @p n (at most 8) bytes of two keys agree.
bool SameStart(uint64_t a, uint64_t b, std::size_t n)
{
    return n == 0 || ((a ^ b) >> (64 - 8 * n)) == 0;
}

} // namespace

void FragmentMatcher::Build()
{
    const FragmentList& list = *m_fragments;
    m_label.assign(1, 0);
    m_firstChild.assign(2, 1);
    m_fail.assign(1, 0);
    // The arrays index fragments and nodes with 31 bits; a larger list is
    // left to the plain search.
    if (list.size() >= FailMask / TrieDepth || list.ByteCount() >= UINT32_MAX) {
        m_complete = false;
        return;
    }

    // Fragments with a capital can never match; they are rare, so one sweep
    // over all bytes finds them.
    const std::size_t total = list.ByteCount();
    const char* const data = list.m_bytes.data();
    const std::size_t* const starts = list.m_start.data();
    LargeArray<uint8_t> hasCapital(list.size(), 0);
    const auto capital = [](char c) { return static_cast<unsigned char>(c - 'A') < 26; };
    for (std::size_t block = 0; block < total; block += 64) {
        const std::size_t end = std::min(block + 64, total);
        bool any = false;
        for (std::size_t i = block; i < end; ++i)
            any |= capital(data[i]);
        for (std::size_t i = block; any && i < end; ++i) {
            if (capital(data[i]))
                hasCapital[static_cast<std::size_t>(std::upper_bound(starts, starts + list.size() + 1, i) - starts) - 1]
                    = 1;
        }
    }
    const auto keyAt = [&](std::size_t start, std::size_t length) {
        uint64_t key = 0;
        if (start + 8 <= total) {
            std::memcpy(&key, data + start, 8);
            if constexpr (std::endian::native == std::endian::little)
                key = __builtin_bswap64(key);
        } else {
            key = KeyOf(std::string_view(data + start, total - start));
        }
        return length >= 8 ? key : key & ~(~uint64_t { 0 } >> (8 * length));
    };

    // Large lists: the usable fragments grouped by their first two bytes (a
    // counting sort), then each group sorted on its own, so the groups stay in
    // the processor's cache. A small list is sorted in one go: its 65,536
    // group counters would cost more than the whole sort.
    const bool grouped = list.size() >= GroupedItems;
    std::vector<uint32_t> groupStart(grouped ? 65537 : 1, 0);
    const auto groupOf = [grouped](uint64_t key) { return grouped ? static_cast<std::size_t>(key >> 48) : 0; };
    std::size_t count = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::size_t length = starts[i + 1] - starts[i];
        if (length != 0 && hasCapital[i] == 0) {
            if (grouped)
                ++groupStart[groupOf(keyAt(starts[i], length)) + 1];
            ++count;
        }
    }
    for (std::size_t g = 1; g < groupStart.size(); ++g)
        groupStart[g] += groupStart[g - 1];
    if (!grouped)
        groupStart.push_back(static_cast<uint32_t>(count));
    LargeArray<SortItem> items(count);
    {
        std::vector<uint32_t> next(groupStart.begin(), groupStart.end() - 1);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::size_t length = starts[i + 1] - starts[i];
            if (length == 0 || hasCapital[i] != 0)
                continue;
            const uint64_t key = keyAt(starts[i], length);
            items[next[groupOf(key)]++] = { key, static_cast<uint32_t>(length), static_cast<uint32_t>(i) };
        }
    }
    LargeArray<uint8_t>().swap(hasCapital);
    const auto less = [&list](const SortItem& a, const SortItem& b) {
        if (a.Key != b.Key)
            return a.Key < b.Key;
        if (a.Length <= 8 && b.Length <= 8)
            return a.Length < b.Length;
        return list[a.Entry] < list[b.Entry];
    };
    const std::size_t groups = groupStart.size() - 1;
    const std::size_t middleGroup = static_cast<std::size_t>(
        std::lower_bound(groupStart.begin(), groupStart.end(), count / 2) - groupStart.begin());
    InTwoParts(groups, count >= ParallelItems ? middleGroup : 0, [&](std::size_t first, std::size_t last) {
        for (std::size_t g = first; g < last; ++g) {
            if (groupStart[g + 1] - groupStart[g] > 1)
                std::sort(items.begin() + groupStart[g], items.begin() + groupStart[g + 1], less);
        }
    });
    std::vector<uint32_t>().swap(groupStart);

    // One pass over the sorted fragments makes the trie. Its nodes are numbered
    // level by level, and within a level in the fragments' order, which puts
    // the children of every node next to each other in the order of their bytes.
    struct Level
    {
        LargeArray<unsigned char> Label;
        LargeArray<uint32_t> Parent; // index of the parent in the level above
        LargeArray<uint8_t> Ending; // some fragment ends here
    };
    // Reserved for the most there can be; pages never used cost nothing.
    Level levels[TrieDepth + 1];
    for (Level& level : levels) {
        level.Label.reserve(count);
        level.Parent.reserve(count);
        level.Ending.reserve(count);
    }
    uint32_t path[TrieDepth + 1] = {}; // the last fragment's nodes, per level
    std::size_t pathDepth = 0;
    uint64_t previousKey = 0;
    // A fragment that ends in the trie makes every longer fragment that begins
    // with it useless: it is found wherever they would be.
    std::size_t coverLength = 0;
    uint64_t coverKey = 0;
    // The last rest kept at the current last-level node: a rest that begins
    // with it adds nothing, and without such rests at most one rest of a node
    // can begin any text.
    const SortItem* kept = nullptr;
    m_tails.reserve(count);
    m_tailIndex.reserve(count + 1);
    for (const SortItem& item : items) {
        if (coverLength != 0 && item.Length >= coverLength && SameStart(item.Key, coverKey, coverLength))
            continue;
        coverLength = 0;
        const std::size_t depth = std::min<std::size_t>(item.Length, TrieDepth);
        std::size_t common = 0;
        while (common < std::min(depth, pathDepth) && ByteOf(item.Key, common) == ByteOf(previousKey, common))
            ++common;
        for (std::size_t d = common + 1; d <= depth; ++d) {
            Level& level = levels[d];
            path[d] = static_cast<uint32_t>(level.Label.size());
            level.Label.push_back(ByteOf(item.Key, d - 1));
            level.Parent.push_back(path[d - 1]);
            level.Ending.push_back(0);
            if (d == TrieDepth) {
                // A new last-level node: its rests begin here.
                m_tailIndex.push_back(static_cast<uint32_t>(m_tails.size()));
                kept = nullptr;
            }
        }
        pathDepth = depth;
        previousKey = item.Key;
        if (item.Length <= TrieDepth) {
            levels[depth].Ending[path[depth]] = 1;
            coverLength = item.Length;
            coverKey = item.Key;
            continue;
        }
        if (kept != nullptr && item.Length >= kept->Length) {
            const bool extendsKept = kept->Length <= 8
                ? SameStart(item.Key, kept->Key, kept->Length)
                : item.Key == kept->Key && list[item.Entry].substr(0, kept->Length) == list[kept->Entry];
            if (extendsKept)
                continue;
        }
        m_tails.push_back(item.Entry);
        kept = &item;
    }
    m_tailIndex.push_back(static_cast<uint32_t>(m_tails.size()));
    LargeArray<SortItem>().swap(items);
    m_tails.shrink_to_fit();
    m_tailIndex.shrink_to_fit();

    // The levels into flat arrays.
    std::size_t nodes = 1;
    for (std::size_t d = 1; d <= TrieDepth; ++d)
        nodes += levels[d].Label.size();
    m_label.resize(nodes);
    m_firstChild.assign(nodes + 1, 0);
    LargeArray<uint8_t> ending(nodes, 0);
    uint32_t levelStart = 0;
    uint32_t levelSize = 1;
    uint32_t levelBegin[TrieDepth + 2] = { 0, 1 }; // where each level's nodes begin
    for (std::size_t d = 1; d <= TrieDepth; ++d) {
        const Level& level = levels[d];
        const uint32_t childStart = levelStart + levelSize;
        levelBegin[d + 1] = childStart + static_cast<uint32_t>(level.Label.size());
        std::copy(level.Label.begin(), level.Label.end(), m_label.begin() + childStart);
        std::copy(level.Ending.begin(), level.Ending.end(), ending.begin() + childStart);
        // Children of the parent with index p begin at the first child whose
        // parent is p or later.
        uint32_t child = 0;
        for (uint32_t p = 0; p < levelSize; ++p) {
            m_firstChild[levelStart + p] = childStart + child;
            while (child < level.Parent.size() && level.Parent[child] == p)
                ++child;
        }
        if (d == TrieDepth)
            m_tailsFirstNode = level.Label.empty() ? 0 : childStart;
        levelStart = childStart;
        levelSize = static_cast<uint32_t>(level.Label.size());
        LargeArray<unsigned char>().swap(levels[d].Label);
    }
    for (uint32_t p = 0; p <= levelSize; ++p)
        m_firstChild[levelStart + p] = static_cast<uint32_t>(nodes);
    for (Level& level : levels) {
        LargeArray<uint32_t>().swap(level.Parent);
        LargeArray<uint8_t>().swap(level.Ending);
    }

    for (uint32_t i = m_firstChild[0]; i < m_firstChild[1]; ++i)
        m_rootChild[m_label[i]] = i;
    // The root's children and grandchildren are visited for nearly every byte
    // of every address: their transitions get a direct table.
    m_lastDense = m_firstChild[1] - 1;
    m_dense.assign(static_cast<std::size_t>(m_lastDense) * 256, 0);
    for (uint32_t node = 1; node <= m_lastDense; ++node) {
        for (uint32_t i = m_firstChild[node]; i < m_firstChild[node + 1]; ++i)
            m_dense[(node - 1) * 256 + m_label[i]] = i;
    }

    // Failure links level by level: a node's link points to a shallower node,
    // so the links of one level depend only on those above it, and the two
    // halves of a level can be done at once.
    m_fail.assign(nodes, 0);
    for (std::size_t d = 0; d < TrieDepth; ++d) {
        const uint32_t first = levelBegin[d];
        const uint32_t size = levelBegin[d + 1] - first;
        InTwoParts(size, size >= ParallelItems ? size / 2 : 0, [&](std::size_t lo, std::size_t hi) {
            for (uint32_t parent = first + static_cast<uint32_t>(lo); parent < first + hi; ++parent) {
                const uint32_t parentFail = m_fail[parent] & FailMask;
                for (uint32_t child = m_firstChild[parent]; child < m_firstChild[parent + 1]; ++child) {
                    uint32_t fail = 0;
                    if (parent != 0) {
                        uint32_t v = parentFail;
                        for (;;) {
                            const uint32_t w = Child(v, m_label[child]);
                            if (w != 0) {
                                fail = w;
                                break;
                            }
                            if (v == 0)
                                break;
                            v = m_fail[v] & FailMask;
                        }
                    }
                    const bool matches = ending[child] != 0 || (m_fail[fail] & MatchBit) != 0;
                    m_fail[child] = fail | (matches ? MatchBit : 0u);
                }
            }
        });
    }
}

uint32_t FragmentMatcher::Child(uint32_t node, unsigned char c) const
{
    if (node == 0)
        return m_rootChild[c];
    if (node <= m_lastDense)
        return m_dense[(node - 1) * 256 + c];
    uint32_t lo = m_firstChild[node];
    uint32_t hi = m_firstChild[node + 1];
    if (hi - lo <= 8) {
        for (; lo < hi; ++lo) {
            if (m_label[lo] == c)
                return lo;
        }
        return 0;
    }
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_label[mid] < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_firstChild[node + 1] && m_label[lo] == c ? lo : 0;
}

bool FragmentMatcher::Matches(std::string_view lowered) const
{
    uint32_t state = 0;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(lowered[i]);
        for (;;) {
            const uint32_t next = Child(state, c);
            if (next != 0) {
                state = next;
                break;
            }
            if (state == 0)
                break;
            state = m_fail[state] & FailMask;
        }
        if ((m_fail[state] & MatchBit) != 0)
            return true;
        if (state >= m_tailsFirstNode && m_tailsFirstNode != 0 && TailMatches(state, lowered.substr(i + 1)))
            return true;
    }
    return false;
}

std::string_view FragmentMatcher::Tail(uint32_t t) const
{
    return (*m_fragments)[m_tails[t]].substr(TrieDepth);
}

bool FragmentMatcher::TailMatches(uint32_t node, std::string_view rest) const
{
    const uint32_t index = node - m_tailsFirstNode;
    if (index + 1 >= m_tailIndex.size())
        return false;
    uint32_t lo = m_tailIndex[index];
    uint32_t hi = m_tailIndex[index + 1];
    // The rests are sorted and none begins with another, so the only one that
    // can begin @p rest is the greatest one not above it.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (Tail(mid) <= rest)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == m_tailIndex[index])
        return false;
    const std::string_view candidate = Tail(lo - 1);
    return rest.substr(0, candidate.size()) == candidate;
}

std::size_t FragmentMatcher::MemoryBytes() const
{
    return m_label.capacity()
        + (m_firstChild.capacity() + m_fail.capacity() + m_dense.capacity() + m_tails.capacity()
              + m_tailIndex.capacity())
        * sizeof(uint32_t)
        + sizeof(m_rootChild);
}

std::string LowerAddress(std::string_view address)
{
    std::string lowered(address);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

namespace {

struct BuildJob
{
    std::shared_ptr<const FragmentList> Entries;
    std::shared_ptr<const FragmentMatcher> Result;
    std::shared_ptr<const FragmentMatcher> Unbuilt; // the result when memory runs out
    std::atomic<bool> Done { false };
};

// Lists up to this size are built at once on the calling thread: that takes a
// few milliseconds, less than starting a thread is worth. A few very long
// entries take as long as many short ones, so their bytes count too.
constexpr std::size_t SynchronousBuildLimit = 20000;
constexpr std::size_t SynchronousBuildBytes = 1024 * 1024;

struct BlacklistState
{
    std::shared_ptr<const FragmentList> Entries = std::make_shared<const FragmentList>();
    // Built for Entries; null while a helper thread is still building it.
    std::shared_ptr<const FragmentMatcher> Matcher = std::make_shared<const FragmentMatcher>();
    std::shared_ptr<BuildJob> Pending;
};

BlacklistState& State()
{
    static BlacklistState state;
    return state;
}

const FragmentMatcher& KeywordMatcher()
{
    static const FragmentMatcher matcher(KeywordList);
    return matcher;
}

bool LinearSearch(const FragmentList& entries, const std::string& lowered)
{
    if (lowered.empty())
        return false;
    for (const std::string_view entry : entries) {
        if (!entry.empty() && lowered.find(entry) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

void PollBlacklistBuild()
{
    BlacklistState& state = State();
    if (state.Pending && state.Pending->Done.load(std::memory_order_acquire)) {
        state.Matcher = state.Pending->Result;
        state.Pending.reset();
    }
}

bool BlacklistBuildReady()
{
    PollBlacklistBuild();
    return State().Matcher != nullptr;
}

void WaitForBlacklistBuild()
{
    while (!BlacklistBuildReady()) {
        // Held here, so the job stays alive even if the list is replaced meanwhile.
        const std::shared_ptr<BuildJob> job = State().Pending;
        if (job)
            job->Done.wait(false, std::memory_order_acquire);
    }
}

namespace {

void UseBlacklist(FragmentList entries)
{
    auto shared = std::make_shared<const FragmentList>(std::move(entries));
    // Everything that can fail comes first: the list in use changes only as a whole.
    std::shared_ptr<const FragmentMatcher> matcher;
    std::shared_ptr<BuildJob> job;
    if (shared->size() <= SynchronousBuildLimit && shared->ByteCount() <= SynchronousBuildBytes) {
        matcher = std::make_shared<const FragmentMatcher>(shared);
    } else {
        job = std::make_shared<BuildJob>();
        job->Entries = shared;
        job->Unbuilt = FragmentMatcher::Unbuilt();
        try {
            std::thread([job] {
                try {
                    job->Result = std::make_shared<const FragmentMatcher>(job->Entries);
                } catch (const std::bad_alloc&) {
                    // Matches go on checking the entries one by one.
                    job->Result = job->Unbuilt;
                }
                job->Done.store(true, std::memory_order_release);
                job->Done.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: built here, at once.
            job.reset();
            matcher = std::make_shared<const FragmentMatcher>(shared);
        }
    }
    BlacklistState& state = State();
    state.Entries = shared;
    state.Matcher = matcher;
    // A build still running for an older list finishes unseen: its job is dropped here.
    state.Pending = job;
}

} // namespace

void ReplaceBlacklist(std::vector<std::string> entries)
{
    FragmentList list(entries);
    std::vector<std::string>().swap(entries);
    UseBlacklist(std::move(list));
}

const FragmentList& BlacklistEntries()
{
    return *State().Entries;
}

std::shared_ptr<const FragmentList> BlacklistSnapshot()
{
    return State().Entries;
}

namespace {

// Where the host lies in an address: after "scheme://" and any "user@", up to
// the port, path, query or fragment. An address without a scheme starts with its host.
std::pair<std::size_t, std::size_t> HostSpan(std::string_view address)
{
    // "://" further on (in a query) is no scheme.
    const std::size_t scheme = address.find("://");
    std::size_t begin = scheme != std::string_view::npos && scheme < address.find_first_of("/?#") ? scheme + 3 : 0;
    std::size_t end = address.find_first_of("/?#", begin);
    if (end == std::string_view::npos)
        end = address.size();
    const std::size_t at = address.substr(begin, end - begin).rfind('@');
    if (at != std::string_view::npos)
        begin += at + 1;
    const std::size_t colon = address.substr(begin, end - begin).find(':');
    if (colon != std::string_view::npos)
        end = begin + colon;
    return { begin, end };
}

bool HasAceLabel(std::string_view host)
{
    for (std::size_t at = host.find("xn--"); at != std::string_view::npos; at = host.find("xn--", at + 1)) {
        if (at == 0 || host[at - 1] == '.')
            return true;
    }
    return false;
}

} // namespace

std::string OtherHostForm(const std::string& lowered)
{
    const auto [begin, end] = HostSpan(lowered);
    const std::string host = lowered.substr(begin, end - begin);
    const bool unicode = std::any_of(host.begin(), host.end(), [](char c) { return (c & 0x80) != 0; });
    if (host.empty() || host.find('\0') != std::string::npos || (!unicode && !HasAceLabel(host)))
        return {};
    // The browser may show either form of an internationalised name; the
    // library's conversion is the one browsers follow (UTS #46, nontransitional).
    char* converted = nullptr;
    const int result = unicode ? idn2_to_ascii_8z(host.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL)
                               : idn2_to_unicode_8z8z(host.c_str(), &converted, 0);
    std::string other;
    if (result == IDN2_OK && converted != nullptr && *converted != '\0' && host != converted)
        other = lowered.substr(0, begin) + LowerAddress(converted) + lowered.substr(end);
    idn2_free(converted);
    return other;
}

namespace {

// Searches the lower-cased address, and when its host has an internationalised
// name, the address with the host's other form: an entry written in either form
// finds an address that shows the other.
template <typename Search> bool SearchBothHostForms(const std::string& address, const Search& search)
{
    const std::string lowered = LowerAddress(address);
    if (search(lowered))
        return true;
    const std::string other = OtherHostForm(lowered);
    return !other.empty() && search(other);
}

} // namespace

bool MatchBlacklist(const std::string& address)
{
    PollBlacklistBuild();
    const BlacklistState& state = State();
    return SearchBothHostForms(address, [&state](const std::string& lowered) {
        if (state.Matcher && state.Matcher->Complete())
            return state.Matcher->Matches(lowered);
        return LinearSearch(*state.Entries, lowered);
    });
}

bool MatchBlacklistLinear(const std::string& address)
{
    return SearchBothHostForms(
        address, [](const std::string& lowered) { return LinearSearch(*State().Entries, lowered); });
}

bool MatchKeywords(const std::string& address)
{
    return KeywordMatcher().Matches(LowerAddress(address));
}

namespace {

std::vector<std::string>& SystemEntries()
{
    static std::vector<std::string> entries;
    return entries;
}

std::unique_ptr<FragmentMatcher>& SystemMatcher()
{
    static std::unique_ptr<FragmentMatcher> matcher;
    return matcher;
}

} // namespace

void SetSystemBlacklist(const std::vector<std::string>& entries)
{
    SystemEntries() = entries;
    SystemMatcher() = entries.empty() ? nullptr : std::make_unique<FragmentMatcher>(entries);
}

const std::vector<std::string>& SystemBlacklistEntries()
{
    return SystemEntries();
}

bool MatchSystemBlacklist(const std::string& address)
{
    const auto& matcher = SystemMatcher();
    return matcher
        && SearchBothHostForms(address, [&matcher](const std::string& lowered) { return matcher->Matches(lowered); });
}

DetectionResult DetectAddress(const std::string& address)
{
    DetectionResult result;
    if (Settings.UseBlackListDetection)
        result.BlacklistHit = MatchBlacklist(address);
    // The administrator's entries are in force whatever the user's settings say.
    if (!result.BlacklistHit)
        result.BlacklistHit = MatchSystemBlacklist(address);
    if (Settings.UseKeyWordDetection)
        result.KeywordHit = MatchKeywords(address);
    return result;
}

std::vector<std::string> ParseBlacklistText(std::string_view bytes)
{
    return FragmentList::FromFileText(std::string(bytes)).ToVector();
}

namespace {

bool ReadBlacklistFile(const std::string& path)
{
    // Only a regular file is read: a named pipe in its place would hold the
    // start-up forever, and counts as a list that cannot be read.
    const int fd = PlatOpenRegularFile(path);
    if (fd < 0)
        return false;
    struct Closer
    {
        int Fd;
        ~Closer() { ::close(Fd); }
    } const closer { fd };
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return false;
    // Read in one go into a buffer of the file's size; whatever the file has
    // grown by meanwhile comes after in blocks.
    LargeArray<char> bytes;
    std::size_t got = 0;
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.resize(static_cast<std::size_t>(info.st_size));
    char block[1 << 16];
    bool failed = false;
    for (;;) {
        const bool inPlace = got < bytes.size();
        char* const target = inPlace ? bytes.data() + got : block;
        const std::size_t room = inPlace ? bytes.size() - got : sizeof(block);
        const ssize_t done = ::read(fd, target, room);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            failed = true;
            break;
        }
        if (done == 0)
            break;
        if (!inPlace)
            bytes.insert(bytes.end(), block, block + done);
        got += static_cast<std::size_t>(done);
    }
    if (failed)
        return false;
    bytes.resize(got);
    UseBlacklist(FragmentList::FromFileBytes(std::move(bytes)));
    return true;
}

} // namespace

bool LoadBlacklistFile(const std::string& path)
{
    try {
        return ReadBlacklistFile(path);
    } catch (const std::bad_alloc&) {
        // A file larger than memory counts as one that cannot be read.
        return false;
    }
}

namespace {

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

std::string Reason(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

template <typename List> bool SaveEntries(const std::string& path, const List& entries, std::string* error)
{
    std::string ignored;
    std::string& why = error != nullptr ? *error : ignored;

    // Write through a symbolic link to the file it names, so the link survives.
    std::string target = path;
    struct stat linkInfo = {};
    if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved != nullptr) {
            target = resolved;
            std::free(resolved);
        }
    }
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);

    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        why = Reason("Cannot create", temp);
        return false;
    }
    // Keep the old file's permissions; a new file gets the usual ones.
    struct stat old = {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // A file system without permissions refuses this; the file is still written.
    (void)::fchmod(fd, mode);
    bool ok = true;

    std::string block;
    block.reserve(1 << 20);
    for (const std::string_view entry : entries) {
        block += entry;
        block += "\r\n";
        if (block.size() >= (1 << 20)) {
            if (!WriteAll(fd, block.data(), block.size())) {
                ok = false;
                break;
            }
            block.clear();
        }
    }
    if (ok && !WriteAll(fd, block.data(), block.size()))
        ok = false;
    if (!ok)
        why = Reason("Cannot write", temp);
    if (ok && ::fsync(fd) != 0) {
        why = Reason("Cannot flush", temp);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        why = Reason("Cannot close", temp);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        why = Reason("Cannot replace", target);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace

bool SaveBlacklistFile(const std::string& path, const std::vector<std::string>& entries, std::string* error)
{
    return SaveEntries(path, entries, error);
}

bool SaveBlacklistFile(const std::string& path, const FragmentList& entries, std::string* error)
{
    return SaveEntries(path, entries, error);
}
