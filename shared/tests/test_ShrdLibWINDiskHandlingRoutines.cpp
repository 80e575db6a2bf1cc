/*
 * Checks how Linux mounts become drives: filesystem types map to drive kinds, the mount table
 * becomes the sorted list PresentDrives, and the drives of one kind are listed into FoundFiles.
 * PlatFakeSetMounts supplies the mounts and has to run before the call that uses them.
 * PresentDrives, FoundFiles and ListingComplete are shared state, so tests set what they depend
 * on. The last test feeds text to the parser for the kernel's mount list.
 */
#include "shared/ShrdLibWINDiskHandlingRoutines.h"
#include "shared/ShrdLibWINFileHandling.h"

#include "shared/platform/fake/PlatDrivesFake.h"
#include "shared/platform/linux/PlatDrivesLinux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct KindCase
{
    const char* fsType;
    // Not decisive alone: vfat with this flag is a removable drive, but iso9660 with it is still a
    // CD-ROM.
    bool removable;
    uint8_t kind;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.fsType;
}

class DriveKinds : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(DriveKinds, FollowFilesystemType)
{
    EXPECT_EQ(DriveKindOfFilesystem(GetParam().fsType, GetParam().removable), GetParam().kind);
}

// The word fuse settles nothing: fuseblk is fixed, fuse.sshfs remote and fuse.portal unknown. The
// cases keep gtest's numbered names, since a type with a dot is not a valid test name.
INSTANTIATE_TEST_SUITE_P(Cases,
    DriveKinds,
    ::testing::Values(KindCase { "ext4", false, DriveFixed },
        KindCase { "btrfs", false, DriveFixed },
        KindCase { "vfat", true, DriveRemovable },
        KindCase { "fuseblk", false, DriveFixed },
        KindCase { "nfs4", false, DriveRemote },
        KindCase { "cifs", false, DriveRemote },
        KindCase { "fuse.sshfs", false, DriveRemote },
        KindCase { "iso9660", true, DriveCdRom },
        KindCase { "tmpfs", false, DriveRamDisk },
        KindCase { "proc", false, DriveUnknown },
        KindCase { "sysfs", false, DriveUnknown },
        KindCase { "cgroup2", false, DriveUnknown },
        KindCase { "devtmpfs", false, DriveUnknown },
        KindCase { "overlay", false, DriveUnknown },
        KindCase { "squashfs", false, DriveUnknown },
        KindCase { "fuse.portal", false, DriveUnknown }));

PlatMount Mount(const char* point, const char* type, const char* device, const char* root = "/")
{
    return PlatMount { point, type, device, root, false };
}

TEST(DriveTable, PresentDrivesAreSortedVisibleAndUnique)
{
    // Seven mounts give five drives: /srv/home-again has the device 8:2 already seen at /home, and
    // the two mounts on /media/cd count once, with the later one deciding the kind.
    PlatFakeSetMounts({
        Mount("/", "ext4", "8:1"),
        Mount("/proc", "proc", "0:20"),
        Mount("/mnt/share", "nfs4", "0:50"),
        Mount("/home", "ext4", "8:2"),
        Mount("/srv/home-again", "ext4", "8:2"), // the same filesystem bound a second time
        Mount("/media/cd", "ext4", "8:3"),
        Mount("/media/cd", "iso9660", "11:0"), // mounted over the first
    });
    UpdatePresentDrives();
    EXPECT_EQ(PresentDrives, (std::vector<std::string> { "/", "/home", "/media/cd", "/mnt/share", "/proc" }));
    EXPECT_EQ(GetDriveKind("/media/cd"), DriveCdRom);
    EXPECT_EQ(GetDriveKind("/mnt/share"), DriveRemote);
    EXPECT_EQ(GetDriveKind("/proc"), DriveUnknown);
    // A path that is no drive has its own answer, distinct from DriveUnknown for a drive of
    // unclear type.
    EXPECT_EQ(GetDriveKind("/nowhere"), DriveNoRootDir);
}

TEST(DriveTable, ListingDrivesOfOneKindJoinsTheirFiles)
{
    std::string pattern = (fs::temp_directory_path() / "drives_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string top = pattern;
    for (const char* name : { "a/1.bmp", "b/2.bmp", "c/3.bmp" }) {
        fs::create_directories((fs::path(top) / name).parent_path());
        std::ofstream(fs::path(top) / name) << "x";
    }
    // Given with b before a, so the expected order must come from sorting. The nfs mount is remote
    // and its file has to stay out.
    PlatFakeSetMounts({
        Mount((top + "/b").c_str(), "ext4", "8:2"),
        Mount((top + "/a").c_str(), "xfs", "8:1"),
        Mount((top + "/c").c_str(), "nfs", "0:40"),
    });
    // The old entry must go when the first drive is listed, yet the second drive must add to the
    // list and not replace it.
    FoundFiles = { "stale" };
    ListingComplete = false;
    // UpdatePresentDrives is not called here, so this call has to take up the new mounts itself.
    // False is no failure: the files of both drives are listed.
    EXPECT_FALSE(ListDrivesOfKind(DriveFixed));
    EXPECT_EQ(FoundFiles, (std::vector<std::string> { top + "/a/1.bmp", top + "/b/2.bmp" }));
    EXPECT_TRUE(ListingComplete);

    ListingComplete = false;
    EXPECT_FALSE(ListDrivesOfKind(DriveRamDisk));
    EXPECT_EQ(FoundFiles.size(), 2u); // no drive of that kind: nothing listed, the list is untouched
    EXPECT_FALSE(ListingComplete);
    fs::remove_all(top);
}

TEST(MountInfo, ParsesFieldsEscapesAndOptionalFields)
{
    // The number of optional fields varies, here one, two or none, so the type has to be found
    // after the lone dash. Octal escapes stand for characters, \040 for a space and \134 for a
    // backslash. The garbage line and the relative mount point are dropped, leaving three of five
    // lines, and the last line counts without a line end.
    const std::string text = "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
                             "40 27 0:50 /export /mnt/my\\040share rw master:3 propagate_from:2 - nfs4 srv:/ rw\n"
                             "garbage line\n"
                             "41 27 0:51 / relative rw - tmpfs tmpfs rw\n"
                             "42 27 0:52 / /mnt/back\\134slash rw - fuse.sshfs u@h: rw";
    const std::vector<PlatMount> mounts = PlatParseMountInfo(text);
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_EQ(mounts[0].fsType, "ext4");
    // The device is the number pair from the third field, not the name /dev/vda after the type.
    EXPECT_EQ(mounts[0].device, "254:0");
    EXPECT_EQ(mounts[1].mountPoint, "/mnt/my share");
    EXPECT_EQ(mounts[1].root, "/export");
    EXPECT_EQ(mounts[1].fsType, "nfs4");
    EXPECT_EQ(mounts[2].mountPoint, "/mnt/back\\slash");
    EXPECT_EQ(mounts[2].fsType, "fuse.sshfs");
}

} // namespace
