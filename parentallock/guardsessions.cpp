/*
 * Finds the graphical sessions of protected accounts from the process entries under a proc root,
 * and reports for each session the environment a blocker should get and the blockers already
 * running in it. Two sources do this: one groups processes by the live display their environment
 * names, the other starts from logind's sessions and places processes in them. Both list the
 * processes, inspect them, feed them to a collector per session, and at the end turn the usable
 * collectors into results. Values read from a process count only as claims and are checked against
 * sockets, owners and character sets before they are passed on. Collectors and account answers
 * live for one Sessions call.
 */
#include "parentallock/guardsessions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

namespace {

// The kernel adds this to the exe link and to mapped paths once the file is unlinked, as happens
// when an upgrade replaces a program that is still running.
constexpr std::string_view DeletedSuffix = " (deleted)";

// Reads until end of file, because files in proc report no useful size beforehand. A file that
// cannot be opened gives an empty text, and a failed read gives what came before it. The limit is
// tested before each read, so the result can pass it by less than one buffer: with limit 4096 and
// 4000 bytes held, one more full read ends at 8096.
std::string ReadWholeFile(const std::string& path, std::size_t limit)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        // A signal that arrives before any data is not the end of the file; without the retry the
        // text would be cut short here.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::string ProcPath(const std::string& procRoot, pid_t pid, const char* file)
{
    return procRoot + "/" + std::to_string(pid) + "/" + file;
}

// Takes plain decimal digits only, so proc entries such as "self" or "meminfo" are refused, as are
// an empty text and "0".
bool ParsePid(const char* text, pid_t& pid)
{
    if (*text == '\0')
        return false;
    long long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        // Testing after each digit keeps the value small enough that the next multiplication
        // cannot overflow, however long the name is.
        if (value > 0x7fffffff)
            return false;
    }
    pid = static_cast<pid_t>(value);
    return value > 0;
}

/// The first number after "Name:" on its line of a status file, or -1.
long long StatusNumber(std::string_view status, std::string_view name)
{
    std::size_t at = 0;
    while (at < status.size()) {
        // The last line may lack a newline; then the end is the text's size and the step past it
        // ends the loop.
        const std::size_t end = std::min(status.find('\n', at), status.size());
        const std::string_view line = status.substr(at, end - at);
        // The colon must follow the name at once, so asking for "Uid" skips a longer name that
        // begins the same way. The strict size test keeps the index of the colon inside the line.
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
            std::size_t i = name.size() + 1;
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if (i == line.size() || line[i] < '0' || line[i] > '9')
                return -1;
            long long value = 0;
            // The bound stops the loop long before the number could overflow. For
            // "Uid:\t1000\t1001" the first blank after 1000 ends it, which yields the real user
            // id.
            for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && value < (1LL << 40); ++i)
                value = value * 10 + (line[i] - '0');
            return value;
        }
        at = end + 1;
    }
    return -1;
}

// Returns the state letter, or '?' when there is none; '?' matches no state that
// BlockerConditionOf tests for.
char StatusState(std::string_view status)
{
    // The leading newline ties the match to the start of a line. The 7 added below skips that
    // newline and the six characters of "State:".
    const std::size_t at = status.find("\nState:");
    if (at == std::string_view::npos)
        return '?';
    std::size_t i = at + 7;
    while (i < status.size() && (status[i] == ' ' || status[i] == '\t'))
        ++i;
    return i < status.size() ? status[i] : '?';
}

