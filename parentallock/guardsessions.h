#pragma once

// The graphical sessions of protected accounts, and the blockers running in them,
// as the guard sees them on each round.
//
// Two sources answer the same question. With logind, a session is what logind
// says (its id, account, type and state) and its processes are those logind
// places in it. Without logind, a session is a pair of account and display
// found among the account's processes:
//   - a process belongs to the display its environment names: the Wayland socket
//     (WAYLAND_DISPLAY, relative to XDG_RUNTIME_DIR unless absolute) when it has
//     one, else the X display (DISPLAY, without the screen number);
//   - a process with only DISPLAY joins the account's Wayland session whose
//     processes name the same DISPLAY (X programs of a Wayland desktop);
//   - a display counts as a session only when its server's socket is there (a
//     local X display ":N" has /tmp/.X11-unix/XN; a display on another host is
//     taken as it is) and some process there is not a blocker, so neither a
//     program that outlived its session (a terminal multiplexer still naming the
//     old display) nor a blocker left behind makes one.
// Only the processes of protected accounts are looked at.
//
// A blocker's environment is never copied from a process of the account: the
// account can start processes with any variables, and with a debugger change
// those of its own processes. It is built from trusted sources and checks:
//   - the session's type and (logind) id and X display come from logind, or from
//     the display found by its server's socket;
//   - the rest is read from ONE process of the session, chosen by a rule the
//     account cannot win by adding processes or variables: the oldest process
//     (smallest start time, then smallest id) that names the session's own live
//     display (its Wayland display in a Wayland session), blockers left out. A
//     new process is always younger than the session's first ones;
//   - each value from that process must pass its check, or is left out:
//     WAYLAND_DISPLAY a plain name whose socket in XDG_RUNTIME_DIR belongs to the
//     account; XAUTHORITY a regular file of the account; XDG_CURRENT_DESKTOP,
//     LANG and the LC_ variables of C's locale categories short words of
//     [A-Za-z0-9_.@-] (no path that could load a locale of the account's making);
//   - XDG_RUNTIME_DIR is /run/user/<uid>, only when that is a folder of the
//     account with mode 0700 (never a link);
//   - DBUS_SESSION_BUS_ADDRESS is unix:path=$XDG_RUNTIME_DIR/bus when that is a
//     socket of the account; else the process's value when it is exactly
//     unix:path=<path> naming a socket of the account, or unix:abstract=<name>
//     (desktops started with dbus-launch; an abstract socket has no owner to
//     check, and a bus the account runs itself is possible either way);
//   - AT_SPI_BUS_ADDRESS, the toolkits' accessibility switches, loader and
//     toolkit variables and PATH never pass: the blocker asks the session bus for
//     the accessibility bus itself.

#include "shared/ShrdLibParentalLock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

/// What the guard needs to know of an account to start a program as it.
struct GuardAccount
{
    std::string Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::string Home;
    std::string Shell;
};

/// Finds the account of a user id; nothing when the system has none.
using GuardAccountLookup = std::function<std::optional<GuardAccount>(uid_t)>;

/// The system's account database (getpwuid_r).
std::optional<GuardAccount> SystemAccount(uid_t uid);

/// Whether @p path is a socket.
bool IsSocket(const std::string& path);

/// What lstat says of a file: its type and mode, and its owner.
struct GuardFileFacts
{
    mode_t Mode = 0;
    uid_t Uid = 0;
};

/// lstat of @p path (a link is a link, never followed); nothing when it is not there.
std::optional<GuardFileFacts> LookAtFile(const std::string& path);

/// Why a blocker process does not count as a working blocker.
enum class BlockerCondition {
    Running,
    Stopped, ///< stopped by a signal (state T): it blocks nothing until continued
    Traced, ///< a debugger is attached: it can be held or changed at will
    Tampered, ///< loader variables in its environment, or program code from outside the system's folders
};

struct GuardBlocker
{
    pid_t Pid = 0;
    uint64_t StartTime = 0; ///< field 22 of /proc/PID/stat, for ending exactly this process
    std::string Exe;
    BlockerCondition Condition = BlockerCondition::Running;
};

