#pragma once

// The mounted filesystems, which stand in for drive letters: each mount point
// is a "drive" whose kind follows from its filesystem type.

#include <string>
#include <vector>

struct PlatMount
{
    std::string mountPoint; ///< absolute path, escapes decoded
    std::string fsType; ///< e.g. "ext4", "nfs4", "fuse.sshfs", "tmpfs"
    std::string device; ///< "major:minor" of the filesystem
    std::string root; ///< the folder of the filesystem mounted there ("/" unless a bind mount)
    bool removable = false; ///< the block device reports removable media
};

/**
 * Reads the mount table of the running process, in the system's order.
 * Mounts stacked on one mount point all appear, the visible one last.
 * @return an empty list when the table cannot be read.
 */
std::vector<PlatMount> PlatListMounts();
