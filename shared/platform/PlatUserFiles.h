#pragma once

// Where the programs keep the files they write. Run from a folder of its own (a build folder),
// a program keeps everything beside itself, as it always did. Installed for everyone, the
// program folder is read-only and shared, so each user's files go to folders of their own:
//
//   - "per-user mode": the program folder holds the marker file "user-files" (an installed
//     package puts it there, so even the administrator keeps their files out of the package's
//     folder), or the program folder exists but the running user may not write into it;
//   - configuration folder: $XDG_CONFIG_HOME/kelda when that variable is an absolute path, else
//     $HOME/.config/kelda: the INI files and the user's own blacklist;
//   - state folder: $XDG_STATE_HOME/kelda (absolute only), else $HOME/.local/state/kelda: the
//     log files written under their default, folder-less names.
//
// Files shipped with the programs (help pages, language files, the sound, the default
// blacklist) are still read from the program folder.

#include <string>

/// Name of the marker file in the program folder that asks for per-user mode.
inline constexpr char PlatUserFilesMarker[] = "user-files";

/**
 * @param programFolder the program folder, with a trailing "/"
 * @return true when the files the program writes belong in the user's own folders
 */
bool PlatUserFilesMode(const std::string& programFolder);

/// @return the user's configuration folder with a trailing "/"; empty when no home is known.
std::string PlatUserConfigFolder();

/// @return the user's state folder (for logs) with a trailing "/"; empty when no home is known.
std::string PlatUserStateFolder();

/// @return the user's data folder ($XDG_DATA_HOME/kelda, else $HOME/.local/share/kelda) with a
/// trailing "/": what the user decided and the programs must keep (the harmless marks); empty
/// when no home is known.
std::string PlatUserDataFolder();

/// @return the user's cache folder (for files that may be lost) with a trailing "/"; empty when no
/// home is known.
std::string PlatUserCacheFolder();
/// @return the value of the environment variable @p name when it is an absolute path, else an empty text.
std::string PlatAbsoluteVariable(const char* name);
/// @return the user's own autostart folder, without a trailing "/"; empty when no home is known.
std::string PlatUserAutostartFolder();

/**
 * Makes sure @p folder exists as a folder this user may write, creating it and its missing
 * parents with mode 0700. Nothing that is there is changed.
 * @return an empty text on success, else a one-line reason ("Read-only file system").
 */
std::string PlatMakeUserFolder(const std::string& folder);
