#include "parentallock/guardsessions.h"
#include "parentallock/tests/procfixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

constexpr char Blocker[] = "/usr/lib/kelda/fenraw32";
const std::string AnnaRuntime = "XDG_RUNTIME_DIR=/run/user/1000";

std::optional<GuardAccount> FixtureAccount(uid_t uid)
{
    static const std::map<uid_t, GuardAccount> accounts = {
        { 0, { "root", 0, 0, "/root", "/bin/bash" } },
        { 1000, { "anna", 1000, 1000, "/home/anna", "/bin/bash" } },
        { 1001, { "ben", 1001, 1001, "/home/ben", "/bin/sh" } },
        { 1002, { "carl", 1002, 1002, "/home/carl", "/bin/sh" } },
    };
    const auto found = accounts.find(uid);
    return found == accounts.end() ? std::nullopt : std::optional<GuardAccount>(found->second);
}

/// The files the session's variables name, as lstat would describe them.
std::map<std::string, GuardFileFacts> AnnasFiles()
{
    return {
        { "/run/user/1000", { S_IFDIR | 0700, 1000 } },
        { "/run/user/1000/bus", { S_IFSOCK | 0666, 1000 } },
        { "/run/user/1000/wayland-0", { S_IFSOCK | 0755, 1000 } },
        { "/run/user/1000/.mutter-Xwaylandauth", { S_IFREG | 0600, 1000 } },
    };
}

std::function<std::optional<GuardFileFacts>(const std::string&)> Files(std::map<std::string, GuardFileFacts> files)
{
    return [files = std::move(files)](const std::string& path) -> std::optional<GuardFileFacts> {
        const auto found = files.find(path);
        return found == files.end() ? std::nullopt : std::optional<GuardFileFacts>(found->second);
    };
}

LockPolicy Protecting(std::vector<std::string> accounts)
{
    LockPolicy policy;
    policy.State = LockPolicyState::Read;
    policy.Accounts = std::move(accounts);
    return policy;
}

/// Anna on a Wayland desktop (with an X program), on a second X display and with
/// programs naming displays that have gone; Ben on
/// one X display with blockers in every broken condition; Carl (not protected) and
/// root on displays of their own.
void FillMachine(ProcFixture& proc)
{
    const std::vector<std::string> annaWayland = { "WAYLAND_DISPLAY=wayland-0", AnnaRuntime, "DISPLAY=:0" };
    proc.Add({ 100,
        1000,
        "/usr/bin/gnome-shell",
        { "WAYLAND_DISPLAY=wayland-0",
            AnnaRuntime,
            "DISPLAY=:0",
            "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
            "LANG=de_DE.UTF-8",
            "LC_TIME=en_GB.UTF-8",
            "XDG_SESSION_TYPE=wayland",
            "LD_PRELOAD=/home/anna/evil.so",
            "QT_PLUGIN_PATH=/home/anna/plugins",
            "FOO=bar" },
        'S',
        0,
        500 });
    proc.Add({ 101, 1000, "/usr/bin/xterm", { "DISPLAY=:0.0" }, 'S', 0, 400 }); // an X program: joins Wayland
    proc.Add({ 102, 1000, Blocker, annaWayland });
    proc.Add({ 200, 1000, "/usr/bin/xfwm4", { "DISPLAY=unix:5", "LANG=C" } });
    proc.Add({ 201, 1000, "/home/anna/fenraw32", { "DISPLAY=:5" } }); // the blocker's name, not its file
    proc.Add({ 600, 1000, "/usr/bin/sshd", { "LANG=C" } }); // no display at all
    proc.Add({ 700, 1000, Blocker, { "DISPLAY=:9" } }); // a blocker outliving its session
    proc.Add({ 800, 1000, "/usr/bin/tmux", { "DISPLAY=:3", "LANG=C" } }); // its X server has gone
    proc.Add({ 801, 1000, "/usr/bin/foot", { "WAYLAND_DISPLAY=wayland-1", AnnaRuntime } }); // so has its compositor

    proc.Add({ 300, 1001, "/usr/bin/xfce4-session", { "DISPLAY=:1" } });
    proc.Add({ 301, 1001, Blocker, { "DISPLAY=:1" }, 'T' });
    proc.Add({ 302, 1001, Blocker, { "DISPLAY=:1" }, 'S', 77 });
    proc.Add({ 303, 1001, Blocker, { "DISPLAY=:1", "LD_PRELOAD=/tmp/x.so" } });
    proc.Add({ 304, 1001, Blocker, { "DISPLAY=:1" }, 'S', 0, 9, { "/home/ben/.local/lib/unblock.so" } });
    proc.Add({ 305,
        1001,
        std::string(Blocker) + " (deleted)", // replaced by an update while it runs
        { "DISPLAY=:1", "LD_PRELOAD=" },
        'S',
        0,
        9,
        { "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6", "/usr/lib/kelda/libkeldalib.so" } });

    proc.Add({ 400, 1002, "/usr/bin/startplasma-x11", { "DISPLAY=:2" } });
    proc.Add({ 500, 0, "/usr/lib/xorg/Xorg", { "DISPLAY=:0" } });
}