/// Field 22 of a stat line, counted from the last ')' (the command name may hold blanks).
uint64_t StatStartTime(std::string_view stat)
{
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos)
        return 0;
    // The last ')' closes field 2, so the first word after it becomes field 3. In "7 (a) b) S 1"
    // that word is "S", although the name itself holds a ')' and a blank.
    int field = 2;
    std::size_t i = close + 1;
    while (i < stat.size()) {
        while (i < stat.size() && stat[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < stat.size() && stat[i] != ' ' && stat[i] != '\n')
            ++i;
        if (i == start)
            break;
        // Field 22 is the start time in clock ticks since boot. A line that ends earlier, or a
        // field with a character other than a digit, gives 0.
        if (++field == 22) {
            uint64_t value = 0;
            for (std::size_t k = start; k < i; ++k) {
                if (stat[k] < '0' || stat[k] > '9')
                    return 0;
                value = value * 10 + static_cast<uint64_t>(stat[k] - '0');
            }
            return value;
        }
    }
    return 0;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// The first entry wins when a name occurs twice. A missing variable and an empty one look the same
// to the callers.
std::string Variable(const Environment& environment, std::string_view name)
{
    for (const auto& [key, value] : environment) {
        if (key == name)
            return value;
    }
    return {};
}

bool HasControlCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; the cast keeps UTF-8 paths acceptable.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

/// The X display without its screen number (":0.0" and "unix:0" are ":0").
std::string XDisplayKey(std::string display)
{
    // Erases four characters and leaves the colon: "unix:0.0" becomes ":0.0", and the cut below
    // makes it ":0".
    if (display.rfind("unix:", 0) == 0)
        display.erase(0, 4);
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return {};
    // The dot is sought only after the last colon, so dots in a host name stay: "pc.lan:10.0"
    // becomes "pc.lan:10".
    const std::size_t dot = display.find('.', colon);
    if (dot != std::string::npos)
        display.resize(dot);
    return display;
}

/// The Wayland socket's path, or an empty text when the environment names none it can place.
std::string WaylandSocket(const Environment& environment)
{
    const std::string name = Variable(environment, "WAYLAND_DISPLAY");
    if (name.empty())
        return {};
    if (name.front() == '/')
        return name;
    // A relative name is placed in the process's own runtime folder: "wayland-0" with
    // "/run/user/1000" gives "/run/user/1000/wayland-0". Whether a socket is there is for Inspect
    // to test.
    const std::string runtime = Variable(environment, "XDG_RUNTIME_DIR");
    return runtime.empty() ? std::string() : runtime + "/" + name;
}

// Keeps the closing slash so that a prefix test matches whole folder names: "/opt/lock/" does not
// match "/opt/locker/x". A path without a slash gives an empty text, which TrustedCodeFile takes
// as no folder.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// Whether an executable mapping of @p file may be part of a working blocker.
bool TrustedCodeFile(std::string_view file, const std::string& programFolder)
{
    // Drops the kernel's mark first, so a library replaced on disk while in use is judged by the
    // folder it came from.
    if (file.size() > DeletedSuffix.size() && file.substr(file.size() - DeletedSuffix.size()) == DeletedSuffix)
        file.remove_suffix(DeletedSuffix.size());
    for (const std::string_view folder : { "/usr/", "/lib/", "/lib64/", "/lib32/", "/libx32/" }) {
        if (file.substr(0, folder.size()) == folder)
            return true;
    }
    // An empty prefix would match any file, hence the test for it.
    return !programFolder.empty() && file.substr(0, programFolder.size()) == programFolder;
}

// Stops at the first executable mapping whose file lies outside the system folders and the
// program's own folder. Only names that begin with '/' are judged, so entries such as "[vdso]" are
// passed over.
bool RunsForeignCode(const std::string& procRoot, pid_t pid, const std::string& programFolder)
{
    const std::string maps = ReadWholeFile(ProcPath(procRoot, pid, "maps"), 8 << 20);
    std::size_t at = 0;
    while (at < maps.size()) {
        const std::size_t end = std::min(maps.find('\n', at), maps.size());
        const std::string_view line = std::string_view(maps).substr(at, end - at);
        at = end + 1;
        // address perms offset device inode [path]; the path may hold blanks.
        std::size_t i = 0;
        std::string_view fields[5];
        // Cuts off the five blank-separated columns and leaves the rest of the line as the path.
        // In "7f00-7f01 r-xp 0000 08:01 42   /usr/lib/my lib.so" the path is "/usr/lib/my lib.so",
        // its blank kept; splitting on blanks throughout would break it.
        for (auto& field : fields) {
            while (i < line.size() && line[i] == ' ')
                ++i;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ')
                ++i;
            field = line.substr(start, i - start);
        }
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::string_view file = line.substr(i);
        // The second column holds the permissions and its third character is the execute bit, as
        // in "r-xp". Data files mapped without that bit do not matter here.
        if (fields[1].size() >= 3 && fields[1][2] == 'x' && !file.empty() && file.front() == '/'
            && !TrustedCodeFile(file, programFolder))
            return true;
    }
    return false;
}

// An empty text fails, so callers need no separate test for a variable that is not set. The letter
// ranges are spelled out so that the process's locale cannot widen them.
bool MadeOf(std::string_view text, std::string_view extra, std::size_t longest)
{
    return !text.empty() && text.size() <= longest && std::all_of(text.begin(), text.end(), [extra](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || extra.find(c) != std::string_view::npos;
    });
}

// Needs a Look function and an answer from it; without either the result is false and the value
// that depends on it is left out.
bool OwnedAs(const GuardProcSettings& settings, const std::string& path, mode_t type, uid_t uid)
{
    const auto facts = settings.Look ? settings.Look(path) : std::nullopt;
    return facts && (facts->Mode & S_IFMT) == type && facts->Uid == uid;
}

/// An X display as a blocker may get it: "[host]:N[.S]", a local one with its server's socket there.
bool UsableXDisplay(const std::string& display, const GuardProcSettings& settings)
{
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos || !MadeOf(display, ":._-", 64))
        return false;
    const std::string key = XDisplayKey(display);
    // The key holds a colon whenever the display does, so the number is what follows it: ":1.0"
    // gives the key ":1" and the number "1".
    const std::string number = key.substr(key.rfind(':') + 1);
    // MadeOf limits the length to six but lets letters through; the second test leaves digits
    // only, because the number becomes part of a socket path.
    if (!MadeOf(number, "", 6) || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // A key that starts with ':' is local and needs its server's socket, for ":1" the file
    // "/tmp/.X11-unix/X1". One with a host, such as "pc:10", has no local socket to look for.
    return key.front() != ':' || settings.SocketExists("/tmp/.X11-unix/X" + number);
}

// Used both to copy locale settings into a blocker's environment and to recognise them in
// IsSessionVariable, so a name added here takes effect in both.
constexpr std::string_view LocaleNames[] = { "LANG",
    "LC_ALL",
    "LC_CTYPE",
    "LC_NUMERIC",
    "LC_TIME",
    "LC_COLLATE",
    "LC_MONETARY",
    "LC_MESSAGES",
    "LC_PAPER",
    "LC_NAME",
    "LC_ADDRESS",
    "LC_TELEPHONE",
    "LC_MEASUREMENT",
    "LC_IDENTIFICATION" };

/**
 * The variables a blocker gets, each from the most trusted source there is and
 * checked (see GuardSession::Environment): @p chosen is the environment of the
 * session process chosen by the rule at the top of guardsessions.h.
 */
Environment TrustedEnvironment(const GuardSession& session,
    const Environment& chosen,
    const std::string& logindXDisplay,
    bool fromLogind,
    const GuardProcSettings& settings)
{
    const uid_t uid = session.Account.Uid;
    Environment trusted;
    // The display logind reports goes before the one a process claims; the process's value is used
    // only where logind has none to offer.
    const std::string display = fromLogind && !logindXDisplay.empty() ? logindXDisplay : Variable(chosen, "DISPLAY");
    if (UsableXDisplay(display, settings))
        trusted.emplace_back("DISPLAY", display);

    // The folder is built from the user id and not read from the process. It must be a directory
    // of that user with mode exactly 0700; if not, the Wayland display, the runtime folder and the
    // bus inside it are all left out.
    const std::string runtime = "/run/user/" + std::to_string(uid);
    const auto runtimeFacts = settings.Look ? settings.Look(runtime) : std::nullopt;
    const bool runtimeOk = runtimeFacts && S_ISDIR(runtimeFacts->Mode) && runtimeFacts->Uid == uid
        && (runtimeFacts->Mode & 07777) == 0700;
    const std::string wayland = Variable(chosen, "WAYLAND_DISPLAY");
    // The permitted characters hold no '/', so the name stays within the runtime folder. An
    // absolute WAYLAND_DISPLAY, which WaylandSocket accepts for finding a session, is therefore
    // not handed to a blocker.
    if (runtimeOk && MadeOf(wayland, "._-", 64) && OwnedAs(settings, runtime + "/" + wayland, S_IFSOCK, uid))
        trusted.emplace_back("WAYLAND_DISPLAY", wayland);

    const std::string xauthority = Variable(chosen, "XAUTHORITY");
    // Only an existing regular file of the account is passed on, so a relative path or a file of
    // another user drops the variable.
    if (!xauthority.empty() && xauthority.front() == '/' && xauthority.size() <= 4096
        && !HasControlCharacter(xauthority) && OwnedAs(settings, xauthority, S_IFREG, uid))
        trusted.emplace_back("XAUTHORITY", xauthority);

    if (runtimeOk)
        trusted.emplace_back("XDG_RUNTIME_DIR", runtime);

    std::string bus;
    const std::string busValue = Variable(chosen, "DBUS_SESSION_BUS_ADDRESS");
    constexpr std::string_view PathPrefix = "unix:path=";
    constexpr std::string_view AbstractPrefix = "unix:abstract=";
    // The socket at the standard place wins over whatever the process names; its own value is
    // looked at only when that socket is absent or has another owner.
    if (runtimeOk && OwnedAs(settings, runtime + "/bus", S_IFSOCK, uid)) {
        bus = std::string(PathPrefix) + runtime + "/bus";
    } else if (busValue.rfind(PathPrefix, 0) == 0) {
        const std::string path = busValue.substr(PathPrefix.size());
        // The set has no ',' or ';', so a value with options or a second address behind the path
        // is refused: "unix:path=/run/x,guid=1" fails at the comma.
        if (!path.empty() && path.front() == '/' && MadeOf(path, "/._-", 256)
            && OwnedAs(settings, path, S_IFSOCK, uid))
            bus = busValue;
    } else if (busValue.rfind(AbstractPrefix, 0) == 0 && MadeOf(busValue.substr(AbstractPrefix.size()), "/._-", 256)) {
        bus = busValue; // an abstract socket has no owner to check; see guardsessions.h
    }
    if (!bus.empty())
        trusted.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus);

    trusted.emplace_back("XDG_SESSION_TYPE", session.Type);
    // The ids made by ProcessSessionSource, such as "1000/x11::0", mean nothing to logind, so they
    // are not exported.
    if (fromLogind)
        trusted.emplace_back("XDG_SESSION_ID", session.Id);
    const std::string desktop = Variable(chosen, "XDG_CURRENT_DESKTOP");
    // The colon is allowed because this variable may hold a list, such as "ubuntu:GNOME".
    if (MadeOf(desktop, ":_-", 64))
        trusted.emplace_back("XDG_CURRENT_DESKTOP", desktop);
    for (const std::string_view name : LocaleNames) {
        const std::string value = Variable(chosen, name);
        if (MadeOf(value, "_.@-", 64))
            trusted.emplace_back(name, value);
    }
    return trusted;
}

