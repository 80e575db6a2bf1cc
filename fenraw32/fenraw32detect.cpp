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
    "adult",     "babes",  "blow",     "boob",        "breast",  "busen",    "busty",   "clit",
    "cum",       "cunt",   "cyberlust", "cybercore",  "dick",    "facial",   "fuck",    "fetish",
    "gruppenorgy", "hardcore", "horny", "incest",     "latex",   "lolitas",  "lust",    "masturbat",
    "mature",    "naughty", "pedophil", "pedofil",    "playmate", "porn",    "pussy",   "secretary",
    "sex",       "showgirl", "softcore", "stickyhole", "tits",   "virgin",
};

namespace
{

constexpr uint32_t MatchBit = 0x80000000u;
constexpr uint32_t FailMask = 0x7FFFFFFFu;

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
    // Fragment indexes, regrouped level by level below so that each node's
    // fragments sit together (a most-significant-byte-first radix sort that
    // builds the trie breadth-first as it goes).
    std::vector<uint32_t> order;
    order.reserve(fragments.size());
    for (std::size_t i = 0; i < fragments.size() && i < UINT32_MAX; ++i)
    {
        if (!fragments[i].empty() && !HasCapital(fragments[i]))
            order.push_back(static_cast<uint32_t>(i));
    }

    struct Range
    {
        uint32_t lo;
        uint32_t hi;
    };
    std::vector<Range> level{{0, static_cast<uint32_t>(order.size())}};
    std::vector<Range> next;
    std::vector<uint8_t> ending(1, 0); // a fragment ends at this node
    m_label.assign(1, 0);
    m_firstChild.assign(1, 0);
    std::vector<uint32_t> scratch(order.size());
    std::vector<unsigned char> keys;
    uint32_t levelStart = 0;
    std::size_t depth = 0;
    uint32_t counts[257];

    while (!level.empty())
    {
        next.clear();
        const uint32_t childLevelStart = static_cast<uint32_t>(m_label.size());
        for (std::size_t k = 0; k < level.size(); ++k)
        {
            const uint32_t node = levelStart + static_cast<uint32_t>(k);
            m_firstChild[node] = static_cast<uint32_t>(m_label.size());
            const Range range = level[k];
            const uint32_t size = range.hi - range.lo;
            if (size == 0)
                continue;
            bool ends = false;
            for (uint32_t j = range.lo; j < range.hi && !ends; ++j)
                ends = fragments[order[j]].size() == depth;
            if (ends && depth > 0)
            {
                // Any longer fragment below this node would only be found where
                // this one already is: the subtree is not needed.
                ending[node] = 1;
                continue;
            }
            if (size > 1)
            {
                if (size >= 64)
                {
                    std::fill(std::begin(counts), std::end(counts), 0u);
                    for (uint32_t j = range.lo; j < range.hi; ++j)
                        ++counts[static_cast<unsigned char>(fragments[order[j]][depth]) + 1];
                    for (int c = 1; c < 257; ++c)
                        counts[c] += counts[c - 1];
                    for (uint32_t j = range.lo; j < range.hi; ++j)
                    {
                        const unsigned char c = static_cast<unsigned char>(fragments[order[j]][depth]);
                        scratch[range.lo + counts[c]++] = order[j];
                    }
                    std::copy(scratch.begin() + range.lo, scratch.begin() + range.hi, order.begin() + range.lo);
                }
                else
                {
                    std::sort(order.begin() + range.lo, order.begin() + range.hi, [&](uint32_t a, uint32_t b) {
                        return static_cast<unsigned char>(fragments[a][depth]) <
                               static_cast<unsigned char>(fragments[b][depth]);
                    });
                }
            }
            uint32_t runStart = range.lo;
            while (runStart < range.hi)
            {
                const unsigned char c = static_cast<unsigned char>(fragments[order[runStart]][depth]);
                uint32_t runEnd = runStart + 1;
                while (runEnd < range.hi && static_cast<unsigned char>(fragments[order[runEnd]][depth]) == c)
                    ++runEnd;
                m_label.push_back(c);
                m_firstChild.push_back(0);
                ending.push_back(0);
                next.push_back({runStart, runEnd});
                runStart = runEnd;
            }
        }
        levelStart = childLevelStart;
        level.swap(next);
        ++depth;
        if (m_label.size() >= FailMask)
            break; // cannot happen for any list that fits in memory twice over
    }
    m_firstChild.push_back(static_cast<uint32_t>(m_label.size()));
    m_firstChild.shrink_to_fit();
    m_label.shrink_to_fit();
    std::vector<uint32_t>().swap(scratch);
    std::vector<uint32_t>().swap(order);

