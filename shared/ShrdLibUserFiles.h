#pragma once

// Where a program reads and writes its own files: its configuration file, its
// log files and (the URL blocker) the user's blacklist. In a folder of its own
// (a build folder) everything stays beside the program, exactly as always; an
// installed program, or one whose folder the user may not write, keeps them in
// the user's own folders (see PlatUserFiles.h). Each folder is made when it is
// first needed; one that cannot be made is reported once per run, and the
// program goes on with its defaults.

#include <initializer_list>
#include <string>

/**
 * @return the configuration file @p name: @p programFolder + @p name, or in
 *         per-user mode the user's configuration folder + @p name
 */
std::string ConfigFilePath(const std::string& programFolder, const std::string& name);

/**
 * A file the program ships and the user may replace with their own copy (the
 * blacklist): in per-user mode the user's copy when it exists, else the one in
 * @p programFolder; otherwise always the one in @p programFolder.
 */
std::string ConfigFileToRead(const std::string& programFolder, const std::string& name);

/**
 * A log file name as the user gave it. In per-user mode a name without a folder
 * (the default names among them) lies in the user's state folder; any other name
 * is used as given.
 */
std::string LogFilePath(const std::string& programFolder, const std::string& name);

/**
 * Makes sure the folder of @p path exists when it is one of the user's own
 * folders (a file of the program folder, or anywhere else, needs nothing).
 * @return the message for the user when that folder cannot be made or written,
 *         the first time it fails in this run; an empty text otherwise.
 */
std::string PrepareUserFolderOf(const std::string& path);

/// PrepareUserFolderOf for each of @p paths: their messages, one per line; empty when none.
std::string PrepareUserFoldersOf(std::initializer_list<std::string> paths);

/// @return the message for a folder that cannot be used, naming it and the reason.
std::string UserFolderMessage(const std::string& folder, const std::string& reason);