/// Gathers one session: its processes, the one whose environment it takes, its blockers.
class SessionCollector
{
public:
    // Id, Account and Type must be filled in before processes are added: AddTo decides by Type,
    // and Finish uses all three for the environment.
    GuardSession Session;
    /// The X display logind gives an X11 session (logind only).
    std::string LogindXDisplay;
    bool FromLogind = false;

    /// A process of the session; @p namesDisplay: its environment names the session's own live display.
    void AddMember(const ProcEntry& process, const Environment& environment, bool namesDisplay)
    {
        m_hasMember = true;
        if (!namesDisplay)
            return;
        // The oldest such process: the account cannot make one older than its
        // session's first ones, however many variables it gives a new one.
        const bool older = process.StartTime < m_chosenStart
            || (process.StartTime == m_chosenStart && process.Pid < m_chosenPid);
        // A chosen pid of 0 means none yet, so the first candidate is taken whatever its start
        // time. Start times are coarse, and the lower pid settles a tie: of pids 90 and 80 that
        // both started at 500, 80 is chosen in whatever order they are listed.
        if (m_chosenPid == 0 || older) {
            m_chosen = environment;
            m_chosenStart = process.StartTime;
            m_chosenPid = process.Pid;
        }
    }

    /// Fills the session's environment from the chosen process and the trusted sources.
    void Finish(const GuardProcSettings& settings)
    {
        // With no chosen process the environment stays empty. LogindXDisplay and FromLogind must
        // be set by then, since they steer which values are taken.
        if (m_chosenPid != 0)
            Session.Environment = TrustedEnvironment(Session, m_chosen, LogindXDisplay, FromLogind, settings);
    }

