/*
 * Checks where configuration and log files are placed. With a writable program folder everything
 * stays beside the program; after MarkInstalled the files move to the user's configuration and
 * state folders. The path functions only work out names, and PrepareUserFolderOf then makes the
 * folder a path needs, returning an empty string or a message for the user. Each test has its own
 * UserFilesSandbox standing in for the program folder and the home folder.
 */
#include "shared/ShrdLibUserFiles.h"
#include "shared/tests/userfilestest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace fs = std::filesystem;

namespace {

class UserFilesTest : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs on a sandbox that was
    // not set up.
    void SetUp() override { ASSERT_TRUE(m_box.Valid()); }
    std::string config(const char* name) const { return (m_box.Config() / name).string(); }
    std::string state(const char* name) const { return (m_box.State() / name).string(); }
    UserFilesSandbox m_box;
};

} // namespace

TEST_F(UserFilesTest, WritableProgramFolderKeepsEveryFileWhereItWas)
{
    const std::string program = m_box.Program();
    EXPECT_EQ(ConfigFilePath(program, "keldaw32.ini"), program + "keldaw32.ini");
    EXPECT_EQ(ConfigFileToRead(program, "blacklst.txt"), program + "blacklst.txt");
    // Log names are used as typed: a bare name lies in the current directory.
    for (const char* name : { "keldaw32.log", "logs/fenraw32.log", "/var/tmp/keldaw32c.log", "" })
        EXPECT_EQ(LogFilePath(program, name), name);
    // An empty result means there is nothing to tell the user, and the next checks show that no
    // user folder was made on the way.
    EXPECT_EQ(PrepareUserFolderOf(program + "keldaw32.ini"), "");
    EXPECT_FALSE(fs::exists(m_box.Home() / ".config"));
    EXPECT_FALSE(fs::exists(m_box.Home() / ".local"));
}

TEST_F(UserFilesTest, InstalledProgramKeepsItsFilesInTheUsersFolders)
{
    m_box.MarkInstalled();
    const std::string program = m_box.Program();
    EXPECT_EQ(ConfigFilePath(program, "keldaw32.ini"), config("keldaw32.ini"));
    EXPECT_EQ(ConfigFilePath(program, "fenraw32.ini"), config("fenraw32.ini"));
    EXPECT_EQ(LogFilePath(program, "keldaw32.log"), state("keldaw32.log"));
    EXPECT_EQ(LogFilePath(program, "keldaw32c.log"), state("keldaw32c.log"));
    // A log the user named with a folder is theirs to place.
    EXPECT_EQ(LogFilePath(program, "/var/tmp/fenraw32.log"), "/var/tmp/fenraw32.log");
    EXPECT_EQ(LogFilePath(program, "logs/fenraw32.log"), "logs/fenraw32.log");
    // An empty name stays empty instead of turning into the path of the state folder.
    EXPECT_EQ(LogFilePath(program, ""), "");
}

TEST_F(UserFilesTest, UsersOwnCopyIsReadOnceItExists)
{
    m_box.MarkInstalled();
    const std::string program = m_box.Program();
    // Reading falls back to the program's copy until the user has one, while ConfigFilePath names
    // the user's folder from the start.
    EXPECT_EQ(ConfigFileToRead(program, "blacklst.txt"), program + "blacklst.txt");
    UserFilesSandbox::WriteFile(m_box.Config() / "blacklst.txt", "//example.org/\r\n");
    EXPECT_EQ(ConfigFileToRead(program, "blacklst.txt"), config("blacklst.txt"));
}

TEST_F(UserFilesTest, UsersFoldersAreMadeForTheUserAlone)
{
    m_box.MarkInstalled();
    EXPECT_EQ(PrepareUserFolderOf(ConfigFilePath(m_box.Program(), "fenraw32.ini")), "");
    EXPECT_EQ(PrepareUserFolderOf(LogFilePath(m_box.Program(), "fenraw32.log")), "");
    EXPECT_EQ(UserFilesSandbox::Mode(m_box.Config()), 0700);
    EXPECT_EQ(UserFilesSandbox::Mode(m_box.State()), 0700);
    // A log placed by the user elsewhere needs no folder of ours.
    EXPECT_EQ(PrepareUserFolderOf((m_box.Root() / "elsewhere" / "x.log").string()), "");
    EXPECT_FALSE(fs::exists(m_box.Root() / "elsewhere"));
}

TEST_F(UserFilesTest, FolderThatCannotBeMadeIsToldOnceWithItsNameAndReason)
{
    m_box.MarkInstalled();
    m_box.BreakHome();
    const std::string ini = ConfigFilePath(m_box.Program(), "keldaw32.ini");
    const std::string folder = m_box.Config().string();
    // The reason is ENOTDIR because a plain file now stands in place of the home folder, as the
    // last check of this test shows.
    EXPECT_EQ(PrepareUserFolderOf(ini),
        "Unable to use the folder " + folder + ": " + std::strerror(ENOTDIR)
            + ". The program goes on with its defaults; what it would keep there is not saved.");
    // The same folder is reported only once, so an empty result does not prove that the folder
    // exists.
    EXPECT_EQ(PrepareUserFolderOf(ini), "");
    // The other folder has its own first time.
    EXPECT_NE(PrepareUserFolderOf(LogFilePath(m_box.Program(), "keldaw32.log")), "");
    // The file in the way must be left as it was, not replaced by a folder.
    EXPECT_EQ(UserFilesSandbox::ReadFile(m_box.Home()), "not a folder");
}
