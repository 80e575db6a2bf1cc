#include "fenraw32/fenraw32config.h"
#include "fenraw32/fenraw32monitor.h"
#include "shared/ShrdLibWINProcess.h"
#include "shared/platform/PlatProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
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

TEST_F(Processes, ProgramIdentityFollowsContentNotName)
{
    const fs::path copy = m_dir / "notabrowser";
    fs::copy_file(m_program, copy);
    const fs::path link = m_dir / "link";
    fs::create_symlink(m_program, link);
    const std::string original = PlatProgramFileIdentity(m_program.string());
    ASSERT_FALSE(original.empty());
    EXPECT_EQ(PlatProgramFileIdentity(copy.string()), original) << "a copy under another name";
    EXPECT_EQ(PlatProgramFileIdentity(link.string()), original) << "a link to it";
    EXPECT_NE(PlatProgramFileIdentity("/bin/sh"), original);
    // An edited copy is another program.
    const fs::path edited = m_dir / "edited";
    fs::copy_file(m_program, edited);
    {
        std::FILE* file = std::fopen(edited.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fputc(0x7F ^ 0x55, file);
        std::fclose(file);
    }
    EXPECT_NE(PlatProgramFileIdentity(edited.string()), original);
    EXPECT_TRUE(PlatProgramFileIdentity((m_dir / "missing").string()).empty());
    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(PlatProgramFileIdentity(fifo.string()).empty()) << "a named pipe is no program, and no wait";

    // A running process answers with what it runs, under whatever name it was started.
    m_program = copy;
    const pid_t id = Start();
    m_children.push_back(id);
    WaitForExe(id, copy);
    EXPECT_EQ(PlatProcessProgramIdentity(static_cast<uint32_t>(id)), original);
}

TEST_F(Processes, EndingIsConfirmedOnlyWhenTheProcessIsGone)
{
    const auto before = std::chrono::steady_clock::now();
    const pid_t id = Start();
    WaitForExe(id, m_program);
    uint64_t start = 0;
    for (const PlatProcessInfo& process : PlatListProcesses()) {
        if (process.Id == static_cast<uint32_t>(id)) {
            start = process.StartTime;
            EXPECT_EQ(process.ParentId, static_cast<uint32_t>(::getpid()));
            EXPECT_EQ(process.Uid, ::getuid());
        }
    }
    ASSERT_NE(start, 0u);
    // Its age, from the start time in the system's ticks (10 ms each at most).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t age = PlatProcessAgeMs(start);
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
    EXPECT_GE(age, 300 - 20);
    EXPECT_LE(age, elapsed + 20);
    EXPECT_FALSE(PlatEndProcessConfirmed(static_cast<uint32_t>(id), start + 1, {}, 100)) << "another start time";
    // Not reaped yet: a zombie has ended all the same.
    EXPECT_TRUE(PlatEndProcessConfirmed(static_cast<uint32_t>(id), start, {}, 2000));
    EXPECT_TRUE(EndedByKill(id));
}

TEST_F(Processes, TheOwnerOfTheWindowEndsWhateverItsFileIsCalled)
{
    const pid_t owner = Start();
    WaitForExe(owner, m_program);
    // Nothing of the browser's names runs: the owner alone is ended, and confirmed.
    EXPECT_TRUE(EndDetectedBrowser({ "chromium", "chrome" }, static_cast<uint32_t>(owner)));
    EXPECT_TRUE(EndedByKill(owner));
    // An owner that no longer runs was not ended by us.
    EXPECT_FALSE(EndDetectedBrowser({ "chromium" }, static_cast<uint32_t>(owner)));
}
