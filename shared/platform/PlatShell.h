#pragma once

// Hands documents, web addresses and programs to the desktop. Nothing here
// waits for what was started; callers that do not care about the result may
// ignore it.

#include <QString>

/**
 * Opens a local file (absolute path) or a web address with the desktop's
 * default handler for it.
 * @return false when no handler could be started
 */
bool PlatShellOpen(const QString& fileOrUrl);

/**
 * Starts a program without arguments and without waiting for it.
 * @param program        absolute path of the executable
 * @param workingFolder  the folder the program starts in
 * @return false when the program could not be started
 */
bool PlatShellStartProgram(const QString& program, const QString& workingFolder);
