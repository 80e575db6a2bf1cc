#include "fenraw32/fenraw32detect.h"

#include "fenraw32/fenraw32config.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

bool HasCapital(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

} // namespace

FragmentMatcher::FragmentMatcher()
    : m_label(1, 0)
    , m_firstChild(2, 1)
    , m_fail(1, 0)
{
}

FragmentMatcher::FragmentMatcher(const std::vector<std::string>& fragments)
{
    // The usable fragments, copied into one buffer grouped by their first two
    // bytes: the trie is then built from memory that is read almost in order,
    // which matters more than anything else for a list of millions.
    constexpr uint32_t Skipped = UINT32_MAX;
    std::vector<uint32_t> bucket(fragments.size(), Skipped);
    std::vector<uint32_t> bucketCount(65536, 0);
    std::vector<uint64_t> bucketBytes(65536, 0);
    std::size_t count = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        const std::string& f = fragments[i];
        if (f.empty() || f.size() >= FailMask || HasCapital(f))
            continue;
        const uint32_t b
            = (static_cast<unsigned char>(f[0]) << 8) | (f.size() > 1 ? static_cast<unsigned char>(f[1]) : 0u);
        bucket[i] = b;
        ++bucketCount[b];
        bucketBytes[b] += f.size();
        ++count;
        bytes += f.size();
    }
    if (count >= FailMask || bytes >= FailMask) {
        // Beyond what the flat arrays can index; such a list cannot be loaded anyway.
        count = 0;
        bytes = 0;
        std::fill(bucket.begin(), bucket.end(), Skipped);
    }
    // Where each bucket's fragments and bytes begin.
    uint32_t nextSlot = 0;
    uint64_t nextByte = 0;
    for (std::size_t b = 0; b < 65536; ++b) {
        const uint32_t slots = bucketCount[b];
        const uint64_t size = bucketBytes[b];
        bucketCount[b] = nextSlot;
        bucketBytes[b] = nextByte;
        nextSlot += slots;
        nextByte += size;
    }
    std::vector<uint32_t> offset(count + 1);
    std::string buffer(bytes, '\0');
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        const uint32_t b = bucket[i];
        if (b == Skipped)
            continue;
        const std::string& f = fragments[i];
        const uint32_t slot = bucketCount[b]++;
        offset[slot] = static_cast<uint32_t>(bucketBytes[b]);
        std::memcpy(buffer.data() + bucketBytes[b], f.data(), f.size());
        bucketBytes[b] += f.size();
    }
    offset[count] = static_cast<uint32_t>(bytes);
    std::vector<uint32_t>().swap(bucket);
    std::vector<uint32_t>().swap(bucketCount);
    std::vector<uint64_t>().swap(bucketBytes);

    // Breadth-first build: each level refines the ranges of fragments that
    // share a prefix (a most-significant-byte-first radix sort), and every
    // node's children get consecutive numbers.
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    struct Range
    {
        uint32_t lo;
        uint32_t hi;
    };
    std::vector<Range> level { { 0, static_cast<uint32_t>(count) } };
    std::vector<Range> next;
    std::vector<uint8_t> ending(1, 0); // a fragment ends at this node
    // Pages reserved but never used cost no memory.
    m_label.reserve(buffer.size() + 1);
    m_firstChild.reserve(buffer.size() + 2);
    ending.reserve(buffer.size() + 1);
    m_label.assign(1, 0);
    m_firstChild.assign(1, 0);
    std::vector<std::pair<uint16_t, uint32_t>> work; // (key, fragment) of one range
    std::vector<std::pair<uint16_t, uint32_t>> sorted;
    uint32_t levelStart = 0;
    std::size_t depth = 0;
    uint32_t counts[258];
    const char* data = buffer.data();

    // Key of a fragment at this depth: 0 when it ends here, else its byte + 1.
    auto keyOf = [&](uint32_t fragment) -> uint16_t {
        const uint32_t start = offset[fragment];
        if (offset[fragment + 1] - start == depth)
            return 0;
        return static_cast<uint16_t>(static_cast<unsigned char>(data[start + depth]) + 1);
    };
    auto addChild = [&](uint16_t key, uint32_t lo, uint32_t hi) {
        m_label.push_back(static_cast<unsigned char>(key - 1));
        m_firstChild.push_back(0);
        ending.push_back(0);
        next.push_back({ lo, hi });
    };

    // Below TrieDepth every fragment's rest is kept as it stands, sorted per
    // node: most of a long list's bytes would otherwise become nodes of their own.
    m_tailsFirstNode = 0;
    std::vector<std::pair<uint32_t, uint32_t>> tails; // (offset, length) into buffer
    m_tailBytes.reserve(buffer.size());
    m_tails.reserve(count + 1);
    auto AddTails = [&](uint32_t node, uint32_t lo, uint32_t hi) {
        if (m_tailsFirstNode == 0)
            m_tailsFirstNode = node;
        while (m_tailIndex.size() < node - m_tailsFirstNode + 1)
            m_tailIndex.push_back(static_cast<uint32_t>(m_tails.size()));
        tails.clear();
        for (uint32_t j = lo; j < hi; ++j) {
            const uint32_t fragment = order[j];
            const uint32_t start = offset[fragment];
            const uint32_t length = offset[fragment + 1] - start;
            if (length == depth) {
                ending[node] = 1;
                tails.clear();
                break;
            }
            tails.emplace_back(start + static_cast<uint32_t>(depth), length - static_cast<uint32_t>(depth));
        }
        auto view = [&](const std::pair<uint32_t, uint32_t>& t) { return std::string_view(data + t.first, t.second); };
        std::sort(tails.begin(), tails.end(), [&](const auto& a, const auto& b) { return view(a) < view(b); });
        // A rest that begins with another rest of the same node adds nothing;
        // without them at most one rest can begin an address's remainder.
        std::string_view kept;
        bool any = false;
        for (const auto& t : tails) {
            const std::string_view rest = view(t);
            if (any && rest.substr(0, kept.size()) == kept)
                continue;
            kept = rest;
            any = true;
            m_tails.push_back(static_cast<uint32_t>(m_tailBytes.size()));
            m_tailBytes.append(rest);
        }
    };

    while (!level.empty()) {
        next.clear();
        const uint32_t childLevelStart = static_cast<uint32_t>(m_label.size());
        for (std::size_t k = 0; k < level.size(); ++k) {
            const uint32_t node = levelStart + static_cast<uint32_t>(k);
            m_firstChild[node] = static_cast<uint32_t>(m_label.size());
            const Range range = level[k];
            const uint32_t size = range.hi - range.lo;
            if (depth == TrieDepth) {
                AddTails(node, range.lo, range.hi);
                continue;
            }
            if (size == 1) {
                const uint16_t key = keyOf(order[range.lo]);
                if (key == 0)
                    ending[node] = 1;
                else
                    addChild(key, range.lo, range.hi);
                continue;
            }
            work.resize(size);
            bool ends = false;
            for (uint32_t j = 0; j < size; ++j) {
                const uint32_t fragment = order[range.lo + j];
                work[j] = { keyOf(fragment), fragment };
                ends = ends || work[j].first == 0;
            }
            if (ends) {
                // Any longer fragment below this node would only be found where
                // this one already is: the subtree is not needed.
                ending[node] = 1;
                continue;
            }
            if (size <= 32) {
                for (uint32_t j = 1; j < size; ++j) {
                    const auto item = work[j];
                    uint32_t i = j;
                    for (; i > 0 && work[i - 1].first > item.first; --i)
                        work[i] = work[i - 1];
                    work[i] = item;
                }
                for (uint32_t j = 0; j < size; ++j)
                    order[range.lo + j] = work[j].second;
            } else {
                std::fill(std::begin(counts), std::end(counts), 0u);
                for (uint32_t j = 0; j < size; ++j)
                    ++counts[work[j].first + 1];
                for (int c = 1; c < 258; ++c)
                    counts[c] += counts[c - 1];
                sorted.resize(size);
                for (uint32_t j = 0; j < size; ++j)
                    sorted[counts[work[j].first]++] = work[j];
                work.swap(sorted);
                for (uint32_t j = 0; j < size; ++j)
                    order[range.lo + j] = work[j].second;
            }
            uint32_t runStart = 0;
            while (runStart < size) {
                uint32_t runEnd = runStart + 1;
                while (runEnd < size && work[runEnd].first == work[runStart].first)
                    ++runEnd;
                addChild(work[runStart].first, range.lo + runStart, range.lo + runEnd);
                runStart = runEnd;
            }
        }
        levelStart = childLevelStart;
        level.swap(next);
        ++depth;
    }
    m_firstChild.push_back(static_cast<uint32_t>(m_label.size()));
    if (m_tailsFirstNode != 0) {
        m_tailIndex.push_back(static_cast<uint32_t>(m_tails.size()));
        m_tails.push_back(static_cast<uint32_t>(m_tailBytes.size()));
    }
    m_tails.shrink_to_fit();
    m_tailIndex.shrink_to_fit();
    m_tailBytes.shrink_to_fit();
    std::vector<Range>().swap(level);
    std::vector<Range>().swap(next);
    std::vector<uint32_t>().swap(order);
    std::vector<uint32_t>().swap(offset);
    std::string().swap(buffer);

    const uint32_t nodes = static_cast<uint32_t>(m_label.size());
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

    // Failure links in breadth-first order: every node's parent, and every
    // node a failure link can point to, comes earlier.
    m_fail.assign(nodes, 0);
    for (uint32_t parent = 0; parent < nodes; ++parent) {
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

bool FragmentMatcher::TailMatches(uint32_t node, std::string_view rest) const
{
    const uint32_t index = node - m_tailsFirstNode;
    if (index + 1 >= m_tailIndex.size())
        return false;
    uint32_t lo = m_tailIndex[index];
    uint32_t hi = m_tailIndex[index + 1];
    auto tail
        = [&](uint32_t t) { return std::string_view(m_tailBytes.data() + m_tails[t], m_tails[t + 1] - m_tails[t]); };
    // The rests are sorted and none begins with another, so the only one that
    // can begin @p rest is the greatest one not above it.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (tail(mid) <= rest)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == m_tailIndex[index])
        return false;
    const std::string_view candidate = tail(lo - 1);
    return rest.substr(0, candidate.size()) == candidate;
}

std::size_t FragmentMatcher::MemoryBytes() const
{
    return m_label.size() + m_tailBytes.size()
        + (m_firstChild.size() + m_fail.size() + m_dense.size() + m_tails.size() + m_tailIndex.size())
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
    std::shared_ptr<const std::vector<std::string>> Entries;
    std::shared_ptr<const FragmentMatcher> Result;
    std::atomic<bool> Done { false };
};

// Lists up to this size are built at once on the calling thread: that takes a
// few milliseconds, less than starting a thread is worth. A few very long
// entries take as long as many short ones, so their bytes count too.
constexpr std::size_t SynchronousBuildLimit = 20000;
constexpr std::size_t SynchronousBuildBytes = 1024 * 1024;

struct BlacklistState
{
    std::shared_ptr<const std::vector<std::string>> Entries = std::make_shared<const std::vector<std::string>>();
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

bool LinearSearch(const std::vector<std::string>& entries, const std::string& lowered)
{
    if (lowered.empty())
        return false;
    for (const std::string& entry : entries) {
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
    while (!BlacklistBuildReady())
        std::this_thread::yield();
}

void ReplaceBlacklist(std::vector<std::string> entries)
{
    BlacklistState& state = State();
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(entries));
    state.Entries = shared;
    // A build still running for an older list finishes unseen: its job is dropped here.
    state.Pending.reset();
    std::size_t bytes = 0;
    for (const std::string& entry : *shared)
        bytes += entry.size();
    if (shared->size() <= SynchronousBuildLimit && bytes <= SynchronousBuildBytes) {
        state.Matcher = std::make_shared<const FragmentMatcher>(*shared);
        return;
    }
    state.Matcher.reset();
    auto job = std::make_shared<BuildJob>();
    job->Entries = shared;
    state.Pending = job;
    std::thread([job] {
        job->Result = std::make_shared<const FragmentMatcher>(*job->Entries);
        job->Done.store(true, std::memory_order_release);
    }).detach();
}

const std::vector<std::string>& BlacklistEntries()
{
    return *State().Entries;
}

std::shared_ptr<const std::vector<std::string>> BlacklistSnapshot()
{
    return State().Entries;
}

bool MatchBlacklist(const std::string& address)
{
    PollBlacklistBuild();
    const BlacklistState& state = State();
    const std::string lowered = LowerAddress(address);
    if (state.Matcher)
        return state.Matcher->Matches(lowered);
    return LinearSearch(*state.Entries, lowered);
}

bool MatchBlacklistLinear(const std::string& address)
{
    return LinearSearch(*State().Entries, LowerAddress(address));
}

bool MatchKeywords(const std::string& address)
{
    return KeywordMatcher().Matches(LowerAddress(address));
}

DetectionResult DetectAddress(const std::string& address)
{
    DetectionResult result;
    if (Settings.UseBlackListDetection)
        result.BlacklistHit = MatchBlacklist(address);
    if (Settings.UseKeyWordDetection)
        result.KeywordHit = MatchKeywords(address);
    return result;
}

std::vector<std::string> ParseBlacklistText(std::string_view bytes)
{
    std::vector<std::string> entries;
    const std::size_t eof = bytes.find('\x1A');
    if (eof != std::string_view::npos)
        bytes = bytes.substr(0, eof);
    // One allocation for the list instead of a dozen moves of a million entries.
    entries.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        const bool lastLine = end == std::string_view::npos;
        if (lastLine)
            end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        std::string entry;
        if (line.find('\r') == std::string_view::npos) {
            entry.assign(line);
        } else {
            entry.reserve(line.size());
            for (const char c : line) {
                if (c != '\r')
                    entry.push_back(c);
            }
        }
        entries.push_back(std::move(entry));
        pos = lastLine ? bytes.size() : end + 1;
    }
    return entries;
}

bool LoadBlacklistFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string bytes;
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    bool failed = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (failed)
        return false;
    std::vector<std::string> entries = ParseBlacklistText(bytes);
    std::string().swap(bytes);
    ReplaceBlacklist(std::move(entries));
    return true;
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

} // namespace

bool SaveBlacklistFile(const std::string& path, const std::vector<std::string>& entries, std::string* error)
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
    for (const std::string& entry : entries) {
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
