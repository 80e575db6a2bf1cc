#pragma once

// The guard's rounds: twice a second it reads the policy, finds the sessions of
// protected accounts and makes sure a working blocker runs in each of them.
//
// - A working blocker: a process this guard started itself (its id and start
//   time as recorded at the start, not reaped since), running the installed
//   blocker in the session, neither stopped, traced nor tampered with, and, once
//   its first beat is due (GuardFirstBeatMs after the start), beating: one silent
//   for GuardSilenceMs is ended and replaced in the same round and recorded once
//   as blocker-silent. Copies of the blocker the account started itself do not
//   count; they may run on, and end themselves when the guard's socket tells
//   them it did not start them. A stopped, traced or tampered copy of any origin
//   is ended (it could hold the account's instance lock); one of the guard's own
//   is replaced in the same round.
// - A beat saying the blocker cannot see every browser is recorded once per
//   episode as blocker-blind, until a beat says it sees again.
// - A session seen for the first time gets a short grace for its own start-up;
//   any other missing blocker is started in the same round.
// - A guard started again while blockers of the guard before it run: they hold
//   the instance lock until their next connection is answered not-started and
//   they end; each new blocker that finds the lock held ends at once and counts
//   as a failed start, so the next one comes at once and then every 2 seconds
//   (see the tests: a working blocker within 4 s when the old ones end within 3 s).
// - The record gets one blocker-missing entry per ending, not one per round. A
//   blocker that ends again right after each start (no display, a broken
//   installation) is started again every 2 seconds instead of at once
//   (one stopped or tampered with at once), and recorded once as
//   blocker-start-failed until a blocker keeps running. The pause stays that
//   short on purpose: an account that ends each new blocker at once must not win
//   longer and longer gaps without one.

#include "parentallock/guardlink.h"
#include "parentallock/guardsessions.h"
#include "parentallock/guardstart.h"
#include "shared/ShrdLibGuardLink.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

/// What the rounds act through; tests give their own.
struct GuardHooks
{
    std::function<LockPolicy()> ReadPolicy;
    std::function<std::vector<GuardSession>(const LockPolicy&)> Sessions;
    std::function<BlockerStart(const GuardSession&)> Start;
    /// Ends exactly this process at once (SIGKILL); false when it is gone or another process took its id.
    std::function<bool(const GuardBlocker&)> End;
    /// One entry of the record (event, account, message).
    std::function<void(std::string_view, const std::string&, const std::string&)> Record;
};

class GuardWatch
{
public:
    /// How often a round runs: a missing blocker is found within this time.
    static constexpr int64_t RoundMs = 500;
    /// How long a session seen for the first time may run without a blocker: its
    /// own start-up's chance, short enough that a blocker runs within 3 s of the
    /// session (or of its account's protection) all the same.
    static constexpr int64_t NewSessionGraceMs = 1000;
    /// A started blocker that ends sooner counts as a failed start.
    static constexpr int64_t QuickEndMs = 10000;
    /// The pause after the second and every further failed start in a row.
    static constexpr int64_t FailedStartPauseMs = 1000;

    explicit GuardWatch(GuardHooks hooks);

    /// One round at @p nowMs, a steady clock in milliseconds.
    void Round(int64_t nowMs);

    /// A child of the guard ended with @p status (as waitpid gives it).
    void ChildEnded(pid_t pid, int status);

    /// The working-or-not blocker this guard started under @p pid, while it is the
    /// current one of its session and not reaped; nothing otherwise.
    [[nodiscard]] std::optional<GuardOwnBlocker> Own(pid_t pid) const;

    /// A beat from the blocker @p pid at @p nowMs; false when it is not a current own blocker.
    bool Beat(pid_t pid, const GuardBeat& beat, int64_t nowMs);

private:
    struct Track
    {
        int64_t FirstSeenMs = 0;
        bool BlockerSeen = false; ///< a working blocker ran in the session
        bool MissingRecorded = false; ///< the current absence is in the record
        pid_t StartedPid = 0; ///< the blocker this guard started last
        uint64_t StartedStartTime = 0; ///< its start time in /proc, to tell it from a process that took its id
        bool StartedCurrent = false; ///< it has been neither reaped nor ended by the guard
        int64_t StartedMs = 0;
        int64_t LastBeatMs = -1; ///< its last beat; -1 before the first
        bool BlindRecorded = false; ///< the current blind episode is in the record
        GuardSession Session; ///< as last seen, for the record
        bool StartOnTrial = false; ///< that blocker has not yet run for QuickEndMs
        int FailedStarts = 0; ///< starts in a row that ended early or failed
        int64_t NextStartMs = 0;
        bool FailureRecorded = false;
    };

    void Watch(const GuardSession& session, Track& track, int64_t nowMs);
    void StartIn(const GuardSession& session, Track& track, int64_t nowMs);
    void Record(std::string_view event, const GuardSession& session, const std::string& message);
    [[nodiscard]] Track* TrackOf(pid_t pid);

    GuardHooks m_hooks;
    std::map<std::string, Track> m_tracks;
    std::map<pid_t, int> m_endedChildren;
    bool m_damagedRecorded = false;
};