    const uint32_t nodes = static_cast<uint32_t>(m_label.size());
    for (uint32_t i = m_firstChild[0]; i < m_firstChild[1]; ++i)
        m_rootChild[m_label[i]] = i;

    // Failure links in breadth-first order: every node's parent, and every
    // node a failure link can point to, comes earlier.
    m_fail.assign(nodes, 0);
    for (uint32_t parent = 0; parent < nodes; ++parent)
    {
        for (uint32_t child = m_firstChild[parent]; child < m_firstChild[parent + 1]; ++child)
        {
            uint32_t fail = 0;
            if (parent != 0)
            {
                uint32_t v = m_fail[parent] & FailMask;
                for (;;)
                {
                    const uint32_t w = Child(v, m_label[child]);
                    if (w != 0)
                    {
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
    uint32_t lo = m_firstChild[node];
    uint32_t hi = m_firstChild[node + 1];
    if (hi - lo <= 8)
    {
        for (; lo < hi; ++lo)
        {
            if (m_label[lo] == c)
                return lo;
        }
        return 0;
    }
    while (lo < hi)
    {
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
    for (const char ch : lowered)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        for (;;)
        {
            const uint32_t next = Child(state, c);
            if (next != 0)
            {
                state = next;
                break;
            }
            if (state == 0)
                break;
            state = m_fail[state] & FailMask;
        }
        if ((m_fail[state] & MatchBit) != 0)
            return true;
    }
    return false;
}

std::size_t FragmentMatcher::MemoryBytes() const
{
    return m_label.capacity() + (m_firstChild.capacity() + m_fail.capacity()) * sizeof(uint32_t) +
           sizeof(m_rootChild);
}

std::string LowerAddress(std::string_view address)
{
    std::string lowered(address);
    for (char& c : lowered)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

namespace
{

struct BuildJob
{
    std::shared_ptr<const std::vector<std::string>> Entries;
    std::shared_ptr<const FragmentMatcher> Result;
    std::atomic<bool> Done{false};
};

// Lists up to this size are built at once on the calling thread: that takes a
// few milliseconds, less than starting a thread is worth.
constexpr std::size_t SynchronousBuildLimit = 20000;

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
    for (const std::string& entry : entries)
    {
        if (!entry.empty() && lowered.find(entry) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

void PollBlacklistBuild()
{
    BlacklistState& state = State();
    if (state.Pending && state.Pending->Done.load(std::memory_order_acquire))
    {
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
    if (shared->size() <= SynchronousBuildLimit)
    {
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
    std::size_t pos = 0;
    while (pos < bytes.size())
    {
        std::size_t end = bytes.find('\n', pos);
        const bool lastLine = end == std::string_view::npos;
        if (lastLine)
            end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        std::string entry;
        if (line.find('\r') == std::string_view::npos)
        {
            entry.assign(line);
        }
        else
        {
            entry.reserve(line.size());
            for (const char c : line)
            {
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
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
    {
        ::close(fd);
        return false;
    }
    std::string bytes;
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    bool failed = false;
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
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

namespace
{

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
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
    if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode))
    {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved != nullptr)
        {
            target = resolved;
            std::free(resolved);
        }
    }
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);

    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
    {
        why = Reason("Cannot create", temp);
        return false;
    }
    // Keep the old file's permissions; a new file gets the usual ones.
    struct stat old = {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &old) == 0)
    {
        mode = old.st_mode & 07777;
    }
    else
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // A file system without permissions refuses this; the file is still written.
    (void)::fchmod(fd, mode);
    bool ok = true;

    std::string block;
    block.reserve(1 << 20);
    for (const std::string& entry : entries)
    {
        block += entry;
        block += "\r\n";
        if (block.size() >= (1 << 20))
        {
            if (!WriteAll(fd, block.data(), block.size()))
            {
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
    if (ok && ::fsync(fd) != 0)
    {
        why = Reason("Cannot flush", temp);
        ok = false;
    }
    if (::close(fd) != 0 && ok)
    {
        why = Reason("Cannot close", temp);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0)
    {
        why = Reason("Cannot replace", target);
        ok = false;
    }
    if (!ok)
    {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
