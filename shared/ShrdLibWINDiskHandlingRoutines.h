#pragma once

// Which "drives" exist and of which kind each is. Mounted filesystems stand in
// for drive letters: a drive is named by its mount point ("/", "/home", ...).

#include <cstdint>
#include <string>
#include <vector>

/// Kinds of drive, as the scanners choose them: 3 for "*", 4 for "+".
enum DriveKind : uint8_t {
    DriveUnknown = 0, ///< pseudo and special filesystems (proc, sysfs, overlay, ...)
    DriveNoRootDir = 1, ///< no filesystem is mounted there
    DriveRemovable = 2, ///< a disk filesystem on removable media
    DriveFixed = 3, ///< a disk filesystem on a fixed disk
    DriveRemote = 4, ///< a network filesystem (NFS, SMB, SSHFS, ...)
    DriveCdRom = 5, ///< an optical-disc filesystem
    DriveRamDisk = 6, ///< a filesystem in memory (tmpfs, ramfs)
};

/// The mount points in use, sorted by path; one entry per mount point, and a
/// filesystem mounted at several places appears once, at its first place.
extern std::vector<std::string> PresentDrives;

/// Fills PresentDrives from the current mount table.
void UpdatePresentDrives();

/// @return the kind of the filesystem mounted at @p root (a mount point),
///         DriveNoRootDir when none is mounted there.
uint8_t GetDriveKind(const std::string& root);

/// @return the kind of a filesystem of type @p fsType.
uint8_t DriveKindOfFilesystem(const std::string& fsType, bool removable);
