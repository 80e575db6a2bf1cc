#include "parentallock/guardstart.h"

#include "parentallock/guardlink.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <pwd.h>
#include <set>
#include <sstream>
#include <utility>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

GuardSession FakeDisplaySession(const GuardAccount& account)
{
    GuardSession session;
    session.Id = "test";
    session.Account = account;
    session.Type = "x11";
    session.Display = ":99";
    session.Environment = { { "DISPLAY", ":99" },
        { "XAUTHORITY", "/tmp/.Xauthority-test" },
        { "XDG_RUNTIME_DIR", "/tmp/runtime-test" },
        { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/runtime-test/bus" },
        { "LANG", "C.UTF-8" },
        { "LC_TIME", "C" },
        { "HOME", "/home/pretender" },
        { "LD_PRELOAD", "/tmp/evil.so" },
        { "LD_LIBRARY_PATH", "/tmp" },
        { "QT_PLUGIN_PATH", "/tmp/plugins" } };
    return session;
}

std::vector<std::string> Sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

std::string ProcText(pid_t pid, const char* file)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Waits for the fake blocker @p pid to be past its start-up, so that only the
/// descriptors it was handed are open.
bool Waiting(pid_t pid)
{
    for (int tries = 0; tries < 500; ++tries) {
        if (ProcText(pid, "comm") == "waiting\n")
            return true;
        ::usleep(10000);
    }
    return false;
}

/// The open descriptors of @p pid as "NUMBER=TARGET", in order.
std::vector<std::string> OpenDescriptors(pid_t pid)
{
    std::vector<std::string> descriptors;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        descriptors.push_back(entry.path().filename().string() + "=" + fs::read_symlink(entry.path()).string());
    return Sorted(std::move(descriptors));
}

std::string StatusLine(const std::string& status, const std::string& name)
{
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(name + ":", 0) == 0)
            return line;
    }
    return {};
}

TEST(GuardStart, EnvironmentTakesOnlySessionVariablesAndTheAccountsOwnNames)
{
    const GuardSession session = FakeDisplaySession({ "anna", 1000, 1000, "/home/anna", "/bin/bash" });
    EXPECT_EQ(BlockerEnvironment(session),
        (std::vector<std::string> { "DISPLAY=:99",
            "XAUTHORITY=/tmp/.Xauthority-test",
            "XDG_RUNTIME_DIR=/tmp/runtime-test",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/runtime-test/bus",
            "LANG=C.UTF-8",
            "LC_TIME=C",
            "HOME=/home/anna",
            "USER=anna",
            "LOGNAME=anna",
            "SHELL=/bin/bash",
            "PATH=/usr/local/bin:/usr/bin:/bin" }));
}

TEST(GuardStart, RefusesRoot)
{
    const BlockerStart started = StartBlocker(FAKE_BLOCKER, FakeDisplaySession({ "root", 0, 0, "/root", "/bin/sh" }));
    EXPECT_EQ(started.Pid, 0);
    EXPECT_FALSE(started.Error.empty());
}

class GuardStartAsNobody : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "starting a program as another account needs root";
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        m_account = { nobody->pw_name, nobody->pw_uid, nobody->pw_gid, nobody->pw_dir, nobody->pw_shell };
        // A copy the account may run, whatever the build folder's permissions.
        std::string pattern = (fs::temp_directory_path() / "guard-start-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        ::chmod(m_folder.c_str(), 0755);
        m_program = m_folder + "/fenraw32";
        fs::copy_file(FAKE_BLOCKER, m_program);
        ::chmod(m_program.c_str(), 0755);
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    GuardAccount m_account;
    std::string m_folder;
    std::string m_program;
    pid_t m_pid = 0;
};

