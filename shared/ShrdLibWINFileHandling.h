#pragma once

// The recursive file listing of the scanners and the actions on a found file.
// "/" separates folders. Symbolic links to folders are never followed, so a
// listing cannot loop or leave the tree; a link to a file is listed under the
// link's own path.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// Full paths of the files found, in the order found.
extern std::vector<std::string> FoundFiles;

/// True when the last listing ran to its end, false when it was stopped.
extern bool ListingComplete;

/// Set by a user interface to stop a running listing; ListFiles only reads it.
extern bool StopRequested;

/// Paths the listing left out because they are longer than the system takes (4,095
/// bytes): files, and folders (ending in "/") in which no file name would fit.
/// Emptied with FoundFiles when a new listing starts.
extern std::vector<std::string> ListingSkipped;

/// Called between two folder entries so that a user interface can handle its
/// pending events (and set StopRequested). Empty by default: nothing is called.
extern std::function<void()> ListingProcessEvents;

/**
 * Lists every file under @p path, depth first, into FoundFiles. A path naming
 * a file lists just that file. A folder that cannot be read contributes nothing.
 * Once StopRequested is set, each folder still handles its first entry, then
 * the listing ends.
 * @param continuing false starts a new FoundFiles, true adds to it.
 * @param stayOnFilesystem true never enters a folder of another mounted
 *        filesystem (used when whole filesystems are listed one by one).
 * @return true when the listing was stopped by StopRequested.
 */
bool ListFiles(const std::string& path, bool continuing, bool stayOnFilesystem = false);

/**
 * Lists every present drive of kind @p kind from its mount point, in the order
 * of PresentDrives (after UpdatePresentDrives), each on its own filesystem only.
 * A new FoundFiles is started unless ListingComplete is already true.
 * @return true as soon as one listing was stopped.
 */
bool ListDrivesOfKind(uint8_t kind);

/// Removes the file (a symbolic link, not its target). @return true when it is gone.
[[nodiscard]] bool DeleteFoundFile(const std::string& path);

/**
 * Gives the file the name of @p path with its last character replaced by "_"
 * (photo.jpg becomes photo.jp_). An existing file of that name is never replaced.
 * @return false, changing nothing, for an empty path, a folder, a missing file
 *         or a new name that is taken.
 */
[[nodiscard]] bool RenameFoundFile(const std::string& path);