struct GuardSession
{
    /// Stable while the session lasts: logind's session id, or "<uid>/<display key>".
    std::string Id;
    GuardAccount Account;
    std::string Type; ///< "x11" or "wayland"
    std::string Display; ///< for messages: ":0", "wayland-0"
    /// The session's variables a blocker gets, from trusted sources and checked
    /// (see the top of this file); only names IsSessionVariable accepts.
    std::vector<std::pair<std::string, std::string>> Environment;
    /// Processes running the installed blocker in this session, working or not.
    std::vector<GuardBlocker> Blockers;
};

/// Where the guard looks for sessions and blockers.
struct GuardProcSettings
{
    /// The process filesystem; tests give a fixture tree.
    std::string ProcRoot = "/proc";
    /// The installed blocker: only processes running this file are blockers.
    std::string BlockerPath;
    GuardAccountLookup Lookup = SystemAccount;
    /// Whether a display's socket exists (only sessions found among processes ask).
    std::function<bool(const std::string&)> SocketExists = IsSocket;
    /// Type, mode and owner of the files a blocker's variables name.
    std::function<std::optional<GuardFileFacts>(const std::string&)> Look = LookAtFile;
};

class GuardSessionSource
{
public:
    virtual ~GuardSessionSource() = default;
    /// The graphical sessions of the accounts @p policy protects, each with its blockers.
    virtual std::vector<GuardSession> Sessions(const LockPolicy& policy) = 0;
    /// "logind" or "processes", for the log.
    [[nodiscard]] virtual const char* Name() const = 0;
};

/// Sessions found among processes, for systems without logind (see the top of this file).
std::unique_ptr<GuardSessionSource> MakeProcessSessionSource(GuardProcSettings settings);

/// One session as logind describes it.
struct LogindSession
{
    std::string Id;
    uid_t Uid = 0;
    std::string Type; ///< "x11", "wayland", "tty", ...
    std::string State; ///< "active", "online", "closing"
    std::string Display; ///< the X display of an X11 session, else empty
};

/// What the guard asks logind; tests give their own answers.
struct LogindQueries
{
    std::function<std::vector<LogindSession>()> Sessions;
    /// The session a process belongs to, or an empty text when it is in none.
    std::function<std::string(pid_t)> SessionOfProcess;
};

/// The system's logind (sd-login).
LogindQueries SystemLogind();

/**
 * Sessions as logind knows them: its active or online x11 and wayland sessions
 * of protected accounts, with the processes it places in them. A process of the
 * account that logind places in no session (started by the account's service
 * manager, as desktops start their shell and autostart entries, or by this
 * guard) joins the session its XDG_SESSION_ID names, else the one whose
 * processes name its live display, else the account's only graphical session.
 */
std::unique_ptr<GuardSessionSource> MakeLogindSessionSource(
    GuardProcSettings settings, LogindQueries logind = SystemLogind());

/// Whether this system was booted with systemd and logind answers.
bool LogindAnswers();

/// The variables a blocker may take over from its session (display, session bus, locale, ...).
bool IsSessionVariable(std::string_view name);

/// Whether a process's executable @p exe is the file @p program (also once an update replaced it).
bool IsSameProgram(std::string_view exe, std::string_view program);

// ---- reading the process filesystem, shared by both sources ------------------

struct ProcEntry
{
    pid_t Pid = 0;
    uid_t Uid = 0; ///< real user id
    char State = '?';
    pid_t TracerPid = 0;
    uint64_t StartTime = 0;
};

/// Every process under @p procRoot whose status file can be read.
std::vector<ProcEntry> ListProcEntries(const std::string& procRoot);

/// Field 22 of /proc/PID/stat (the start time in clock ticks since boot), or 0 when it cannot be read.
uint64_t ReadProcStartTime(const std::string& procRoot, pid_t pid);

/// The path /proc/PID/exe points to, or an empty text.
std::string ReadProcExe(const std::string& procRoot, pid_t pid);

/// The process's starting environment, in order.
std::vector<std::pair<std::string, std::string>> ReadProcEnvironment(const std::string& procRoot, pid_t pid);

/**
 * How a process running the blocker stands: stopped, traced, tampered with or
 * running. Tampered: a loader variable (LD_PRELOAD, LD_AUDIT, LD_LIBRARY_PATH) in
 * @p environment, or an executable mapping of a file outside /usr, /lib and the
 * blocker's own folder @p programFolder (a library or plugin from the account's
 * own files could switch the blocking off from inside).
 */
BlockerCondition BlockerConditionOf(const std::string& procRoot,
    const ProcEntry& process,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::string& programFolder);
