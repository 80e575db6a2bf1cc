/*
 * Carries a signal out of signal context into the Qt event loop: onExitSignal puts one byte into a
 * process-wide pipe, and a notifier on the read end drains it and runs the callback.
 */
#include "shared/ShrdLibExitSignal.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = { -1, -1 };

extern "C" void onExitSignal(int signalNumber)
{
    // Only async-signal-safe calls here.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool InstallExitSignalHandler(QObject* owner, std::function<void()> onSignal, bool hangupToo)
{
    // Non-blocking at both ends, so a full pipe cannot stall the signal handler and the draining
    // read returns once the pipe is empty.
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return false;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [handler = std::move(onSignal)] {
        char buffer[16];
        // Signals waiting together become one call: after three, three bytes are drained and the
        // callback runs once.
        while (::read(g_signalPipe[0], buffer, sizeof(buffer)) > 0) { }
        handler();
    });

    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0
        && (!hangupToo || ::sigaction(SIGHUP, &action, nullptr) == 0);
}
