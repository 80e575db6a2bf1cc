#include "shared/platform/PlatProcess.h"
#include "shared/platform/PlatUserFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <tuple>
#include <string_view>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool ParseId(const char* name, uint32_t* id)
{
    if (*name == '\0')
        return false;
    uint64_t value = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > UINT32_MAX)
            return false;
    }
    *id = static_cast<uint32_t>(value);
    return value != 0;
}

std::string ReadSmallFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > 65536)
            break;
    }
    ::close(fd);
    return text;
}

/// Fields of a process's stat file: the start time (field 22) and the parent (field 4).
struct StatFields
{
    uint64_t StartTime = 0;
    uint32_t ParentId = 0;
    char State = '?';
};

StatFields ReadStat(uint32_t id)
{
    StatFields fields;
    const std::string stat = ReadSmallFile("/proc/" + std::to_string(id) + "/stat");
    // The command name in parentheses may itself hold blanks and parentheses,
    // so the fields are counted from the last closing parenthesis.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return fields;
    std::string_view rest(stat);
    rest.remove_prefix(close + 1);
    const auto number = [&rest](size_t start, size_t end) {
        uint64_t value = 0;
        for (size_t i = start; i < end; ++i) {
            if (rest[i] < '0' || rest[i] > '9')
                return uint64_t { 0 };
            value = value * 10 + static_cast<uint64_t>(rest[i] - '0');
        }
        return value;
    };
    int field = 2;
    size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && rest[pos] == ' ')
            ++pos;
        const size_t start = pos;
        while (pos < rest.size() && rest[pos] != ' ')
            ++pos;
        if (pos == start)
            break;
        ++field;
        if (field == 3)
            fields.State = rest[start];
        else if (field == 4)
            fields.ParentId = static_cast<uint32_t>(std::min<uint64_t>(number(start, pos), UINT32_MAX));
        else if (field == 22) {
            fields.StartTime = number(start, pos);
            break;
        }
    }
    return fields;
}

/// Start time of a process (field 22 of its stat file), 0 when unreadable.
uint64_t ReadStartTime(uint32_t id)
{
    return ReadStat(id).StartTime;
}

std::string ReadExePath(uint32_t id)
{
    const std::string link = "/proc/" + std::to_string(id) + "/exe";
    std::string path(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size())
        return {};
    path.resize(static_cast<size_t>(length));
    // An executable replaced by an update keeps running from the old file; the
    // program is still the same one, so it keeps its name.
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

int OpenPidFd(uint32_t id)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0));
#else
    (void)id;
    errno = ENOSYS;
    return -1;
#endif
}

bool SendKill(int pidFd, uint32_t id)
{
#ifdef SYS_pidfd_send_signal
    if (pidFd >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0) == 0;
#endif
    (void)pidFd;
    return ::kill(static_cast<pid_t>(id), SIGKILL) == 0;
}

} // namespace

std::vector<PlatProcessInfo> PlatListProcesses()
{
    std::vector<PlatProcessInfo> rows;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr)
        return rows;
    while (const dirent* entry = ::readdir(dir)) {
        PlatProcessInfo info;
        if (!ParseId(entry->d_name, &info.Id))
            continue;
        const StatFields fields = ReadStat(info.Id);
        info.StartTime = fields.StartTime;
        info.ParentId = fields.ParentId;
        struct stat owner = {};
        if (::stat(("/proc/" + std::to_string(info.Id)).c_str(), &owner) != 0)
            continue; // ended while we looked
        info.Uid = owner.st_uid;
        info.ExePath = ReadExePath(info.Id);
        rows.push_back(std::move(info));
    }
    ::closedir(dir);
    return rows;
}

namespace {

/**
 * Sends the end to the listed process. A pidfd pins the process that holds the
 * identifier now; checking its start time after opening it proves it is the
 * listed one, and the signal then cannot reach a newcomer that reused the number.
 * @return whether it was sent; @p pidFd then holds the pidfd (-1 without one),
 *         which the caller closes
 */
bool SendEnd(uint32_t id, uint64_t startTime, const std::string& exePath, int& pidFd)
{
    pidFd = -1;
    if (id == 0 || static_cast<pid_t>(id) <= 0)
        return false;
    pidFd = OpenPidFd(id);
    if (pidFd < 0 && errno != ENOSYS)
        return false;
    bool same = ReadStartTime(id) == startTime;
    if (same && !exePath.empty())
        same = ReadExePath(id) == exePath;
    if (same && SendKill(pidFd, id))
        return true;
    if (pidFd >= 0)
        ::close(pidFd);
    pidFd = -1;
    return false;
}

} // namespace

