#pragma once

// The link between the parental lock's guard (root) and the blockers it starts
// in the sessions of protected accounts.
//
// - The guard keeps a folder only root may write, /run/kelda (mode 0755). In it:
//   - guard.sock, a SOCK_SEQPACKET socket any account may connect to. The guard
//     hears a connection only when the kernel's own word on the peer
//     (SO_PEERCRED) names a blocker process it started itself, with the start
//     time it saw when it started it; anyone else gets GuardAnswerNotStarted and
//     is hung up on.
//   - instance-<uid>.lock, one per protected account, owned by root, mode 0600:
//     the single-copy lock of that account's blocker. The child cannot open it,
//     so it cannot hold it; the guard opens it and hands it to the blocker it
//     starts as an inherited descriptor, named by the variable
//     GuardLockFdVariable.
// - A blocker connected to the guard sends one beat (FormatGuardBeat) on every
//   monitor tick: it proves that it works, and says what it sees. The guard ends
//   and replaces a blocker of its own that stays silent for GuardSilenceMs.
//
// Each message is one packet of at most GuardMessageMax bytes of printable
// ASCII; anything else is no message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

inline constexpr char GuardRunFolder[] = "/run/kelda";
inline constexpr char GuardSocketName[] = "guard.sock";
/// Names the descriptor of the account's instance lock in a blocker the guard started.
inline constexpr char GuardLockFdVariable[] = "KELDA_LOCK_FD";
inline constexpr std::size_t GuardMessageMax = 512;

/// The guard's answer to a blocker that connected: it is the guard's own, and is heard.
inline constexpr char GuardAnswerAccepted[] = "accepted";
/// The guard's answer to any other process: it did not start it, and hangs up.
inline constexpr char GuardAnswerNotStarted[] = "not-started";

/// A blocker of the guard's own that sends no beat for this long is ended and replaced.
inline constexpr int64_t GuardSilenceMs = 3000;
/// A newly started blocker's first beat may take this long (start-up, first tick).
inline constexpr int64_t GuardFirstBeatMs = 10000;

/// "<runFolder>/guard.sock".
std::string GuardSocketPath(const std::string& runFolder = GuardRunFolder);
/// "<runFolder>/instance-<uid>.lock".
std::string GuardInstanceLockPath(uid_t uid, const std::string& runFolder = GuardRunFolder);

/// What the blocker knows of the session's accessibility service.
enum class GuardAccessibility
{
    On, ///< the bus answers and accessibility is switched on
    Off, ///< the bus answers but accessibility is switched off (and could not be switched on again)
    Gone, ///< no accessibility bus answers
};

/// One beat: what one monitor tick of a blocker did and saw.
struct GuardBeat
{
    uint64_t Ticks = 0; ///< monitor ticks done since the blocker started
    uint32_t Browsers = 0; ///< running browsers found on this tick, by what they are
    uint32_t Readable = 0; ///< of those, the ones whose address was read
    GuardAccessibility Accessibility = GuardAccessibility::On;
    /// The blocker cannot see every running browser (or cannot see at all).
    bool Blind = false;
    /// When Blind: why, in one short line for the record.
    std::string Why;

    friend bool operator==(const GuardBeat&, const GuardBeat&) = default;
};

/// One line, "beat ticks=N browsers=N readable=N a11y=on|off|gone blind=0|1 why=TEXT" (why last, may hold blanks).
std::string FormatGuardBeat(const GuardBeat& beat);

/// The beat in @p message, or nothing when it is not one (bad form, numbers out of range, not printable ASCII).
std::optional<GuardBeat> ParseGuardBeat(std::string_view message);
