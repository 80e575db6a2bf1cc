#include "shared/platform/PlatConsole.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iterator>
#include <langinfo.h>
#include <limits>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

struct termios savedMode;
bool inputIsTerminal = false;
// What the program wants now: keys one by one (1) or the terminal as it was (0).
volatile sig_atomic_t rawWanted = 0;
// Whether the terminal is in the program's own mode now.
volatile sig_atomic_t modeChanged = 0;
bool started = false;
std::deque<int> pendingKeys;
char signalText[32];
volatile sig_atomic_t signalTextLength = 0;
int promptFd = -2; // the terminal prompts are shown on; -2 until looked for, -1 none

// A look at the terminal for keys costs two or three system calls, and a scan asks
// once per file: for files passed over at once that is far more often than anyone
// types, and over a large tree it took more time than the listing. Looks closer
// together than this are left out, so a key is noticed at most this much later.
constexpr int64_t KeyLookIntervalNs = 10'000'000;
int64_t lastKeyLook = std::numeric_limits<int64_t>::min();

// Signals whose default action ends the program without a fault.
constexpr int EndingSignals[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF
};
// Faults: the handler puts the terminal back and lets the previous handler (a
// sanitizer's, or the default) take the repeated fault.
constexpr int FaultSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL };
struct sigaction previousFaultActions[std::size(FaultSignals)];

// Changing the terminal's mode from a background job stops the job (SIGTTOU),
// and would change the mode under the job that has the terminal.
// tcgetpgrp and getpgrp are async-signal-safe.
bool InForeground()
{
    const pid_t group = ::tcgetpgrp(STDIN_FILENO);
    return group != -1 && group == ::getpgrp();
}

void RestoreMode(int when)
{
    if (!modeChanged)
        return;
    // tcsetattr is async-signal-safe, so this may run inside a signal handler. In the
    // background the terminal belongs to another job, which has set its own mode.
    if (InForeground())
        ::tcsetattr(STDIN_FILENO, when, &savedMode);
    modeChanged = 0;
}

void RestoreModeAtExit()
{
    rawWanted = 0;
    RestoreMode(TCSAFLUSH);
}

// Gives the terminal the mode the program wants, when it is the foreground job.
void ApplyWantedMode()
{
    if (!inputIsTerminal)
        return;
    if (!InForeground()) {
        // Another job has the terminal and its own mode (we were stopped uncatchably).
        modeChanged = 0;
        return;
    }
    if (!rawWanted) {
        RestoreMode(TCSANOW);
        return;
    }
    struct termios raw = savedMode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
        modeChanged = 1;
}

void WriteSignalText()
{
    if (signalTextLength > 0 && ::write(STDOUT_FILENO, signalText, static_cast<size_t>(signalTextLength)) < 0)
        signalTextLength = 0;
}