std::map<std::string, GuardSession> SessionsOf(
    const std::string& root, const LockPolicy& policy, std::map<std::string, GuardFileFacts> files = AnnasFiles())
{
    GuardProcSettings settings;
    settings.Look = Files(std::move(files));
    settings.ProcRoot = root;
    settings.BlockerPath = Blocker;
    settings.Lookup = FixtureAccount;
    settings.SocketExists = [](const std::string& path) {
        const bool x = path.rfind("/tmp/.X11-unix/X", 0) == 0 && path != "/tmp/.X11-unix/X3";
        return x || path == "/run/user/1000/wayland-0";
    };
    std::map<std::string, GuardSession> found;
    for (GuardSession& session : MakeProcessSessionSource(settings)->Sessions(policy))
        found.emplace(session.Id, std::move(session));
    return found;
}

std::vector<std::pair<pid_t, BlockerCondition>> BlockersOf(const GuardSession& session)
{
    std::vector<std::pair<pid_t, BlockerCondition>> blockers;
    for (const GuardBlocker& blocker : session.Blockers)
        blockers.emplace_back(blocker.Pid, blocker.Condition);
    std::sort(blockers.begin(), blockers.end());
    return blockers;
}

TEST(GuardSessions, FindsEachDisplayOfProtectedAccountsWithItsBlockers)
{
    ProcFixture proc;
    FillMachine(proc);
    const auto sessions = SessionsOf(proc.Root, Protecting({ "anna", "ben" }));

    std::vector<std::string> ids;
    for (const auto& [id, session] : sessions)
        ids.push_back(id);
    EXPECT_EQ(
        ids, (std::vector<std::string> { "1000/wayland:/run/user/1000/wayland-0", "1000/x11::5", "1001/x11::1" }));

    const GuardSession& wayland = sessions.at("1000/wayland:/run/user/1000/wayland-0");
    EXPECT_EQ(wayland.Account.Name, "anna");
    EXPECT_EQ(wayland.Type, "wayland");
    EXPECT_EQ(wayland.Display, "wayland-0");
    EXPECT_EQ(
        BlockersOf(wayland), (std::vector<std::pair<pid_t, BlockerCondition>> { { 102, BlockerCondition::Running } }));
    // The shell's environment (the oldest process naming the Wayland display; the
    // older X program only joins), without loader, toolkit or foreign variables.
    EXPECT_EQ(wayland.Environment,
        (std::vector<std::pair<std::string, std::string>> { { "DISPLAY", ":0" },
            { "WAYLAND_DISPLAY", "wayland-0" },
            { "XAUTHORITY", "/run/user/1000/.mutter-Xwaylandauth" },
            { "XDG_RUNTIME_DIR", "/run/user/1000" },
            { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus" },
            { "XDG_SESSION_TYPE", "wayland" },
            { "LANG", "de_DE.UTF-8" },
            { "LC_TIME", "en_GB.UTF-8" } }));

    const GuardSession& x5 = sessions.at("1000/x11::5");
    EXPECT_EQ(x5.Type, "x11");
    EXPECT_EQ(x5.Display, ":5");
    EXPECT_TRUE(x5.Blockers.empty()) << "a program merely named like the blocker is none";

    const GuardSession& ben = sessions.at("1001/x11::1");
    EXPECT_EQ(BlockersOf(ben),
        (std::vector<std::pair<pid_t, BlockerCondition>> { { 301, BlockerCondition::Stopped },
            { 302, BlockerCondition::Traced },
            { 303, BlockerCondition::Tampered },
            { 304, BlockerCondition::Tampered },
            { 305, BlockerCondition::Running } }));
    EXPECT_EQ(ben.Blockers.front().StartTime, 1000U);
}

TEST(GuardSessions, DamagedPolicyWatchesEveryAccountButRoot)
{
    ProcFixture proc;
    FillMachine(proc);
    LockPolicy damaged;
    damaged.State = LockPolicyState::Damaged;
    const auto sessions = SessionsOf(proc.Root, damaged);
    EXPECT_EQ(sessions.count("1002/x11::2"), 1U);
    EXPECT_EQ(sessions.count("0/x11::0"), 0U);
    EXPECT_EQ(sessions.size(), 4U);
}

TEST(GuardSessions, NothingProtectedOrNothingReadable)
{
    ProcFixture proc;
    FillMachine(proc);
    EXPECT_TRUE(SessionsOf(proc.Root, LockPolicy {}).empty());
    EXPECT_TRUE(SessionsOf(proc.Root, Protecting({ "carl-who-is-gone" })).empty());
    EXPECT_TRUE(SessionsOf(proc.Root + "/missing", Protecting({ "anna" })).empty());
}

TEST(GuardSessions, SameProgramAlsoAfterAnUpdateReplacedIt)
{
    EXPECT_TRUE(IsSameProgram("/usr/lib/kelda/fenraw32", "/usr/lib/kelda/fenraw32"));
    EXPECT_TRUE(IsSameProgram("/usr/lib/kelda/fenraw32 (deleted)", "/usr/lib/kelda/fenraw32"));
    EXPECT_FALSE(IsSameProgram("/usr/lib/kelda/fenraw32x", "/usr/lib/kelda/fenraw32"));
    EXPECT_FALSE(IsSameProgram("/home/anna/usr/lib/kelda/fenraw32", "/usr/lib/kelda/fenraw32"));
    EXPECT_FALSE(IsSameProgram("", ""));
}

/// A desktop whose shell and autostart entries run under the account's service
/// manager, outside the session logind made for the login.
TEST(GuardSessions, LogindSessionsTakeInTheAccountsProgramsOutsideEverySession)
{
    ProcFixture proc;
    const std::string runtime = AnnaRuntime;
    proc.Add({ 100, 1000, "/usr/libexec/gnome-session-binary", { "LANG=C.UTF-8" } }); // in the session
    proc.Add({ 110,
        1000,
        "/usr/bin/gnome-shell",
        { "WAYLAND_DISPLAY=wayland-0",
            runtime,
            "DISPLAY=:0",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus" } });
    proc.Add({ 120, 1000, Blocker, { "WAYLAND_DISPLAY=wayland-0", runtime } }); // from its autostart entry
    proc.Add({ 130, 1000, Blocker, { "DISPLAY=:0", "XDG_SESSION_ID=c1" }, 'T' }); // one this guard started
    proc.Add({ 140, 1000, Blocker, { "DISPLAY=:0" } }); // in anna's ssh login: not this session's
    proc.Add({ 150, 1001, Blocker, { "DISPLAY=:0" } }); // ben's, in anna's session
    proc.Add({ 200, 1001, "/usr/bin/xfce4-session", { "DISPLAY=:1" } }); // ben's session is closing
    proc.Add({ 300, 1002, "/usr/bin/startplasma-wayland", { "WAYLAND_DISPLAY=wayland-0" } });

    LogindQueries logind;
    logind.Sessions = [] {
        return std::vector<LogindSession> { { "c1", 1000, "wayland", "active", "" },
            { "5", 1000, "tty", "online", "" },
            { "c2", 1001, "x11", "closing", ":1" },
            { "c3", 1002, "wayland", "active", "" } };
    };
    logind.SessionOfProcess = [](pid_t pid) {
        return pid == 100 || pid == 150 ? std::string("c1") : pid == 140 ? std::string("5") : std::string();
    };
    GuardProcSettings settings;
    settings.ProcRoot = proc.Root;
    settings.BlockerPath = Blocker;
    settings.Lookup = FixtureAccount;
    settings.SocketExists = [](const std::string&) { return true; };
    settings.Look = Files(AnnasFiles());
    const auto sessions = MakeLogindSessionSource(settings, logind)->Sessions(Protecting({ "anna", "ben" }));

    ASSERT_EQ(sessions.size(), 1U);
    const GuardSession& session = sessions.front();
    EXPECT_EQ(session.Id, "c1");
    EXPECT_EQ(session.Type, "wayland");
    EXPECT_EQ(session.Display, "wayland-0");
    EXPECT_EQ(BlockersOf(session),
        (std::vector<std::pair<pid_t, BlockerCondition>> {
            { 120, BlockerCondition::Running }, { 130, BlockerCondition::Stopped } }));
    // The shell's environment, and logind's session type and id.
    EXPECT_EQ(session.Environment,
        (std::vector<std::pair<std::string, std::string>> { { "DISPLAY", ":0" },
            { "WAYLAND_DISPLAY", "wayland-0" },
            { "XDG_RUNTIME_DIR", "/run/user/1000" },
            { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus" },
            { "XDG_SESSION_TYPE", "wayland" },
            { "XDG_SESSION_ID", "c1" } }));
}

using EnvList = std::vector<std::pair<std::string, std::string>>;

const std::vector<std::string> Poison = { "AT_SPI_BUS_ADDRESS=unix:path=/home/anna/fake-a11y",
    "NO_AT_BRIDGE=1",
    "GNOME_ACCESSIBILITY=0",
    "QT_ACCESSIBILITY=0",
    "PATH=/home/anna/bin:/usr/bin",
    "XDG_RUNTIME_DIR=/home/anna/run",
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/home/anna/run/bus",
    "XAUTHORITY=/home/anna/wrong-cookie",
    "LANG=/home/anna/locale",
    "LC_ALL=../../home/anna/locale",
    "LC_CTYPE=x/y",
    "LC_NUMERIC=C;rm",
    "LC_TIME=" + std::string(100, 'a'),
    "LC_MESSAGES=de_DE.UTF-8 x",
    "LC_PAPER=",
    "LC_NAME=a$b",
    "LC_FOO=de_DE" };

/// An X11 desktop of Anna's with the shell started at 500; what the test adds comes on top.
std::map<std::string, GuardSession> AnnaWithPoison(ProcFixture& proc,
    const std::vector<std::string>& shellExtra,
    std::map<std::string, GuardFileFacts> files = AnnasFiles())
{
    std::vector<std::string> shell = { "DISPLAY=:0",
        "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
        "LANG=de_DE.UTF-8",
        "LC_TIME=en_GB.UTF-8" };
    // Where a name comes twice the first counts, as for the programs that read it.
    shell.insert(shell.begin(), shellExtra.begin(), shellExtra.end());
    proc.Add({ 100, 1000, "/usr/bin/xfce4-session", shell, 'S', 0, 500 });
    // A younger process the account started with every variable it could think of.
    std::vector<std::string> loaded = { "DISPLAY=:0", "XDG_CURRENT_DESKTOP=XFCE" };
    loaded.insert(loaded.end(), Poison.begin(), Poison.end());
    proc.Add({ 900, 1000, "/usr/bin/python3", loaded, 'S', 0, 90000 });
    return SessionsOf(proc.Root, Protecting({ "anna" }), std::move(files));
}

TEST(GuardSessions, PoisonedProcessesDoNotReachTheBlocker)
{
    const EnvList clean = { { "DISPLAY", ":0" },
        { "XAUTHORITY", "/run/user/1000/.mutter-Xwaylandauth" },
        { "XDG_RUNTIME_DIR", "/run/user/1000" },
        { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus" },
        { "XDG_SESSION_TYPE", "x11" },
        { "LANG", "de_DE.UTF-8" },
        { "LC_TIME", "en_GB.UTF-8" } };
    {
        SCOPED_TRACE("a younger process with more variables is not chosen");
        ProcFixture proc;
        const auto sessions = AnnaWithPoison(proc, {});
        ASSERT_EQ(sessions.count("1000/x11::0"), 1U);
        EXPECT_EQ(sessions.at("1000/x11::0").Environment, clean);
    }
    {
        SCOPED_TRACE("the shell itself poisoned (its memory changed with a debugger): each value is checked");
        ProcFixture proc;
        const auto sessions = AnnaWithPoison(proc, Poison);
        ASSERT_EQ(sessions.count("1000/x11::0"), 1U);
        EXPECT_EQ(sessions.at("1000/x11::0").Environment,
            (EnvList { { "DISPLAY", ":0" },
                { "XDG_RUNTIME_DIR", "/run/user/1000" },
                { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus" },
                { "XDG_SESSION_TYPE", "x11" } }));
    }
}

TEST(GuardSessions, EachVariableNeedsItsTrustedSource)
{
    struct Case
    {
        const char* Name;
        std::vector<std::string> Shell; ///< the oldest process's variables, after DISPLAY=:0
        std::map<std::string, GuardFileFacts> Files;
        EnvList Expected; ///< after DISPLAY=:0
    };
    const GuardFileFacts annasFolder { S_IFDIR | 0700, 1000 };
    const GuardFileFacts annasSocket { S_IFSOCK | 0777, 1000 };
    const Case cases[] = {
        { "runtime folder of another account: no runtime, no bus there",
            { "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus" },
            { { "/run/user/1000", { S_IFDIR | 0700, 1001 } }, { "/run/user/1000/bus", annasSocket } },
            { { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus" }, { "XDG_SESSION_TYPE", "x11" } } },
        { "runtime folder others may enter",
            {},
            { { "/run/user/1000", { S_IFDIR | 0755, 1000 } } },
            { { "XDG_SESSION_TYPE", "x11" } } },
        { "runtime folder that is a link",
            {},
            { { "/run/user/1000", { S_IFLNK | 0777, 1000 } } },
            { { "XDG_SESSION_TYPE", "x11" } } },
        { "the runtime folder's bus wins over the process's",
            { "DBUS_SESSION_BUS_ADDRESS=unix:path=/home/anna/bus" },
            { { "/run/user/1000", annasFolder },
                { "/run/user/1000/bus", annasSocket },
                { "/home/anna/bus", annasSocket } },
            { { "XDG_RUNTIME_DIR", "/run/user/1000" },
                { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus" },
                { "XDG_SESSION_TYPE", "x11" } } },
        { "a bus of root's",
            { "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket" },
            { { "/run/dbus/system_bus_socket", { S_IFSOCK | 0666, 0 } } },
            { { "XDG_SESSION_TYPE", "x11" } } },
        { "an address with more keys",
            { "DBUS_SESSION_BUS_ADDRESS=unix:path=/home/anna/bus,guid=1" },
            { { "/home/anna/bus", annasSocket }, { "/home/anna/bus,guid=1", annasSocket } },
            { { "XDG_SESSION_TYPE", "x11" } } },
        { "an abstract bus of dbus-launch, with no runtime folder",
            { "DBUS_SESSION_BUS_ADDRESS=unix:abstract=/tmp/dbus-Ab12Cd" },
            {},
            { { "DBUS_SESSION_BUS_ADDRESS", "unix:abstract=/tmp/dbus-Ab12Cd" }, { "XDG_SESSION_TYPE", "x11" } } },
        { "an X cookie of another account",
            { "XAUTHORITY=/etc/passwd" },
            { { "/etc/passwd", { S_IFREG | 0644, 0 } } },
            { { "XDG_SESSION_TYPE", "x11" } } },
        { "a Wayland name with a path in it",
            { "WAYLAND_DISPLAY=../../tmp/fake" },
            { { "/run/user/1000", annasFolder }, { "/run/user/1000/../../tmp/fake", annasSocket } },
            { { "XDG_RUNTIME_DIR", "/run/user/1000" }, { "XDG_SESSION_TYPE", "x11" } } },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        ProcFixture proc;
        std::vector<std::string> shell = { "DISPLAY=:0" };
        shell.insert(shell.end(), item.Shell.begin(), item.Shell.end());
        proc.Add({ 100, 1000, "/usr/bin/xfce4-session", shell, 'S', 0, 500 });
        const auto sessions = SessionsOf(proc.Root, Protecting({ "anna" }), item.Files);
        ASSERT_EQ(sessions.count("1000/x11::0"), 1U);
        EnvList expected = { { "DISPLAY", ":0" } };
        expected.insert(expected.end(), item.Expected.begin(), item.Expected.end());
        EXPECT_EQ(sessions.at("1000/x11::0").Environment, expected);
    }
}

} // namespace
