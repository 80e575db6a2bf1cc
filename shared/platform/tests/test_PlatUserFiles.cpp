/*
 * Checks whether the programs keep their files beside themselves or in the user's folders, where
 * those folders are, how they are made and where autostart entries go. Each test builds its own
 * UserFilesSandbox and expects paths below that sandbox's root or home. The environment steers the
 * folder functions, so a test sets its variable after the sandbox exists and before it asks for a
 * folder.
 */
#include "shared/platform/PlatAutostart.h"
#include "shared/platform/PlatUserFiles.h"
#include "shared/tests/userfilestest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace fs = std::filesystem;

namespace {

class PlatUserFilesTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
    // sandbox that could not be set up.
    void SetUp() override { ASSERT_TRUE(m_box.Valid()); }
    UserFilesSandbox m_box;
};

} // namespace

TEST_F(PlatUserFilesTest, WritableProgramFolderWithoutMarkerKeepsFilesBesideThePrograms)
{
    EXPECT_FALSE(PlatUserFilesMode(m_box.Program()));
    // Without a program folder that is there nothing changes either.
    EXPECT_FALSE(PlatUserFilesMode(""));
    EXPECT_FALSE(PlatUserFilesMode((m_box.Root() / "gone").string() + "/"));
    // A path that exists but is a plain file counts like a missing one, even with the slash at its
    // end.
    UserFilesSandbox::WriteFile(m_box.Root() / "plain", "");
    EXPECT_FALSE(PlatUserFilesMode((m_box.Root() / "plain").string() + "/"));
}

TEST_F(PlatUserFilesTest, MarkerAsksForTheUsersFoldersEvenWhenTheFolderIsWritable)
{
    m_box.MarkInstalled();
    EXPECT_TRUE(PlatUserFilesMode(m_box.Program()));
}

TEST_F(PlatUserFilesTest, ProgramFolderTheUserMayNotWriteAsksForTheUsersFolders)
{
    fs::permissions(m_box.Program(),
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    const std::string program = m_box.Program();
    // Root may write whatever the mode bits say, so the question is asked as another user. An
    // empty result is ruled out first, so that only a real answer is compared with 1.
    const std::optional<int> perUser = RunAsOtherUser([&program] { return PlatUserFilesMode(program) ? 1 : 0; });
    ASSERT_TRUE(perUser.has_value());
    EXPECT_EQ(*perUser, 1);
}

// One setting of the environment and the three folders it must lead to. With a null Variable
// nothing is set and Value is not looked at.
struct FolderCase
{
    const char* Name;
    const char* Variable; // set to Value (relative to the sandbox root when it starts with '/'), or null
    const char* Value;
    const char* Config; // expected folders, relative to the sandbox root
    const char* State;
    const char* Autostart;
};

class PlatUserFoldersTest : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P(PlatUserFoldersTest, VariablesAreUsedOnlyWhenAbsolute)
{
    UserFilesSandbox box;
    ASSERT_TRUE(box.Valid());
    const FolderCase& c = GetParam();
    if (c.Variable != nullptr) {
        // For configHome, "/cfg/" becomes the root plus "/cfg/", and the expected folder has a
        // single slash before "kelda/". For relativeConfigHome, "cfg" is passed as it is, and the
        // folders below home are expected as if it were not set.
        const std::string value = c.Value[0] == '/' ? box.Root().string() + c.Value : std::string(c.Value);
        ::setenv(c.Variable, value.c_str(), 1);
    }
    const std::string root = box.Root().string();
    EXPECT_EQ(PlatUserConfigFolder(), root + c.Config);
    EXPECT_EQ(PlatUserStateFolder(), root + c.State);
    // Unlike the config and state folders, this one is expected without a slash at its end.
    EXPECT_EQ(PlatUserAutostartFolder(), root + c.Autostart);
    // Both functions must name the same folder, or entries would be written in one place and
    // looked for in another.
    EXPECT_EQ(PlatAutostartUserFolder(), root + c.Autostart);
}

INSTANTIATE_TEST_SUITE_P(Variables,
    PlatUserFoldersTest,
    ::testing::Values(FolderCase { "homeOnly",
                          nullptr,
                          nullptr,
                          "/home/.config/kelda/",
                          "/home/.local/state/kelda/",
                          "/home/.config/autostart" },
        FolderCase {
            "configHome", "XDG_CONFIG_HOME", "/cfg/", "/cfg/kelda/", "/home/.local/state/kelda/", "/cfg/autostart" },
        FolderCase { "relativeConfigHome",
            "XDG_CONFIG_HOME",
            "cfg",
            "/home/.config/kelda/",
            "/home/.local/state/kelda/",
            "/home/.config/autostart" },
        FolderCase {
            "stateHome", "XDG_STATE_HOME", "/st", "/home/.config/kelda/", "/st/kelda/", "/home/.config/autostart" },
        FolderCase { "relativeStateHome",
            "XDG_STATE_HOME",
            "st",
            "/home/.config/kelda/",
            "/home/.local/state/kelda/",
            "/home/.config/autostart" }),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.Name); });