    // Records a blocker with its condition as found at this moment. It does not count as a member,
    // so a blocker neither makes a session usable nor lends it its environment. The start time
    // goes along with the pid because pids are reused.
    void AddBlocker(const ProcEntry& process,
        const std::string& exe,
        const Environment& environment,
        const std::string& procRoot,
        const std::string& programFolder)
    {
        GuardBlocker blocker;
        blocker.Pid = process.Pid;
        blocker.StartTime = process.StartTime;
        blocker.Exe = exe;
        blocker.Condition = BlockerConditionOf(procRoot, process, environment, programFolder);
        Session.Blockers.push_back(std::move(blocker));
    }

    // A session in which only blockers were found, or in which no process names the display, is
    // not reported.
    [[nodiscard]] bool Usable() const { return m_hasMember && m_chosenPid != 0; }

private:
    bool m_hasMember = false;
    Environment m_chosen;
    uint64_t m_chosenStart = UINT64_MAX;
    pid_t m_chosenPid = 0;
};

/// Account lookups and policy answers, asked once per user id and round.
class ProtectedAccounts
{
public:
    // Keeps references to both arguments, so they must outlive the object; it is created as a
    // local within one Sessions call.
    ProtectedAccounts(const GuardAccountLookup& lookup, const LockPolicy& policy)
        : m_lookup(lookup)
        , m_policy(policy)
    {
    }

    // Gives null both for an unknown user and for one the policy does not protect, and remembers
    // either answer. The pointer leads into a map node, which later insertions do not move, so it
    // holds as long as this object does; Seen relies on that.
    const GuardAccount* Find(uid_t uid)
    {
        auto found = m_known.find(uid);
        if (found == m_known.end()) {
            std::optional<GuardAccount> account = m_lookup ? m_lookup(uid) : std::nullopt;
            if (account && !m_policy.Protects(account->Name, uid))
                account.reset();
            found = m_known.emplace(uid, std::move(account)).first;
        }
        return found->second ? &*found->second : nullptr;
    }

private:
    const GuardAccountLookup& m_lookup;
    const LockPolicy& m_policy;
    std::map<uid_t, std::optional<GuardAccount>> m_known;
};

