#include "fenraw32/fenraw32guardlink.h"

#include "fenraw32/fenraw32lock.h"
#include "fenraw32/fenraw32monitor.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

std::string BlockerRunFolder = GuardRunFolder;

namespace {

// Without a guard to talk to, a new try every this many ticks.
constexpr int kRetryTicks = 5;

enum class LinkState {
    Closed,
    Waiting, ///< connected, the guard has not answered yet
    Accepted, ///< the guard hears this blocker: a beat on every tick
};

int g_socket = -1;
LinkState g_state = LinkState::Closed;
int g_ticksToRetry = 0;
std::function<void()> g_refusalHandler;

void tell(const char* text)
{
    std::fprintf(stderr, "fenraw32: %s\n", text);
    std::fflush(stderr);
}

// The descriptor number in the variable: decimal digits only, nothing else.
int namedDescriptor()
{
    const char* text = std::getenv(GuardLockFdVariable);
    if (text == nullptr || *text == '\0')
        return -1;
    long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        value = value * 10 + (*p - '0');
        if (value > INT_MAX)
            return -1;
    }
    return static_cast<int>(value);
}

bool isGuardLock(int fd)
{
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != BlockerLockOwner
        || (opened.st_mode & 077) != 0)
        return false;
    // The file's name as the kernel knows it, not as anyone says.
    const std::string expected = GuardInstanceLockPath(::getuid(), BlockerRunFolder);
    char name[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), name, sizeof(name));
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(name)
        || std::string_view(name, static_cast<std::size_t>(length)) != expected)
        return false;
    struct stat named = {};
    return ::stat(expected.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void closeLink()
{
    if (g_socket >= 0)
        ::close(g_socket);
    g_socket = -1;
    g_state = LinkState::Closed;
}

bool connectToGuard()
{
    const std::string path = GuardSocketPath(BlockerRunFolder);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A local socket connects at once or not at all; nothing here waits.
    int result;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return false;
    }
    g_socket = fd;
    g_state = LinkState::Waiting;
    return true;
}

enum class Heard {
    Nothing,
    Accepted,
    NotStarted,
    Lost,
};

// What the guard has said since the last tick, without waiting for it.
Heard hearGuard()
{
    char message[GuardMessageMax + 1];
    for (;;) {
        const ssize_t got = ::recv(g_socket, message, sizeof(message), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? Heard::Nothing : Heard::Lost;
        if (got == 0)
            return Heard::Lost;
        const std::string_view text(message, static_cast<std::size_t>(got));
        if (text == GuardAnswerAccepted)
            return Heard::Accepted;
        if (text == GuardAnswerNotStarted)
            return Heard::NotStarted;
        // Anything else is no message.
    }
}

void refuse()
{
    if (g_refusalHandler) {
        g_refusalHandler();
        return;
    }
    // Not the guard's own blocker: the guard has one of its own, or starts one.
    tell("the parental lock's guard did not start this copy; ending it");
    std::_Exit(0);
}

} // namespace

GuardInstanceLock TakeGuardInstanceLock()
{
    const int fd = namedDescriptor();
    if (fd < 0 || !isGuardLock(fd))
        return GuardInstanceLock::None;
    // The lock stays with this blocker; the scanner or the lock command it starts must not hold it on.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0)
        return GuardInstanceLock::None;
    ::unsetenv(GuardLockFdVariable);
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return GuardInstanceLock::Taken;
    return errno == EWOULDBLOCK ? GuardInstanceLock::Held : GuardInstanceLock::None;
}

void GuardLinkTick()
{
    if (!BlockerLocked()) {
        closeLink();
        g_ticksToRetry = 0;
        return;
    }
    if (g_state == LinkState::Closed) {
        if (g_ticksToRetry > 0) {
            --g_ticksToRetry;
            return;
        }
        if (!connectToGuard()) {
            g_ticksToRetry = kRetryTicks - 1;
            return;
        }
    }
    switch (hearGuard()) {
    case Heard::Nothing:
        break;
    case Heard::Accepted:
        g_state = LinkState::Accepted;
        break;
    case Heard::NotStarted:
        closeLink();
        refuse();
        return;
    case Heard::Lost:
        // Connected again on the next tick.
        closeLink();
        return;
    }
    if (g_state != LinkState::Accepted)
        return;
    const std::string beat = FormatGuardBeat(MonitorBeat());
    if (::send(g_socket, beat.data(), beat.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN
        && errno != EWOULDBLOCK && errno != EINTR)
        closeLink();
}

void SetGuardRefusalHandler(std::function<void()> handler)
{
    g_refusalHandler = std::move(handler);
}

void ResetGuardLink()
{
    closeLink();
    g_ticksToRetry = 0;
}