TEST_F(GuardStartAsNobody, RunsAsTheAccountInItsOwnSessionWithTheSessionEnvironment)
{
    const GuardSession session = FakeDisplaySession(m_account);
    const BlockerStart started = StartBlocker(m_program, session);
    ASSERT_GT(started.Pid, 0) << started.Error;
    m_pid = started.Pid;

    const std::string status = ProcText(m_pid, "status");
    const std::string uid = std::to_string(m_account.Uid);
    const std::string gid = std::to_string(m_account.Gid);
    EXPECT_EQ(StatusLine(status, "Uid"), "Uid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid);
    EXPECT_EQ(StatusLine(status, "Gid"), "Gid:\t" + gid + "\t" + gid + "\t" + gid + "\t" + gid);
    EXPECT_EQ(StatusLine(status, "CapEff"), "CapEff:\t0000000000000000");
    EXPECT_EQ(::getsid(m_pid), m_pid);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(m_pid) + "/exe"), m_program);
    // nobody's home does not exist, so the blocker starts in "/".
    EXPECT_EQ(
        fs::read_symlink("/proc/" + std::to_string(m_pid) + "/cwd"), fs::exists(m_account.Home) ? m_account.Home : "/");

    std::vector<std::string> environment;
    const std::string environ = ProcText(m_pid, "environ");
    for (std::size_t at = 0; at < environ.size();) {
        const std::size_t end = environ.find('\0', at);
        environment.push_back(environ.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(Sorted(environment), Sorted(BlockerEnvironment(session)));
    for (const std::string& item : environment)
        EXPECT_TRUE(item.rfind("LD_", 0) != 0 && item.rfind("QT_", 0) != 0) << item;
    EXPECT_NE(std::find(environment.begin(), environment.end(), "HOME=" + m_account.Home), environment.end());

    // Only the three standard descriptors, all on /dev/null.
    ASSERT_TRUE(Waiting(m_pid));
    EXPECT_EQ(OpenDescriptors(m_pid), (std::vector<std::string> { "0=/dev/null", "1=/dev/null", "2=/dev/null" }));
}

TEST_F(GuardStartAsNobody, HandsOverTheInstanceLockAsDescriptorThreeAndRecordsTheStartTime)
{
    const std::string lockPath = m_folder + "/instance.lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // Another descriptor the guard holds (the socket, say) must not reach the blocker.
    const int other = ::open("/dev/zero", O_RDONLY);
    const BlockerStart started = StartBlocker(m_program, FakeDisplaySession(m_account), lock);
    ::close(lock);
    ::close(other);
    ASSERT_GT(started.Pid, 0) << started.Error;
    m_pid = started.Pid;

    const std::string stat = ProcText(m_pid, "stat");
    const std::string afterName = stat.substr(stat.rfind(')') + 2);
    std::istringstream fields(afterName);
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number) { }
    EXPECT_EQ(field, std::to_string(started.StartTime));

    ASSERT_TRUE(Waiting(m_pid));
    EXPECT_EQ(OpenDescriptors(m_pid),
        (std::vector<std::string> { "0=/dev/null", "1=/dev/null", "2=/dev/null", "3=" + lockPath }));
    EXPECT_NE(ProcText(m_pid, "environ").find(std::string("\0KELDA_LOCK_FD=3\0", 17)), std::string::npos);
}

/// The guard's side against real blockers running as the account: its own is
/// heard, the account's own copy of the same program is turned away and ends,
/// and a second one of its own ends while the first holds the instance lock.
TEST_F(GuardStartAsNobody, OnlyTheBlockerTheGuardStartedIsHeardAndOneHoldsTheLock)
{
    const std::string run = m_folder + "/run";
    std::string error;
    ASSERT_TRUE(PrepareGuardRunFolder(run, 0, error)) << error;
    std::ofstream(m_program + ".socket") << GuardSocketPath(run) << "\n";

    std::map<pid_t, GuardOwnBlocker> own;
    std::set<pid_t> beating;
    GuardLinkHooks hooks;
    hooks.Accept = [&](const GuardPeer& peer) {
        const auto found = own.find(peer.Pid);
        return found != own.end() && IsOwnBlockerPeer(peer, found->second, "/proc", m_program);
    };
    hooks.Beat = [&](pid_t pid, const GuardBeat&) { beating.insert(pid); };
    GuardLinkServer server(hooks);
    ASSERT_TRUE(server.Listen(run, error)) << error;

    std::vector<pid_t> started;
    const auto startOwn = [&] {
        const int lock = OpenInstanceLock(m_account.Uid, run, 0, error);
        EXPECT_GE(lock, 0) << error;
        const BlockerStart blocker = StartBlocker(m_program, FakeDisplaySession(m_account), lock);
        ::close(lock);
        EXPECT_GT(blocker.Pid, 0) << blocker.Error;
        own[blocker.Pid] = { blocker.Pid, blocker.StartTime, m_account.Uid };
        started.push_back(blocker.Pid);
        return blocker.Pid;
    };
    /// Serves until @p pid beats (-1) or ends (its exit status), at most 5 s.
    const auto serveUntil = [&](pid_t pid) {
        for (int round = 0; round < 250; ++round) {
            server.Serve(20);
            if (beating.count(pid) != 0)
                return -1;
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return -2;
    };

    const pid_t first = startOwn();
    EXPECT_EQ(serveUntil(first), -1) << "the guard's own blocker is heard";

    // The account starts the installed program itself, as itself.
    const pid_t copy = ::fork();
    ASSERT_GE(copy, 0);
    if (copy == 0) {
        if (::setgid(m_account.Gid) != 0 || ::setuid(m_account.Uid) != 0)
            ::_exit(1);
        ::execl(m_program.c_str(), m_program.c_str(), nullptr);
        ::_exit(1);
    }
    EXPECT_EQ(serveUntil(copy), 3) << "the account's own copy is told the guard did not start it";

    const pid_t second = startOwn();
    EXPECT_EQ(serveUntil(second), 4) << "a second blocker of the guard's finds the instance lock held";
    own.erase(second);

    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    own.erase(first);
    const pid_t third = startOwn();
    EXPECT_EQ(serveUntil(third), -1) << "with the first gone, the next one takes the lock and is heard";
    EXPECT_EQ(beating, (std::set<pid_t> { first, third }));
    for (const pid_t pid : { third }) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

TEST_F(GuardStartAsNobody, MissingProgramIsAnErrorNotAProcess)
{
    const BlockerStart started = StartBlocker(m_folder + "/missing", FakeDisplaySession(m_account));
    EXPECT_EQ(started.Pid, 0);
    EXPECT_EQ(started.Error, "could not run the blocker: No such file or directory");
}

} // namespace