/// A process of a protected account, with the live displays its environment names.
struct Seen
{
    ProcEntry Process;
    const GuardAccount* Account = nullptr;
    Environment Env;
    std::string Exe;
    bool Blocker = false;
    std::string Wayland; ///< the Wayland socket's path, when it is there
    std::string X; ///< the X display without screen, when its socket is there (or it is remote)
};

// The account may be null, for a process not yet placed in a session. A blocker is told by its
// executable, not by a name the process could give itself.
Seen Inspect(const GuardProcSettings& settings, const ProcEntry& process, const GuardAccount* account)
{
    Seen seen;
    seen.Process = process;
    seen.Account = account;
    seen.Env = ReadProcEnvironment(settings.ProcRoot, process.Pid);
    seen.Exe = ReadProcExe(settings.ProcRoot, process.Pid);
    seen.Blocker = IsSameProgram(seen.Exe, settings.BlockerPath);
    seen.Wayland = WaylandSocket(seen.Env);
    // A display whose socket is gone is cleared, so a leftover variable cannot make a session
    // appear.
    if (!seen.Wayland.empty() && !settings.SocketExists(seen.Wayland))
        seen.Wayland.clear();
    seen.X = XDisplayKey(Variable(seen.Env, "DISPLAY"));
    // For ":0" the socket is "/tmp/.X11-unix/X0". A display with a host name is kept without this
    // test.
    if (!seen.X.empty() && seen.X.front() == ':' && !settings.SocketExists("/tmp/.X11-unix/X" + seen.X.substr(1)))
        seen.X.clear();
    return seen;
}

void AddTo(SessionCollector& collector, const Seen& seen, const GuardProcSettings& settings)
{
    // The blocker's folder counts as a source of its code, so libraries installed beside it do not
    // mark it as tampered with.
    if (seen.Blocker) {
        collector.AddBlocker(seen.Process, seen.Exe, seen.Env, settings.ProcRoot, FolderOf(settings.BlockerPath));
    } else {
        // A Wayland session's process must name its Wayland display; an X program of it only joins.
        const bool wayland = collector.Session.Type == "wayland";
        collector.AddMember(seen.Process, seen.Env, wayland ? !seen.Wayland.empty() : !seen.X.empty());
    }
}

// Moves the sessions out of the collectors, which are not to be used afterwards. The results come
// in the order of the map's text keys, so "10" stands before "2".
std::vector<GuardSession> UsableSessions(std::map<std::string, SessionCollector>& collectors,
    const GuardProcSettings& settings)
{
    std::vector<GuardSession> sessions;
    for (auto& [id, collector] : collectors) {
        if (collector.Usable()) {
            collector.Finish(settings);
            sessions.push_back(std::move(collector.Session));
        }
    }
    return sessions;
}

// Works without logind by treating each pair of user id and display as one session. It keeps
// nothing between calls but its settings.
class ProcessSessionSource final : public GuardSessionSource
{
public:
    explicit ProcessSessionSource(GuardProcSettings settings)
        : m_settings(std::move(settings))
    {
    }

    std::vector<GuardSession> Sessions(const LockPolicy& policy) override
    {
        ProtectedAccounts accounts(m_settings.Lookup, policy);
        std::vector<Seen> seen;
        for (const ProcEntry& process : ListProcEntries(m_settings.ProcRoot)) {
            if (const GuardAccount* account = accounts.Find(process.Uid)) {
                Seen one = Inspect(m_settings, process, account);
                // A process without a live display cannot be placed in a session here and is
                // dropped.
                if (!one.Wayland.empty() || !one.X.empty())
                    seen.push_back(std::move(one));
            }
        }

        // The X displays each Wayland session's processes name, so X-only programs join it.
        std::map<std::pair<uid_t, std::string>, std::string> waylandOfX;
        for (const Seen& s : seen) {
            // This pass must end before any grouping, as an X-only program may be listed before
            // the process that names both displays. The user id in the key keeps accounts apart,
            // and the first Wayland socket found for an X display stays.
            if (!s.Wayland.empty() && !s.X.empty())
                waylandOfX.emplace(std::make_pair(s.Process.Uid, s.X), s.Wayland);
        }

        std::map<std::string, SessionCollector> collectors;
        for (const Seen& s : seen) {
            std::string wayland = s.Wayland;
            if (wayland.empty()) {
                // If one process of user 1000 names both wayland-0 and ":0", another that names
                // only ":0" joins the Wayland session instead of forming an X11 session of its
                // own.
                const auto joined = waylandOfX.find({ s.Process.Uid, s.X });
                if (joined != waylandOfX.end())
                    wayland = joined->second;
            }
            const std::string key = wayland.empty() ? "x11:" + s.X : "wayland:" + wayland;
            const std::string id = std::to_string(s.Process.Uid) + "/" + key;
            SessionCollector& collector = collectors[id];
            // Indexing the map creates a blank collector on first use; the empty id marks it as
            // new, and later processes find it filled.
            if (collector.Session.Id.empty()) {
                collector.Session.Id = id;
                collector.Session.Account = *s.Account;
                collector.Session.Type = wayland.empty() ? "x11" : "wayland";
                // Shows the socket's bare name: "/run/user/1000/wayland-0" becomes "wayland-0".
                collector.Session.Display = wayland.empty() ? s.X : wayland.substr(wayland.rfind('/') + 1);
            }
            AddTo(collector, s, m_settings);
        }
        return UsableSessions(collectors, m_settings);
    }

