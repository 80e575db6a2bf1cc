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

#include "shared/ShrdLibParentalLock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    /// The session's variables a blocker gets (only names IsSessionVariable accepts),
    /// from the session process that has the most of them.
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

/// The variables a blocker takes over from its session (display, buses, locale, ...).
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
