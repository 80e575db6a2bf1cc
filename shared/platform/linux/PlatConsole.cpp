#include "shared/platform/PlatConsole.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct termios savedMode;
volatile sig_atomic_t modeChanged = 0;
bool started = false;
std::deque<int> pendingKeys;
char signalText[32];
volatile sig_atomic_t signalTextLength = 0;

void RestoreMode()
{
    if (modeChanged) {
        // tcsetattr is async-signal-safe, so this may run inside a signal handler.
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedMode);
        modeChanged = 0;
    }
}

void OnSignal(int signalNumber)
{
    RestoreMode();
    if (signalTextLength > 0 && ::write(STDOUT_FILENO, signalText, static_cast<size_t>(signalTextLength)) < 0)
        signalTextLength = 0;
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void OnStop(int)
{
    // Ctrl+Z: give the shell a normal terminal while stopped.
    const bool wasChanged = modeChanged != 0;
    RestoreMode();
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    // Running again after SIGCONT.
    ::signal(SIGTSTP, OnStop);
    if (wasChanged) {
        struct termios raw = savedMode;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
            modeChanged = 1;
    }
}

bool SetRawMode()
{
    struct termios raw = savedMode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        return false;
    modeChanged = 1;
    return true;
}

// Reads what the terminal has (at least one byte) and queues it as keys. An
// escape sequence that arrives in one piece (arrow and function keys) is one
// key without a character; a lone Esc stays Esc.
bool FillKeys()
{
    unsigned char buffer[256];
    ssize_t n = 0;
    do {
        n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == 27 && i + 1 < n && (buffer[i + 1] == '[' || buffer[i + 1] == 'O')) {
            i += 2;
            // Parameters and intermediates run up to a final byte from '@' to '~'.
            while (i < n && !(buffer[i] >= '@' && buffer[i] <= '~'))
                ++i;
            pendingKeys.push_back(0);
        } else {
            pendingKeys.push_back(buffer[i] == '\n' ? 13 : buffer[i]);
        }
    }
    return true;
}

} // namespace

// The entries below are weak, so that a test linking the fake console gets the fake
// whatever the link order.

[[gnu::weak]] void PlatConsoleStart()
{
    if (started)
        return;
    started = true;
    const bool inputIsTerminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &savedMode) == 0;
    if (!inputIsTerminal && !::isatty(STDOUT_FILENO))
        return;
    struct sigaction action
    {
    };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        ::sigaction(signalNumber, &action, nullptr);
    if (!inputIsTerminal)
        return;
    action.sa_handler = OnStop;
    ::sigaction(SIGTSTP, &action, nullptr);
    std::atexit(RestoreMode);
    SetRawMode();
    ::tcflush(STDIN_FILENO, TCIFLUSH);
}

[[gnu::weak]] void PlatConsoleRestore()
{
    RestoreMode();
}

[[gnu::weak]] void PlatConsoleSetSignalText(const std::string& text)
{
    signalTextLength = 0;
    const size_t length = std::min(text.size(), sizeof(signalText) - 1);
    std::memcpy(signalText, text.data(), length);
    signalTextLength = static_cast<sig_atomic_t>(length);
}

[[gnu::weak]] bool PlatConsoleInputIsTerminal()
{
    return ::isatty(STDIN_FILENO) != 0;
}

[[gnu::weak]] bool PlatConsoleOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) != 0;
}

[[gnu::weak]] int PlatConsoleColumns()
{
    struct winsize size
    {
    };
    if (!::isatty(STDOUT_FILENO) || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

[[gnu::weak]] std::string PlatConsoleCharset()
{
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr ? codeset : "";
}

[[gnu::weak]] bool PlatConsoleKeyPending()
{
    if (!pendingKeys.empty())
        return true;
    if (!modeChanged)
        return false;
    struct pollfd input
    {
        STDIN_FILENO, POLLIN, 0
    };
    return ::poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

[[gnu::weak]] int PlatConsoleReadKey()
{
    if (pendingKeys.empty() && !FillKeys())
        return -1;
    const int key = pendingKeys.front();
    pendingKeys.pop_front();
    return key;
}

[[gnu::weak]] bool PlatConsoleReadLine()
{
    if (modeChanged) {
        // Keys already read count; otherwise read in the normal line mode, with echo.
        while (!pendingKeys.empty()) {
            const int key = pendingKeys.front();
            pendingKeys.pop_front();
            if (key == 13)
                return true;
        }
        RestoreMode();
        char c = 0;
        ssize_t n = 0;
        bool gotLine = false;
        for (;;) {
            n = ::read(STDIN_FILENO, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (c == '\n' || c == '\r') {
                gotLine = true;
                break;
            }
        }
        SetRawMode();
        return gotLine;
    }
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
    }
}