    [[nodiscard]] const char* Name() const override { return "processes"; }

private:
    GuardProcSettings m_settings;
};

// Takes over a text allocated with malloc, as the sd-login calls return it: copies it, then frees
// it. Null gives an empty text.
std::string TakeText(char* text)
{
    std::string result = text != nullptr ? text : "";
    std::free(text);
    return result;
}

// Takes sessions and their types from logind and uses the processes only to find each one's
// environment and blockers.
class LogindSessionSource final : public GuardSessionSource
{
public:
    LogindSessionSource(GuardProcSettings settings, LogindQueries logind)
        : m_settings(std::move(settings))
        , m_logind(std::move(logind))
    {
    }

    std::vector<GuardSession> Sessions(const LockPolicy& policy) override
    {
        ProtectedAccounts accounts(m_settings.Lookup, policy);
        std::map<std::string, SessionCollector> collectors;
        std::map<uid_t, std::vector<std::string>> sessionsOf;
        for (const LogindSession& info : m_logind.Sessions()) {
            // Text logins and sessions that are closing are skipped, since a blocker needs a
            // running display.
            if ((info.Type != "x11" && info.Type != "wayland") || (info.State != "active" && info.State != "online"))
                continue;
            const GuardAccount* account = accounts.Find(info.Uid);
            if (account == nullptr)
                continue;
            SessionCollector& collector = collectors[info.Id];
            collector.FromLogind = true;
            // Left empty for a Wayland session, so that its DISPLAY comes from the chosen process
            // instead.
            collector.LogindXDisplay = info.Type == "x11" ? info.Display : std::string();
            GuardSession& session = collector.Session;
            session.Id = info.Id;
            session.Account = *account;
            session.Type = info.Type;
            // Brought to the same form as Seen's X display, because SessionNaming compares the
            // two: ":0.0" and ":0" must be equal there.
            session.Display = XDisplayKey(info.Display);
            sessionsOf[info.Uid].push_back(info.Id);
        }
        // With no session to fill, the walk through the processes is spared.
        if (collectors.empty())
            return {};

        // Programs a desktop starts through the account's service manager (its
        // shell, autostart entries, so often the blocker) run outside every
        // session; the blocker this guard starts runs in the guard's unit. Each
        // belongs to the account's session that names its display.
        std::map<std::string, std::set<std::string>> displaysOf;
        std::vector<Seen> outside;
        for (const ProcEntry& process : ListProcEntries(m_settings.ProcRoot)) {
            const auto uidSessions = sessionsOf.find(process.Uid);
            if (uidSessions == sessionsOf.end())
                continue;
            const std::string sessionId = m_logind.SessionOfProcess(process.Pid);
            const auto found = collectors.find(sessionId);
            // The owner must match too: a process that runs under another user id within the
            // session, as after su, must not supply its environment.
            if (found != collectors.end() && found->second.Session.Account.Uid == process.Uid) {
                const Seen seen = Inspect(m_settings, process, &found->second.Session.Account);
                // Notes which displays a session's own processes use, so that processes outside
                // can be matched to it later.
                for (const std::string& display : { seen.Wayland, seen.X }) {
                    if (!display.empty())
                        displaysOf[sessionId].insert(display);
                }
                AddTo(found->second, seen, m_settings);
            } else if (sessionId.empty()) {
                // Only a process in no session at all comes here; one in a session that was not
                // kept, such as a remote shell, is left out. The account stays null, as AddTo does
                // not read it.
                Seen seen = Inspect(m_settings, process, nullptr);
                if (!seen.Wayland.empty() || !seen.X.empty())
                    outside.push_back(std::move(seen));
            }
        }
        // Runs after the whole walk, because the displays of a session are known only once its own
        // processes have all been seen.
        for (const Seen& seen : outside) {
            const std::string id = SessionNaming(seen, sessionsOf[seen.Process.Uid], collectors, displaysOf);
            if (!id.empty())
                AddTo(collectors[id], seen, m_settings);
        }

        std::vector<GuardSession> sessions = UsableSessions(collectors, m_settings);
        // Where logind gave no display, the checked Wayland name stands in. That name exists only
        // after UsableSessions has filled the environment.
        for (GuardSession& session : sessions) {
            if (session.Display.empty())
                session.Display = Variable(session.Environment, "WAYLAND_DISPLAY");
        }
        return sessions;
    }

