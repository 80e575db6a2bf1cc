#pragma once

// File services the shared units build on: whole-file reads, crash-safe file
// replacement, folder reading for the recursive listing, and the delete and
// rename of a found file. Paths are 8-bit texts passed to the system unchanged.

#include <cstdint>
#include <string>

/**
 * @return true when @p path names an existing file that is not a folder
 *         (a symbolic link counts by what it points to).
 */
bool PlatFileExists(const std::string& path);

/// @return true when @p path names an existing folder (a symbolic link counts by what it points to).
bool PlatFolderExists(const std::string& path);

/**
 * @return the size in bytes of the file @p path; -1 when no such file exists,
 *         -2 when it exists but cannot be opened for reading.
 */
int64_t PlatFileSize(const std::string& path);

/**
 * Opens @p path for reading without ever waiting: a named pipe, device or
 * socket put in a file's place (which could hold a reader forever) is refused
 * like a file that cannot be read. The descriptor is not inherited by programs
 * started later.
 * @return an open descriptor of a regular file (the caller closes it), or -1.
 */
int PlatOpenRegularFile(const std::string& path);

/**
 * @return true when @p path names a named pipe, device or socket (a symbolic
 *         link counts by what it points to): something in a file's place that
 *         cannot be read as one.
 */
bool PlatSpecialFile(const std::string& path);

/**
 * Reads the whole file into @p content.
 * @return false when the file is missing, is a folder, is not a regular file
 *         or cannot be read; @p content is then empty.
 */
bool PlatReadFile(const std::string& path, std::string& content);

/**
 * Replaces the content of @p path with @p content so that a crash or a full
 * disk never leaves a half-written file: the text goes to a new file in the
 * same folder, reaches the disk, and is then renamed over the old one. A present
 * file keeps its permission bits; a symbolic link is followed to its target.
 * @param error receives a one-line reason on failure.
 * @return false when the file could not be written; the old file is unchanged.
 */
bool PlatReplaceFile(const std::string& path, const std::string& content, std::string* error = nullptr);

/**
 * Makes the file and the folder entry that names it reach the disk.
 * @return false when the file does not exist or the system reports a failure.
 */
bool PlatSyncFile(const std::string& path);

/**
 * Removes the folder entry @p path; a symbolic link is removed, not its target.
 * @return false when it is missing, a folder, or cannot be removed.
 */
bool PlatDeleteFile(const std::string& path);

/**
 * Gives the file @p from the name @p to, never replacing an existing @p to.
 * @return false when @p to exists, @p from is missing, or the system refused.
 */
bool PlatRenameNoReplace(const std::string& from, const std::string& to);

/**
 * Why a log file at @p path could not be written now, without changing anything.
 * @return an empty text when it can be written (or created), else a one-line reason.
 */
std::string PlatLogFileProblem(const std::string& path);

/**
 * Writes @p text to the log file @p path: at its end, or emptied first when @p overwrite.
 * A symbolic link under that name is followed only when it belongs to the user running
 * the program; one planted by another user (in a shared folder) could point at any file.
 * @param error receives a one-line reason on failure.
 */
bool PlatWriteLogFile(const std::string& path, const std::string& text, bool overwrite, std::string* error);

// ---- Folder reading ---------------------------------------------------------

/// What the recursive listing needs to know of one folder entry.
enum class PlatEntryKind {
    File, ///< a regular file, or a symbolic link to one
    Folder, ///< a real folder (a symbolic link to a folder is never one)
    Skip, ///< anything else: link to a folder, broken link, device, pipe, socket
};

struct PlatFolder;

/**
 * Opens a folder for reading its entries. Opening never follows a symbolic link
 * in the last component when @p parent is given (entries are read relative to it).
 * @param parent an open folder that @p name is relative to, or nullptr for a path.
 * @param device receives the folder's filesystem device number when not null.
 * @return nullptr when the folder is missing or cannot be read.
 */
PlatFolder* PlatOpenFolder(PlatFolder* parent, const std::string& name, uint64_t* device = nullptr);

/**
 * Reads the next entry other than "." and "..".
 * @param name receives the entry's name (no folder part).
 * @return false at the end of the folder or on a read error.
 */
bool PlatNextEntry(PlatFolder* folder, std::string& name, PlatEntryKind& kind);

void PlatCloseFolder(PlatFolder* folder);
