#pragma once

// The start-up of the picture scanner, from the log list to the moment the
// event loop may run (an immediate scan named on the command line included).

#include <string>
#include <vector>

class QObject;

/**
 * Runs the start-up sequence.
 * @param arguments the command-line arguments without the program name
 * @return false when the program is to end instead of running its event loop
 *         (help requested, or the end asked for during the start-up scan)
 */
bool StartScanner(const std::vector<std::string>& arguments);

/// Deletes every window the start-up created.
void DestroyScannerWindows();

/// Whether the program was asked to end (before its event loop ran, the request cannot reach it).
bool EndRequested();

/// Records (or, for a new run, forgets) that the program was asked to end.
void SetEndRequested(bool requested);

/**
 * Makes SIGTERM (a logout) and SIGINT (Ctrl+C) end the program as its Exit
 * command does, also while the start-up still runs.
 * @param owner the object whose lifetime the routing shares (the application)
 */
bool RouteExitSignalsToEndProgram(QObject* owner);