    [[nodiscard]] const char* Name() const override { return "logind"; }

private:
    /// The account's session a process outside every session belongs to: the one
    /// its XDG_SESSION_ID names, else the one that names its display, else the
    /// account's only graphical session; none when that leaves a doubt.
    static std::string SessionNaming(const Seen& seen,
        const std::vector<std::string>& candidates,
        const std::map<std::string, SessionCollector>& collectors,
        const std::map<std::string, std::set<std::string>>& displaysOf)
    {
        // The claim counts only if it names one of the same account's sessions; any other id is
        // ignored and the display decides.
        const std::string named = Variable(seen.Env, "XDG_SESSION_ID");
        if (std::find(candidates.begin(), candidates.end(), named) != candidates.end())
            return named;
        for (const std::string& id : candidates) {
            const auto displays = displaysOf.find(id);
            // Empty displays are not stored in the sets, so a process that lacks one of the two
            // cannot match by that empty text.
            const bool known = displays != displaysOf.end()
                && (displays->second.count(seen.Wayland) != 0 || displays->second.count(seen.X) != 0);
            // Each candidate id was recorded together with its collector, so the lookup finds it.
            if (known || (!seen.X.empty() && collectors.at(id).Session.Display == seen.X))
                return id;
        }
        // With a single session there is nothing to confuse. With two or more and no match, the
        // empty answer leaves the process out rather than guess.
        return candidates.size() == 1 ? candidates.front() : std::string();
    }

    GuardProcSettings m_settings;
    LogindQueries m_logind;
};

} // namespace

std::optional<GuardAccount> SystemAccount(uid_t uid)
{
    // The strings of the entry lie in this buffer. An entry too large for it makes the call fail,
    // and the account then counts as unknown.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return GuardAccount { found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir, found->pw_shell };
}

// Does not follow a symbolic link but reports the link itself, so a check for a socket or regular
// file, as in OwnedAs, fails on one.
std::optional<GuardFileFacts> LookAtFile(const std::string& path)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return GuardFileFacts { info.st_mode, info.st_uid };
}

