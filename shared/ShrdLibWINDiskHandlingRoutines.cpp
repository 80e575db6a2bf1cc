/*
 * Lists the mounted filesystems as drives and sorts each into a drive kind by its filesystem type.
 * Both public lookups start from VisibleMounts, which reads the mount list anew at each call,
 * while PresentDrives keeps its content until the next UpdatePresentDrives.
 */
#include "shared/ShrdLibWINDiskHandlingRoutines.h"

#include "shared/platform/PlatDrives.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

std::vector<std::string> PresentDrives;

namespace {

constexpr std::string_view DiskFilesystems[] = {
    "ext2",
    "ext3",
    "ext4",
    "xfs",
    "btrfs",
    "f2fs",
    "jfs",
    "reiserfs",
    "reiser4",
    "vfat",
    "msdos",
    "exfat",
    "ntfs",
    "ntfs3",
    "fuseblk",
    "hfs",
    "hfsplus",
    "apfs",
    "zfs",
    "bcachefs",
    "nilfs2",
    "ufs",
    "minix",
};

constexpr std::string_view NetworkFilesystems[] = {
    "nfs",
    "nfs4",
    "cifs",
    "smb3",
    "smbfs",
    "ncpfs",
    "afs",
    "9p",
    "virtiofs",
    "ceph",
    "glusterfs",
    "lustre",
    "davfs",
    "fuse.sshfs",
    "fuse.rclone",
    "fuse.s3fs",
    "fuse.glusterfs",
    "fuse.davfs2",
    "fuse.cephfs",
};

// Matches the whole name, so a fuse type missing from the tables ends as DriveUnknown.
template <size_t N> bool IsOneOf(const std::string& value, const std::string_view (&table)[N])
{
    return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

// The mount visible at each mount point: later mounts hide earlier ones there.
std::map<std::string, PlatMount> VisibleMounts()
{
    std::map<std::string, PlatMount> visible;
    // Relies on the list giving mounts in the order they were made; the assignment replaces an
    // earlier entry.
    for (const PlatMount& mount : PlatListMounts())
        visible[mount.mountPoint] = mount;
    return visible;
}

} // namespace

uint8_t DriveKindOfFilesystem(const std::string& fsType, bool removable)
{
    // The removable flag matters only for this group; a network or optical type ignores it.
    if (IsOneOf(fsType, DiskFilesystems))
        return removable ? DriveRemovable : DriveFixed;
    if (IsOneOf(fsType, NetworkFilesystems))
        return DriveRemote;
    if (fsType == "iso9660" || fsType == "udf")
        return DriveCdRom;
    if (fsType == "tmpfs" || fsType == "ramfs")
        return DriveRamDisk;
    return DriveUnknown;
}

void UpdatePresentDrives()
{
    PresentDrives.clear();
    // A filesystem (or the same folder of it) mounted twice would be scanned twice.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& [mountPoint, mount] : VisibleMounts()) {
        // The map is sorted by mount point, so of one device and root mounted at "/data" and
        // "/srv/data" the entry "/data" stays.
        if (seen.insert({ mount.device, mount.root }).second)
            PresentDrives.push_back(mountPoint);
    }
}

uint8_t GetDriveKind(const std::string& root)
{
    const auto visible = VisibleMounts();
    // The root must equal a mount point exactly; a folder below one gives DriveNoRootDir.
    const auto found = visible.find(root);
    if (found == visible.end())
        return DriveNoRootDir;
    return DriveKindOfFilesystem(found->second.fsType, found->second.removable);
}
