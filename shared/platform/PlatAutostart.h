#pragma once

// Starting a program with every desktop session: a desktop entry in an
// autostart folder, which session managers read at log-in. The entry is named
// after a value name and runs one program file without arguments; it also names
// that file as TryExec, so it is passed over once the program has been removed.
//
// The machine-wide folder is the first absolute entry of $XDG_CONFIG_DIRS
// (/etc/xdg when there is none) followed by "/autostart", so only a user with
// the right to write there (normally the administrator) can change it; its
// entries start the program for every user. A program installed for everyone
// uses that folder when it may write there, and otherwise the user's own
// folder, $XDG_CONFIG_HOME/autostart (absolute only) or
// $HOME/.config/autostart, whose entries start it for that user alone
// (PlatAutostartChosenFolder). Callers pass over a folder they may not write
// without telling the user.

#include <string>

enum PlatAutostartResult : int {
    /// The entry was written, or removed, or was not there to remove.
    PlatAutostartDone = 0,
    /// The autostart folder does not exist and cannot be created, or may not be written.
    PlatAutostartNoFolder = 1,
    /// The folder is usable, but the entry could not be written or removed.
    PlatAutostartEntryFailed = 2,
};

/**
 * @return the machine-wide autostart folder, without a trailing "/"
 */
std::string PlatAutostartFolder();

/**
 * @return the user's own autostart folder, without a trailing "/"; empty when no home is known
 */
std::string PlatAutostartUserFolder();

/**
 * @return the machine-wide folder when this process may write it (it is made when missing),
 *         else the user's own folder (or the machine-wide one when no home is known)
 */
std::string PlatAutostartChosenFolder();

/**
 * The file name of the entry for @p valueName: its ASCII letters and digits in
 * lower case, every run of other characters turned into one "-", then ".desktop"
 * ("Fenra pornographic URL blocker" gives "fenra-pornographic-url-blocker.desktop").
 */
std::string PlatAutostartFileName(const std::string& valueName);

/**
 * Creates or replaces the entry @p valueName so that @p programFile starts with
 * each session. The path is quoted in the entry, so blanks, quotes, dollar signs,
 * backslashes and percent signs in it are safe. The entry is written to a new
 * file first and then put in place, so a failed write never leaves half an entry.
 * @param valueName   shown as the entry's name; also gives its file name
 * @param programFile absolute path of the program to start
 * @return PlatAutostartDone, PlatAutostartNoFolder or PlatAutostartEntryFailed
 */
[[nodiscard]] int PlatAutostartSet(const std::string& valueName, const std::string& programFile);

/**
 * Removes the entry @p valueName. An entry that is not there is no error. The
 * folder is created when it is missing, as PlatAutostartSet does.
 * @return PlatAutostartDone, PlatAutostartNoFolder or PlatAutostartEntryFailed
 */
[[nodiscard]] int PlatAutostartRemove(const std::string& valueName);

/// As PlatAutostartSet, in @p folder instead of the machine-wide folder.
[[nodiscard]] int PlatAutostartSetIn(
    const std::string& folder, const std::string& valueName, const std::string& programFile);

/// As PlatAutostartRemove, in @p folder instead of the machine-wide folder.
[[nodiscard]] int PlatAutostartRemoveFrom(const std::string& folder, const std::string& valueName);