// Follows symbolic links, unlike LookAtFile, and says nothing about the owner: it answers only
// whether a socket can be found at the path.
bool IsSocket(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::unique_ptr<GuardSessionSource> MakeProcessSessionSource(GuardProcSettings settings)
{
    return std::make_unique<ProcessSessionSource>(std::move(settings));
}

LogindQueries SystemLogind()
{
    LogindQueries queries;
    queries.Sessions = [] {
        std::vector<LogindSession> sessions;
        char** ids = nullptr;
        const int count = sd_get_sessions(&ids);
        // A failed query gives a negative count, so the loop is skipped. Otherwise the caller owns
        // the array and its strings: TakeText frees each id, even for a session skipped below, and
        // the array goes last.
        for (int i = 0; i < count; ++i) {
            LogindSession session;
            session.Id = TakeText(ids[i]);
            char* text = nullptr;
            // Without an owner the session cannot be matched to an account. A missing type or
            // state only leaves the field empty, and LogindSessionSource then filters the session
            // out.
            if (sd_session_get_uid(session.Id.c_str(), &session.Uid) < 0)
                continue;
            if (sd_session_get_type(session.Id.c_str(), &text) >= 0)
                session.Type = TakeText(text);
            // Reset before each call, since the pointer may still hold the address of a text
            // already freed.
            text = nullptr;
            if (sd_session_get_state(session.Id.c_str(), &text) >= 0)
                session.State = TakeText(text);
            text = nullptr;
            if (sd_session_get_display(session.Id.c_str(), &text) >= 0)
                session.Display = TakeText(text);
            sessions.push_back(std::move(session));
        }
        std::free(ids);
        return sessions;
    };
    queries.SessionOfProcess = [](pid_t pid) {
        char* session = nullptr;
        // A failed query and a process outside any session both give an empty text, which sends
        // the process to the matching by display.
        return sd_pid_get_session(pid, &session) >= 0 ? TakeText(session) : std::string();
    };
    return queries;
}

std::unique_ptr<GuardSessionSource> MakeLogindSessionSource(GuardProcSettings settings, LogindQueries logind)
{
    return std::make_unique<LogindSessionSource>(std::move(settings), std::move(logind));
}

// Asks first whether systemd is the running init, then whether the session list can be read.
// Passing null asks for the count alone; zero sessions is a valid answer, and only a negative
// value means failure.
bool LogindAnswers()
{
    return sd_booted() > 0 && sd_get_sessions(nullptr) >= 0;
}

bool IsSessionVariable(std::string_view name)
{
    // Together with LocaleNames these are the names TrustedEnvironment can set; a variable added
    // there belongs here too.
    static constexpr std::string_view names[] = { "DISPLAY",
        "WAYLAND_DISPLAY",
        "XAUTHORITY",
        "XDG_RUNTIME_DIR",
        "DBUS_SESSION_BUS_ADDRESS",
        "XDG_SESSION_TYPE",
        "XDG_SESSION_ID",
        "XDG_CURRENT_DESKTOP" };
    return std::find(std::begin(names), std::end(names), name) != std::end(names)
        || std::find(std::begin(LocaleNames), std::end(LocaleNames), name) != std::end(LocaleNames);
}

bool IsSameProgram(std::string_view exe, std::string_view program)
{
    // An unreadable exe link is reported as an empty text, which would equal an empty program path
    // and make such processes pass for blockers.
    if (program.empty())
        return false;
    if (exe == program)
        return true;
    // Still recognises a blocker whose file was replaced while it ran: "/usr/bin/x (deleted)" is
    // the same program as "/usr/bin/x". Comparing the sizes first rules out anything between path
    // and mark.
    return exe.size() == program.size() + DeletedSuffix.size() && exe.substr(0, program.size()) == program
        && exe.substr(program.size()) == DeletedSuffix;
}

std::vector<ProcEntry> ListProcEntries(const std::string& procRoot)
{
    std::vector<ProcEntry> entries;
    DIR* dir = ::opendir(procRoot.c_str());
    if (dir == nullptr)
        return entries;
    while (const dirent* item = ::readdir(dir)) {
        ProcEntry entry;
        if (!ParsePid(item->d_name, entry.Pid))
            continue;
        const std::string status = ReadWholeFile(ProcPath(procRoot, entry.Pid, "status"), 65536);
        const long long uid = StatusNumber(status, "Uid");
        if (uid < 0)
            continue; // ended while we looked
        entry.Uid = static_cast<uid_t>(uid);
        entry.State = StatusState(status);
        // A missing line gives -1, which is raised to 0, the value for a process that is not
        // traced.
        entry.TracerPid = static_cast<pid_t>(std::max(0LL, StatusNumber(status, "TracerPid")));
        // Read separately from the stat file; together with the pid it tells a process from a
        // later one that gets the same number.
        entry.StartTime = ReadProcStartTime(procRoot, entry.Pid);
        entries.push_back(entry);
    }
    ::closedir(dir);
    return entries;
}

uint64_t ReadProcStartTime(const std::string& procRoot, pid_t pid)
{
    return StatStartTime(ReadWholeFile(ProcPath(procRoot, pid, "stat"), 4096));
}

std::string ReadProcExe(const std::string& procRoot, pid_t pid)
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink(ProcPath(procRoot, pid, "exe").c_str(), path.data(), path.size());
    // readlink neither ends the text with a null byte nor reports that it was cut, so a result
    // that fills the buffer is taken as cut and refused. Kernel threads and processes we may not
    // look at give an empty path as well.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
}

std::vector<std::pair<std::string, std::string>> ReadProcEnvironment(const std::string& procRoot, pid_t pid)
{
    Environment environment;
    const std::string text = ReadWholeFile(ProcPath(procRoot, pid, "environ"), 4 << 20);
    std::size_t at = 0;
    while (at < text.size()) {
        // Entries end with a null byte; the last may lack it and then runs to the end of the text.
        std::size_t end = text.find('\0', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view item = std::string_view(text).substr(at, end - at);
        const std::size_t equals = item.find('=');
        // Splits at the first '=', so a value may hold more of them: "A=b=c" gives "A" and "b=c".
        // Entries without a name are dropped, and duplicates stay in their order, which matters to
        // Variable.
        if (equals != std::string_view::npos && equals > 0)
            environment.emplace_back(std::string(item.substr(0, equals)), std::string(item.substr(equals + 1)));
        at = end + 1;
    }
    return environment;
}

BlockerCondition BlockerConditionOf(const std::string& procRoot,
    const ProcEntry& process,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::string& programFolder)
{
    // The order decides when several apply: a blocker that is both traced and stopped is reported
    // as traced. The letter 't' is a stop by a tracer, 'T' a stop by a signal.
    if (process.TracerPid != 0 || process.State == 't')
        return BlockerCondition::Traced;
    if (process.State == 'T')
        return BlockerCondition::Stopped;
    for (const auto& [key, value] : environment) {
        // These variables make the dynamic loader take in other libraries, so a value that is not
        // empty settles the matter before the longer look at the memory map.
        if ((key == "LD_PRELOAD" || key == "LD_AUDIT" || key == "LD_LIBRARY_PATH") && !value.empty())
            return BlockerCondition::Tampered;
    }
    return RunsForeignCode(procRoot, process.Pid, programFolder) ? BlockerCondition::Tampered
                                                                 : BlockerCondition::Running;
}
