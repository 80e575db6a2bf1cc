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

/// How PlatShellShowFile reached the user.
enum PlatShowFileResult {
    PlatShowFileSelected = 0, ///< a file manager shows the file's folder with the file selected
    PlatShowFileFolderOpened = 1, ///< no file manager takes that request: the folder was opened
    PlatShowFileNothing = 2, ///< nothing could open the folder
};

/**
 * Shows the file @p path in its folder: asks the session's file manager to show it selected
 * (org.freedesktop.FileManager1.ShowItems on the session bus), else opens the folder
 * with the desktop's default handler.
 * @return one of PlatShowFileResult
 */
int PlatShellShowFile(const QString& path);
