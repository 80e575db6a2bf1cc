#include "fenraw32/fenraw32config.h"
#include "fenraw32/fenraw32monitor.h"
#include "shared/ShrdLibWINProcess.h"
#include "shared/platform/PlatProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

BlockerSettings Settings;

extern char** environ;

namespace fs = std::filesystem;

namespace {

/// Rows of the latest listing that belong to @p id.
std::vector<std::string> PathsOf(pid_t id)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < ProcessIds.size(); ++i) {
        if (ProcessIds[i] == std::to_string(id))
            paths.push_back(ProcessPaths[i]);
    }
    return paths;
}

bool EndedByKill(pid_t id)
{
    int status = 0;
    return ::waitpid(id, &status, 0) == id && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

/// Children under a program name of their own: a renamed copy of sleep.
class Processes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char name[] = "/tmp/test_process.XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
        m_program = m_dir / "fenraw32-test-sleeper";
        fs::copy_file("/bin/sleep", m_program);
        fs::permissions(m_program, fs::perms::owner_all);
    }

    void TearDown() override
    {
        for (const pid_t id : m_children) {
            ::kill(id, SIGKILL);
            ::waitpid(id, nullptr, 0);
        }
        fs::remove_all(m_dir);
    }

    pid_t Start()
    {
        const std::string program = m_program.string();
        char* argv[] = { const_cast<char*>(program.c_str()), const_cast<char*>("60"), nullptr };
        pid_t id = 0;
        EXPECT_EQ(::posix_spawn(&id, program.c_str(), nullptr, nullptr, argv, environ), 0);
        return id;
    }

    /// Waits, within bounds, until the child shows the executable it was started with.
    void WaitForExe(pid_t id, const fs::path& exe)
    {
        for (int i = 0; i < 2000; ++i) {
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(id) + "/exe", error) == exe)
                return;
            std::this_thread::yield();
        }
        FAIL() << "child " << id << " never ran " << exe;
    }

    fs::path m_dir;
    fs::path m_program;
    std::vector<pid_t> m_children;
};

} // namespace

TEST_F(Processes, ListsEveryCopyWithItsExecutable)
{
    const pid_t a = Start();
    const pid_t b = Start();
    WaitForExe(a, m_program);
    WaitForExe(b, m_program);
    ListProcesses();
    ASSERT_EQ(ProcessPaths.size(), ProcessIds.size());
    EXPECT_EQ(PathsOf(a), std::vector<std::string> { m_program.string() });
    EXPECT_EQ(PathsOf(b), std::vector<std::string> { m_program.string() });
    EXPECT_EQ(PathsOf(::getpid()), std::vector<std::string> { fs::read_symlink("/proc/self/exe").string() });
    EXPECT_EQ(ProcessFileName(m_program.string()), "fenraw32-test-sleeper");
    EXPECT_EQ(ProcessFileName("/opt/Browser/FireFox"), "firefox");
    EXPECT_TRUE(std::none_of(ProcessIds.begin(), ProcessIds.end(), [](const std::string& id) { return id == "0"; }));

    EXPECT_EQ(TerminateBrowser({ "fenraw32-test-sleeper" }), 2);
    EXPECT_TRUE(EndedByKill(a));
    EXPECT_TRUE(EndedByKill(b));
}

TEST_F(Processes, RefusesIdentifiersItCannotVouchFor)
{
    EXPECT_FALSE(TerminateProcessById(0));
    const pid_t id = Start();
    WaitForExe(id, m_program);
    EXPECT_FALSE(TerminateProcessById(static_cast<uint32_t>(id))) << "not in the latest listing";
    ListProcesses();
    ::kill(id, SIGKILL);
    ::waitpid(id, nullptr, 0);
    EXPECT_FALSE(TerminateProcessById(static_cast<uint32_t>(id))) << "already ended";
}

TEST_F(Processes, AnIdentifierTakenOverByAnotherProgramIsNotHit)
{
    // The child is listed while it runs this test program; then, under the same
    // identifier, it becomes another program, as a reused identifier would.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const std::string program = m_program.string();
    const pid_t id = ::fork();
    ASSERT_GE(id, 0);
    if (id == 0) {
        char byte = 0;
        ::close(go[1]);
        while (::read(go[0], &byte, 1) < 0 && errno == EINTR) { }
        char* argv[] = { const_cast<char*>(program.c_str()), const_cast<char*>("60"), nullptr };
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    m_children.push_back(id);
    ::close(go[0]);
    WaitForExe(id, fs::read_symlink("/proc/self/exe"));
    ListProcesses();
    ASSERT_EQ(PathsOf(id).size(), 1u);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    WaitForExe(id, m_program);

    EXPECT_FALSE(TerminateProcessById(static_cast<uint32_t>(id)));
    EXPECT_EQ(::kill(id, 0), 0) << "the newcomer still runs";

    // The same for a process whose start time differs from the listed one.
    const std::vector<PlatProcessInfo> rows = PlatListProcesses();
    const auto row = std::find_if(
        rows.begin(), rows.end(), [&](const PlatProcessInfo& p) { return p.Id == static_cast<uint32_t>(id); });
    ASSERT_NE(row, rows.end());
    EXPECT_FALSE(PlatEndProcess(row->Id, row->StartTime + 1, row->ExePath));
    EXPECT_EQ(::kill(id, 0), 0);
    EXPECT_TRUE(PlatEndProcess(row->Id, row->StartTime, row->ExePath));
    EXPECT_TRUE(EndedByKill(id));
    m_children.clear();
}
