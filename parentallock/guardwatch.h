#pragma once

// The guard's rounds: once a second it reads the policy, finds the sessions of
// protected accounts and makes sure a working blocker runs in each of them.
//
// - A working blocker: a process running the installed blocker, in the session,
//   neither stopped, traced nor tampered with. A blocker that is any of those is
//   ended and replaced in the same round.
// - A session seen for the first time gets a short grace for the blocker its own
//   start-up launches; any other missing blocker is started in the same round.
// - The record gets one blocker-missing entry per ending, not one per round. A
//   blocker that ends again right after each start (no display, a broken
//   installation) is started again every 3 seconds instead of every second
//   (one stopped or tampered with at once), and recorded once as
//   blocker-start-failed until a blocker keeps running. The pause stays that
//   short on purpose: an account that ends each new blocker at once must not win
//   longer and longer gaps without one.

#include "parentallock/guardsessions.h"
#include "parentallock/guardstart.h"

#include <cstdint>
#include <functional>
#include <map>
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
    /// How long a session seen for the first time may run without a blocker.
    static constexpr int64_t NewSessionGraceMs = 2000;
    /// A started blocker that ends sooner counts as a failed start.
    static constexpr int64_t QuickEndMs = 10000;
    /// The pause after the second and every further failed start in a row.
    static constexpr int64_t FailedStartPauseMs = 2000;

    explicit GuardWatch(GuardHooks hooks);

    /// One round at @p nowMs, a steady clock in milliseconds.
    void Round(int64_t nowMs);

    /// A child of the guard ended with @p status (as waitpid gives it).
    void ChildEnded(pid_t pid, int status);

private:
    struct Track
    {
        int64_t FirstSeenMs = 0;
        bool BlockerSeen = false; ///< a working blocker ran in the session
        bool MissingRecorded = false; ///< the current absence is in the record
        pid_t StartedPid = 0; ///< the blocker this guard started last
        int64_t StartedMs = 0;
        bool StartOnTrial = false; ///< that blocker has not yet run for QuickEndMs
        int FailedStarts = 0; ///< starts in a row that ended early or failed
        int64_t NextStartMs = 0;
        bool FailureRecorded = false;
    };

    void Watch(const GuardSession& session, Track& track, int64_t nowMs);
    void StartIn(const GuardSession& session, Track& track, int64_t nowMs);
    void Record(std::string_view event, const GuardSession& session, const std::string& message);

    GuardHooks m_hooks;
    std::map<std::string, Track> m_tracks;
    std::map<pid_t, int> m_endedChildren;
    bool m_damagedRecorded = false;
};