TEST_F(PlatUserFilesTest, FolderIsMadeWithItsParentsForTheUserAlone)
{
    const fs::path folder = m_box.Home() / ".local" / "state" / "kelda";
    // An empty text means success. The folder is asked for with a slash at its end here and
    // without one below; both forms must work.
    EXPECT_EQ(PlatMakeUserFolder(folder.string() + "/"), "");
    EXPECT_EQ(UserFilesSandbox::Mode(folder), 0700);
    EXPECT_EQ(UserFilesSandbox::Mode(m_box.Home() / ".local"), 0700);
    // A folder that is there is used as it is.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    UserFilesSandbox::WriteFile(folder / "fenraw32.log", "kept");
    EXPECT_EQ(PlatMakeUserFolder(folder.string()), "");
    // Still 0750 and not 0700: the mode is set only on folders the call makes itself.
    EXPECT_EQ(UserFilesSandbox::Mode(folder), 0750);
    EXPECT_EQ(UserFilesSandbox::ReadFile(folder / "fenraw32.log"), "kept");
}

TEST_F(PlatUserFilesTest, FolderThatCannotBeMadeGivesTheReason)
{
    m_box.BreakHome();
    // Home is a plain file now, as the ReadFile below shows, so nothing can be made under it and
    // the system's ENOTDIR text is handed back.
    EXPECT_EQ(PlatMakeUserFolder((m_box.Home() / ".config" / "kelda").string()), std::strerror(ENOTDIR));
    // A file where the folder belongs is not replaced.
    EXPECT_EQ(PlatMakeUserFolder(m_box.Home().string()), std::strerror(ENOTDIR));
    EXPECT_EQ(UserFilesSandbox::ReadFile(m_box.Home()), "not a folder");
    // An empty path must fail too; only the presence of a reason is checked, not its wording.
    EXPECT_NE(PlatMakeUserFolder(""), "");
}

TEST_F(PlatUserFilesTest, AutostartGoesMachineWideWhenThatFolderMayBeWritten)
{
    EXPECT_EQ(PlatAutostartChosenFolder(), (m_box.Root() / "xdg" / "autostart").string());
    // Asking for the folder also makes it, which is how the function finds out that it may be
    // written.
    EXPECT_TRUE(fs::is_directory(m_box.Root() / "xdg" / "autostart"));
}

TEST_F(PlatUserFilesTest, AutostartGoesToTheUsersOwnFolderOtherwise)
{
    // Not even root can make a folder below a plain file.
    UserFilesSandbox::WriteFile(m_box.Root() / "plain", "");
    ::setenv("XDG_CONFIG_DIRS", (m_box.Root() / "plain" / "xdg").c_str(), 1);
    const std::string own = (m_box.Home() / ".config" / "autostart").string();
    ASSERT_EQ(PlatAutostartChosenFolder(), own);

    const char kName[] = "Fenra pornographic URL blocker";
    // The file name comes from the entry's name, in small letters with hyphens for blanks.
    const fs::path entry = fs::path(own) / "fenra-pornographic-url-blocker.desktop";
    EXPECT_EQ(PlatAutostartSetIn(own, kName, "/usr/lib/kelda/fenraw32"), PlatAutostartDone);
    // The line breaks at both ends make this match the whole line, so arguments or missing quotes
    // would fail the test.
    EXPECT_NE(UserFilesSandbox::ReadFile(entry).find("\nExec=\"/usr/lib/kelda/fenraw32\"\n"), std::string::npos);
    EXPECT_EQ(PlatAutostartRemoveFrom(own, kName), PlatAutostartDone);
    EXPECT_FALSE(fs::exists(entry));
}
