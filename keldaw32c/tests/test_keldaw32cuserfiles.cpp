// Where the console scanner reads its settings and writes its log: beside the
// programs in a build folder, in the user's own folders when installed.

#include "keldaw32c/keldaw32crun.h"
#include "shared/tests/userfilestest.h"

#include "keldalib/keldalib.h"
#include "shared/platform/fake/PlatClockFake.h"
#include "shared/platform/fake/PlatConsoleFake.h"
#include "shared/platform/fake/PlatDrivesFake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace {
std::vector<std::string> judged;
}

// The recognition library's stand-in: every judged picture is suspicious.
extern "C" RecognitionResult PICRECOGEX(const char* fileName, PictureFormats)
{
    // Called from the scan's worker threads.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // Copies the name, so the list does not depend on the caller's buffer after the call.
    judged.emplace_back(fileName);
    // The value returns in the log as "(50 %", which the installed test looks for.
    return 50;
}

namespace {

// Runs the console scanner inside a sandbox. It changes state of the whole process, namely the
// current directory, the console streams and the fakes, so each test sets these anew.
class ConsoleUserFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_box.Valid());
        PlatFakeSetNow(1797303269);
        PlatFakeSetMounts({});
        PlatFakeConsoleReset();
        // Outlives a single test, so names from an earlier one would spoil the counts.
        judged.clear();
        fs::create_directories(m_box.Root() / "work");
        fs::create_directories(m_box.Root() / "pictures");
        UserFilesSandbox::WriteFile(m_box.Root() / "pictures" / "photo.jpg", "x");
        // Has to be saved before the change below. The new directory starts empty, so whatever
        // turns up there was written by the run.
        m_oldCwd = fs::current_path();
        fs::current_path(m_box.Root() / "work");
        // The program folder's settings leave JPEG files out.
        UserFilesSandbox::WriteFile(m_box.Program() + "keldaw32.ini", "[Windows]\r\n*.JPG=No\r\n");
    }

    void TearDown() override
    {
        fs::current_path(m_oldCwd);
        // Run points these at members of the fixture, which are gone after the test; left alone,
        // the pointers would dangle.
        ConsoleOut = &std::cout;
        ConsoleErr = &std::cerr;
    }

    int Run(const std::vector<std::string>& switches)
    {
        // The folder comes first because only the first argument can be the locality.
        std::vector<std::string> arguments = { (m_box.Root() / "pictures").string() };
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        ConsoleOut = &m_out;
        ConsoleErr = &m_err;
        ConsoleStart();
        const int code = RunKeldaw32c(arguments, m_box.Program());
        ConsoleFinish();
        return code;
    }

    UserFilesSandbox m_box;
    std::ostringstream m_out;
    std::ostringstream m_err;
    fs::path m_oldCwd;
};

} // namespace

TEST_F(ConsoleUserFilesTest, BuildFolderReadsItsSettingsAndLogsInTheCurrentDirectory)
{
    EXPECT_EQ(Run({ "/RPO" }), 0);
    EXPECT_TRUE(judged.empty());
    EXPECT_TRUE(fs::exists(m_box.Root() / "work" / "keldaw32c.log"));
    EXPECT_FALSE(fs::exists(m_box.Home() / ".config"));
    EXPECT_FALSE(fs::exists(m_box.Home() / ".local"));
}

TEST_F(ConsoleUserFilesTest, InstalledReadsTheUsersSettingsAndLogsInTheUsersFolder)
{
    m_box.MarkInstalled();
    // Contradicts the program folder's file, so the one judged picture proves which of the two
    // counted.
    UserFilesSandbox::WriteFile(m_box.Config() / "keldaw32.ini", "[Windows]\r\n*.JPG=Yes\r\n");
    EXPECT_EQ(Run({ "/RPO" }), 0);
    EXPECT_EQ(judged.size(), 1U);
    const std::string log = UserFilesSandbox::ReadFile(m_box.State() / "keldaw32c.log");
    EXPECT_NE(log.find("photo.jpg probably pornographic content (50 %"), std::string::npos) << log;
    // Octal: full access for the owner and none for others.
    EXPECT_EQ(UserFilesSandbox::Mode(m_box.State()), 0700);
    EXPECT_TRUE(fs::is_empty(m_box.Root() / "work"));
    EXPECT_EQ(m_err.str(), "");
}

TEST_F(ConsoleUserFilesTest, InstalledWithoutSettingsOfItsOwnUsesTheDefaults)
{
    m_box.MarkInstalled();
    EXPECT_EQ(Run({}), 0);
    // The program folder still says *.JPG=No; a judged picture means that file was not used.
    EXPECT_EQ(judged.size(), 1U);
    // The defaults append to the log, in the user's folder.
    EXPECT_TRUE(fs::exists(m_box.State() / "keldaw32c.log"));
}

TEST_F(ConsoleUserFilesTest, FolderThatCannotBeMadeIsToldOnceAndTheScanStillRuns)
{
    m_box.MarkInstalled();
    m_box.BreakHome();
    const std::string folder = m_box.State().string();
    // The picture is judged all the same, but the exit code is 1.
    EXPECT_EQ(Run({ "/RPO" }), 1);
    EXPECT_EQ(judged.size(), 1U);
    const std::string told = "keldaw32c: Unable to use the folder " + folder + ": " + std::strerror(ENOTDIR)
        + ". The program goes on with its defaults; what it would keep there is not saved.\n";
    // Only the beginning is compared, since the message about the log follows.
    EXPECT_EQ(m_err.str().substr(0, told.size()), told);
    // The end of the run still says that the log was not written.
    EXPECT_NE(m_err.str().find("cannot write log file " + folder + "/keldaw32c.log"), std::string::npos);
    EXPECT_EQ(UserFilesSandbox::ReadFile(m_box.Home()), "not a folder");
    // The log must not fall back to the current directory.
    EXPECT_TRUE(fs::is_empty(m_box.Root() / "work"));
}
