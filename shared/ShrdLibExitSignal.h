#pragma once

// A session logout ends the program with SIGTERM, and Ctrl+C in a terminal with
// SIGINT; both are turned into the program's own exit command, run on the
// event loop's thread. A program that outlives its terminal or session can ask
// for SIGHUP too. The signal handler only writes one byte to a pipe.

#include <functional>

class QObject;

/**
 * Routes SIGTERM and SIGINT to @p onSignal, called from the event loop.
 * @param owner the object whose lifetime the routing shares
 * @param hangupToo route SIGHUP (the terminal or the session went away) as well
 * @return false when the pipe or the handlers could not be set up
 */
bool InstallExitSignalHandler(QObject* owner, std::function<void()> onSignal, bool hangupToo = false);
