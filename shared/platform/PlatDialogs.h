#pragma once

// Modal message boxes and file pickers of the windowed programs. Every box is
// modal to the whole program and returns only when the user has answered it.
// Texts arrive already decoded; line breaks may be written as CR LF.

#include <QString>

enum PlatMessageKind : int {
    PlatMessageInformation = 0,
    PlatMessageWarning = 1,
    PlatMessageError = 2,
};

enum PlatAnswer : int {
    PlatAnswerOk = 1,
    PlatAnswerYes = 6,
    PlatAnswerNo = 7,
};

/**
 * Shows a message box with one OK button.
 * @param kind     decides the icon (information, warning, error)
 * @param caption  the box's title
 * @param text     the message; CR LF pairs are shown as line breaks
 * @return PlatAnswerOk once the box has been closed
 */
int PlatMessageBox(PlatMessageKind kind, const QString& caption, const QString& text);

/**
 * Shows a message box with one OK button and returns at once. The box blocks no
 * other window: closing its owner (the active window) still works, and ends the box.
 * For messages that ask nothing and after which nothing waits, such as an about box.
 */
void PlatShowMessage(PlatMessageKind kind, const QString& caption, const QString& text);

/**
 * Shows a warning box with a Yes and a No button, No being the safe default.
 * @return PlatAnswerYes or PlatAnswerNo (closing the box counts as No)
 */
int PlatAskYesNo(const QString& caption, const QString& text);

/// Whether a file picker accepts only files that exist.
enum PlatFilePick : int {
    PlatPickExistingFile = 0, ///< a file to read: it must exist
    PlatPickAnyFile = 1, ///< a file to write, such as a log: a new name may be typed
};

/**
 * Lets the user pick one file.
 * @param filter      a Qt name filter, e.g. "Fenra language file (*.fnd)"
 * @param defaultExt  suffix added to a typed name without one, without the dot
 * @param fileName    receives the chosen file's absolute path; untouched on cancel
 * @param pick        whether the file must exist already
 * @return true when a file was confirmed
 */
bool PlatOpenFileDialog(const QString& caption,
    const QString& filter,
    const QString& defaultExt,
    QString* fileName,
    PlatFilePick pick = PlatPickExistingFile);

/**
 * Lets the user pick one existing folder.
 * @param folder receives the chosen folder's absolute path; untouched on cancel
 * @return true when a folder was confirmed
 */
bool PlatBrowseForFolder(const QString& caption, QString* folder);