void OnEndingSignal(int signalNumber)
{
    RestoreMode(TCSAFLUSH);
    WriteSignalText();
    // The signal is blocked while its handler runs: raised again with its default
    // action, it ends the program as soon as the handler returns.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void OnFault(int signalNumber, siginfo_t* info, void*)
{
    RestoreMode(TCSANOW);
    for (size_t i = 0; i < std::size(FaultSignals); ++i) {
        if (FaultSignals[i] == signalNumber)
            ::sigaction(signalNumber, &previousFaultActions[i], nullptr);
    }
    // A real fault happens again on return; one sent by another process does not.
    if (info == nullptr || info->si_code <= 0)
        ::raise(signalNumber);
}

void OnStop(int);

void InstallStopHandler()
{
    struct sigaction action
    {
    };
    action.sa_handler = OnStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl+Z: give the shell a normal terminal while stopped, then stop for real.
void OnStop(int)
{
    const int savedErrno = errno;
    RestoreMode(TCSANOW);
    WriteSignalText();
    struct sigaction stop
    {
    };
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, nullptr);
    // SIGTSTP is blocked while this handler runs: raised now it waits, and stops the
    // program the moment it is unblocked. Unblocking it only on return would find the
    // handler installed again, which would then stop nothing and run forever.
    ::raise(SIGTSTP);
    sigset_t stopSignal;
    sigemptyset(&stopSignal);
    sigaddset(&stopSignal, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &stopSignal, nullptr);
    // Running again after SIGCONT.
    ::pthread_sigmask(SIG_BLOCK, &stopSignal, nullptr);
    InstallStopHandler();
    ApplyWantedMode();
    errno = savedErrno;
}

// SIGCONT: brought to the foreground (fg) the program takes the terminal's mode
// back; sent on in the background (bg) it leaves the terminal alone.
void OnContinue(int)
{
    const int savedErrno = errno;
    ApplyWantedMode();
    errno = savedErrno;
}

// Installs @p handler for @p signalNumber unless the signal was ignored when the program
// started (nohup, or a shell starting a background job without job control). A handler
// that returns lets interrupted calls go on (SA_RESTART): a write to the terminal broken
// off by Ctrl+Z and fg would otherwise leave the output stream failed for good.
void InstallUnlessIgnored(int signalNumber, void (*handler)(int), int flags = 0)
{
    struct sigaction previous
    {
    };
    if (::sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return;
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

void InstallFaultHandlers()
{
    for (size_t i = 0; i < std::size(FaultSignals); ++i) {
        struct sigaction action
        {
        };
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(FaultSignals[i], &action, &previousFaultActions[i]);
    }
}

bool KeyLookDue()
{
    struct timespec now
    {
    };
    // The coarse clock is read without a system call.
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const int64_t nanoseconds = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    if (lastKeyLook != std::numeric_limits<int64_t>::min() && nanoseconds - lastKeyLook < KeyLookIntervalNs)
        return false;
    lastKeyLook = nanoseconds;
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

// Reads standard input up to the end of a line. @return false when the input ended first.
bool ReadUntilLineEnd()
{
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n' || c == '\r')
            return true;
    }
}

} // namespace

// The entries below are weak, so that a test linking the fake console gets the fake
// whatever the link order.

[[gnu::weak]] void PlatConsoleStart()
{
    if (started)
        return;
    started = true;
    inputIsTerminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &savedMode) == 0;
    if (!inputIsTerminal && !::isatty(STDOUT_FILENO))
        return;
    for (const int signalNumber : EndingSignals)
        InstallUnlessIgnored(signalNumber, OnEndingSignal);
    InstallFaultHandlers();
    // Also with only the output on a terminal, so that its colours are reset while stopped.
    InstallUnlessIgnored(SIGTSTP, OnStop, SA_RESTART);
    InstallUnlessIgnored(SIGCONT, OnContinue, SA_RESTART);
    if (!inputIsTerminal)
        return;
    std::atexit(RestoreModeAtExit);
    rawWanted = 1;
    if (InForeground()) {
        ApplyWantedMode();
        ::tcflush(STDIN_FILENO, TCIFLUSH);
    }
}

[[gnu::weak]] void PlatConsoleRestore()
{
    rawWanted = 0;
    RestoreMode(TCSAFLUSH);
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
    if (!KeyLookDue())
        return false;
    // A shell's fg gives a running background job the terminal without any signal:
    // it is noticed here, once per poll.
    if (!modeChanged && rawWanted)
        ApplyWantedMode();
    // Only the foreground job may read the terminal (a read in the background stops it).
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
    if (!inputIsTerminal)
        return ReadUntilLineEnd();
    // Keys already read count; otherwise read in the normal line mode, with echo.
    while (!pendingKeys.empty()) {
        const int key = pendingKeys.front();
        pendingKeys.pop_front();
        if (key == 13)
            return true;
    }
    const sig_atomic_t wanted = rawWanted;
    rawWanted = 0;
    RestoreMode(TCSANOW);
    const bool gotLine = ReadUntilLineEnd();
    rawWanted = wanted;
    ApplyWantedMode();
    return gotLine;
}

[[gnu::weak]] void PlatConsoleShowOnInputTerminal(const std::string& text)
{
    if (!::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO))
        return;
    if (promptFd == -2) {
        // The terminal the keys come from, opened for writing (standard input may be read-only).
        const char* name = ::ttyname(STDIN_FILENO);
        promptFd = name != nullptr ? ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
    }
    const char* data = text.data();
    size_t left = text.size();
    while (promptFd >= 0 && left > 0) {
        const ssize_t n = ::write(promptFd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= static_cast<size_t>(n);
    }
}