bool PlatEndProcess(uint32_t id, uint64_t startTime, const std::string& exePath)
{
    int pidFd = -1;
    const bool ended = SendEnd(id, startTime, exePath, pidFd);
    if (pidFd >= 0)
        ::close(pidFd);
    return ended;
}

bool PlatEndProcessConfirmed(uint32_t id, uint64_t startTime, const std::string& exePath, int waitMs)
{
    int pidFd = -1;
    if (!SendEnd(id, startTime, exePath, pidFd))
        return false;
    bool ended = false;
    if (pidFd >= 0) {
        // A pidfd turns readable when its process has ended, reaped or not.
        pollfd wait { pidFd, POLLIN, 0 };
        int result;
        do
            result = ::poll(&wait, 1, waitMs);
        while (result < 0 && errno == EINTR);
        ended = result > 0;
        ::close(pidFd);
        return ended;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const StatFields fields = ReadStat(id);
        if (fields.StartTime != startTime || fields.State == 'Z' || fields.State == 'X')
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool PlatProcessRunning(uint32_t id, uint64_t startTime)
{
    if (id == 0)
        return false;
    const StatFields fields = ReadStat(id);
    return fields.StartTime == startTime && fields.State != 'Z' && fields.State != 'X';
}

int64_t PlatProcessAgeMs(uint64_t startTime)
{
    // A process's start time counts clock ticks since boot, suspended time included.
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    timespec now = {};
    if (ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return 0;
    const int64_t nowMs = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    const int64_t startMs = static_cast<int64_t>(startTime * 1000 / static_cast<uint64_t>(ticksPerSecond));
    return std::max<int64_t>(0, nowMs - startMs);
}

namespace {

/// What a program file is, from about 1 MB of samples of it: its size and a
/// 64-bit FNV-1a digest of 16 blocks spread evenly over it (first and last included).
std::string IdentityOfOpenFile(int fd, uint64_t size)
{
    constexpr size_t kBlocks = 16;
    constexpr size_t kBlock = 64 * 1024;
    uint64_t digest = 1469598103934665603ULL;
    std::vector<unsigned char> buffer(kBlock);
    for (size_t i = 0; i < kBlocks; ++i) {
        const uint64_t last = size > kBlock ? size - kBlock : 0;
        const uint64_t offset = last * i / (kBlocks - 1);
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0)
            return {};
        for (ssize_t j = 0; j < got; ++j) {
            digest ^= buffer[static_cast<size_t>(j)];
            digest *= 1099511628211ULL;
        }
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%llu:%016llx", static_cast<unsigned long long>(size),
        static_cast<unsigned long long>(digest));
    return text;
}

std::string CachedIdentity(const std::string& path)
{
    // Keyed by what the file is now, so a file changed in place is read again.
    using Key = std::tuple<dev_t, ino_t, off_t, int64_t, int64_t>;
    static std::map<Key, std::string> known;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat info = {};
    std::string identity;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const Key key { info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec };
        if (const auto it = known.find(key); it != known.end()) {
            identity = it->second;
        } else {
            identity = IdentityOfOpenFile(fd, static_cast<uint64_t>(info.st_size));
            if (known.size() > 4096)
                known.clear();
            known.emplace(key, identity);
        }
    }
    ::close(fd);
    return identity;
}

} // namespace

std::string PlatProcessProgramIdentity(uint32_t id)
{
    if (id == 0)
        return {};
    // Read through the process's own link: a file deleted or replaced since its
    // start still answers with what the process runs.
    return CachedIdentity("/proc/" + std::to_string(id) + "/exe");
}

std::string PlatProgramFileIdentity(const std::string& path)
{
    return CachedIdentity(path);
}

PlatInstanceLock PlatLockInstance(const std::string& name)
{
    // The descriptors stay open, and so the locks held, until the process ends.
    static std::map<std::string, int> held;
    if (held.count(name) != 0)
        return PlatInstanceLockTaken;
    const std::string runtime = PlatAbsoluteVariable("XDG_RUNTIME_DIR");
    const std::string folder = runtime.empty() ? PlatUserCacheFolder() : runtime + "/kelda/";
    if (folder.empty() || name.empty() || !PlatMakeUserFolder(folder).empty())
        return PlatInstanceLockUnusable;
    const std::string path = folder + name + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return PlatInstanceLockUnusable;
    // flock() belongs to this open file, not to the process: whoever takes it
    // first holds it, and the kernel drops it when the holder's last copy of
    // the descriptor closes, at the latest when the holder ends.
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? PlatInstanceLockHeld : PlatInstanceLockUnusable;
    }
    held.emplace(name, fd);
    return PlatInstanceLockTaken;
}
