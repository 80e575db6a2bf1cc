/*
 * Keeps a working blocker in each session the hooks report, judged anew in every round. Round
 * reads the policy, fetches the sessions and hands each to Watch, which ends broken or silent
 * blockers and has StartIn start a replacement when one is due. Between rounds the caller passes
 * in heartbeats and the exit statuses of reaped children, both matched by process id. One track
 * per session id carries the state from round to round: the last start, the count of failed
 * starts, and flags that stop the same entry from being recorded again each round. The caller
 * supplies the time in milliseconds, so its values must come from one clock.
 */
#include "parentallock/guardwatch.h"

#include "shared/ShrdLibLockRecord.h"

#include <algorithm>
#include <set>
#include <sys/wait.h>

namespace {

// Gives, for example, "kid's wayland session on display wayland-0 (5)", the last part being the
// session's id.
std::string SessionText(const GuardSession& session)
{
    return session.Account.Name + "'s " + session.Type + " session on display " + session.Display + " (" + session.Id
        + ")";
}

std::string EndText(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Returns a clause beginning with "it", which Watch sets into its log sentences. Watch passes only
// blockers that are not Running, so the final text is a fallback.
std::string ConditionText(const GuardBlocker& blocker)
{
    const std::string process = " (process " + std::to_string(blocker.Pid) + ")";
    switch (blocker.Condition) {
    case BlockerCondition::Stopped:
        return "it was stopped" + process + "; the guard ended it";
    case BlockerCondition::Traced:
        return "it was being traced by another program" + process + "; the guard ended it";
    case BlockerCondition::Tampered:
        return "it ran with a loader variable or code from outside the system's folders" + process
            + "; the guard ended it";
    case BlockerCondition::Running:
        break;
    }
    return "it ended";
}

// The first failure in a row costs no pause; from the second on the pause is fixed and does not
// grow.
int64_t PauseAfter(int failedStarts)
{
    return failedStarts <= 1 ? 0 : GuardWatch::FailedStartPauseMs;
}

} // namespace

GuardWatch::GuardWatch(GuardHooks hooks)
    : m_hooks(std::move(hooks))
{
}

// Call it once the child has been waited for and before the next Round, which uses the status to
// say how the blocker ended and then drops it.
void GuardWatch::ChildEnded(pid_t pid, int status)
{
    m_endedChildren[pid] = status;
    if (Track* track = TrackOf(pid))
        track->StartedCurrent = false; // reaped: its id may go to another process now
}

// Only the blocker last started in a session and still current matches. The pointer leads into
// m_tracks, so it must not be kept across Round, which erases tracks.
GuardWatch::Track* GuardWatch::TrackOf(pid_t pid)
{
    for (auto& [id, track] : m_tracks) {
        if (track.StartedCurrent && track.StartedPid == pid)
            return &track;
    }
    return nullptr;
}

// The start time and user id are returned along with the id, so a caller can tell this process
// from a later one with the same number.
std::optional<GuardOwnBlocker> GuardWatch::Own(pid_t pid) const
{
    for (const auto& [id, track] : m_tracks) {
        if (track.StartedCurrent && track.StartedPid == pid)
            return GuardOwnBlocker { pid, track.StartedStartTime, track.Session.Account.Uid };
    }
    return std::nullopt;
}

// Returns false for a process that is not a current blocker. A blind beat still counts as a sign
// of life; it is recorded once, and again only after a beat that was not blind.
bool GuardWatch::Beat(pid_t pid, const GuardBeat& beat, int64_t nowMs)
{
    Track* track = TrackOf(pid);
    if (track == nullptr)
        return false;
    track->LastBeatMs = nowMs;
    if (beat.Blind && !track->BlindRecorded) {
        Record(lock_event::BlockerBlind,
            track->Session,
            "The blocker in " + SessionText(track->Session) + " (process " + std::to_string(pid)
                + ") cannot see every browser: " + (beat.Why.empty() ? "it gave no reason" : beat.Why) + ".");
        track->BlindRecorded = true;
    } else if (!beat.Blind) {
        track->BlindRecorded = false;
    }
    return true;
}

void GuardWatch::Round(int64_t nowMs)
{
    const LockPolicy policy = m_hooks.ReadPolicy();
    if (policy.State == LockPolicyState::Damaged && !m_damagedRecorded) {
        std::string message = "The parental lock's policy cannot be trusted, so every account but root is protected";
        for (const std::string& problem : policy.Problems)
            message += ". " + problem;
        m_hooks.Record(lock_event::PolicyDamaged, "", message + ".");
    }
    // Cleared as soon as the policy is no longer damaged, so new damage later is recorded again.
    m_damagedRecorded = policy.State == LockPolicyState::Damaged;

    std::set<std::string> present;
    for (const GuardSession& session : m_hooks.Sessions(policy)) {
        present.insert(session.Id);
        // An id seen for the first time gets a fresh track, and its grace period starts now; a
        // known id keeps its history.
        const auto [found, added] = m_tracks.try_emplace(session.Id);
        if (added)
            found->second.FirstSeenMs = nowMs;
        Watch(session, found->second, nowMs);
    }
    // A vanished session loses its track, failure count included. Its blocker is not ended here,
    // but Own and Beat no longer know it.
    for (auto track = m_tracks.begin(); track != m_tracks.end();) {
        if (present.count(track->first) == 0)
            track = m_tracks.erase(track);
        else
            ++track;
    }
    // Cleared only after all sessions were watched. A status kept longer could be taken for that
    // of a later process with the same id.
    m_endedChildren.clear();
}

// Works in stages: end broken blockers, check the own one for silence, return if it is fine, else
// work out the reason, count a quick end as a failed start, record, and start a replacement once
// any pause is over.
void GuardWatch::Watch(const GuardSession& session, Track& track, int64_t nowMs)
{
    // The copy lets Beat and Own name the session and its account between rounds.
    track.Session = session;
    const GuardBlocker* own = nullptr;
    const GuardBlocker* broken = nullptr;
    for (const GuardBlocker& blocker : session.Blockers) {
        // The id alone is not enough, since the system reuses ids; the start time tells the
        // processes apart.
        const bool mine = track.StartedCurrent && blocker.Pid == track.StartedPid
            && blocker.StartTime == track.StartedStartTime;
        if (blocker.Condition != BlockerCondition::Running) {
            // Ended before a new one starts: the newcomer would otherwise find the
            // instance lock held by the broken one and end at once.
            (void)m_hooks.End(blocker);
            if (mine)
                broken = &blocker;
        } else if (mine) {
            // A running blocker that this guard did not start is left alone and does not count as
            // the session's own.
            own = &blocker;
        }
    }
    std::string reason;
    if (own != nullptr) {
        // Before the first beat (LastBeatMs is -1) the limit runs from the start; afterwards it
        // runs from the latest beat.
        const int64_t due
            = track.LastBeatMs >= 0 ? track.LastBeatMs + GuardSilenceMs : track.StartedMs + GuardFirstBeatMs;
        if (nowMs >= due) {
            (void)m_hooks.End(*own);
            // With no beat yet, -1 loses to the start time: started at 10000 and checked at 45000
            // gives 35000 ms, written as 35 s.
            const int64_t silentMs = nowMs - std::max(track.LastBeatMs, track.StartedMs);
            const std::string what = "sent no beat for " + std::to_string(silentMs / 1000) + " s (process "
                + std::to_string(own->Pid) + "); the guard ended it";
            Record(lock_event::BlockerSilent, session, "The blocker in " + SessionText(session) + " " + what + ".");
            reason = "it " + what;
            own = nullptr;
        }
    }
    if (own != nullptr) {
        // A new blocker is on trial until it has run for QuickEndMs. Clearing the count any
        // earlier would let one that dies soon after each start look like a first failure every
        // time.
        if (!track.StartOnTrial || nowMs - track.StartedMs >= QuickEndMs) {
            if (track.FailureRecorded)
                Record(lock_event::BlockerStarted, session, "The blocker in " + SessionText(session) + " runs again.");
            track.FailedStarts = 0;
            track.NextStartMs = 0;
            track.FailureRecorded = false;
            track.StartOnTrial = false;
        }
        // Set even during the trial, so a later loss reads "it ended" and gets no new-session
        // grace.
        track.BlockerSeen = true;
        track.MissingRecorded = false;
        return;
    }
    // Whatever became of it, the last one started is no longer heard on the socket.
    const bool silent = !reason.empty();
    track.StartedCurrent = false;

    std::string endText;
    // A status is there only if ChildEnded came before this round; then the reason reads, for
    // example, "it ended (signal 9)".
    const auto ended = m_endedChildren.find(track.StartedPid);
    if (track.StartedPid != 0 && ended != m_endedChildren.end())
        endText = " (" + EndText(ended->second) + ")";
    if (broken != nullptr)
        reason = ConditionText(*broken);
    else if (!silent)
        reason = track.BlockerSeen || track.StartOnTrial ? "it ended" + endText : "it was never started";
    const bool endedByGuard = broken != nullptr || silent;
    if (track.StartOnTrial) {
        track.StartOnTrial = false;
        // Two quick ends in a row: the first sets the count to 1 and allows a restart at once, the
        // second sets it to 2, brings the pause and records the failure. A blocker that ran longer
        // is not counted.
        if (nowMs - track.StartedMs < QuickEndMs) {
            ++track.FailedStarts;
            // A blocker that ends by itself again and again gets a pause between
            // starts; one the account stops or tampers with is replaced at once.
            track.NextStartMs = endedByGuard ? nowMs : nowMs + PauseAfter(track.FailedStarts);
            if (track.FailedStarts >= 2 && !track.FailureRecorded) {
                Record(lock_event::BlockerStartFailed,
                    session,
                    "The blocker in " + SessionText(session) + " did not keep running, "
                        + std::to_string(track.FailedStarts) + " times in a row soon after a start; the last time "
                        + reason + ". The guard keeps starting it every few seconds.");
                track.FailureRecorded = true;
            }
        }
    }

    if (!track.MissingRecorded) {
        // A session this new that has had no blocker is left alone for now: the return skips the
        // start as well as the entry.
        if (!track.BlockerSeen && !endedByGuard && nowMs - track.FirstSeenMs < NewSessionGraceMs)
            return;
        // While starts keep failing, the failure entry stands for every further ending;
        // a silent blocker has its own entry.
        if (!track.FailureRecorded && !silent)
            Record(lock_event::BlockerMissing,
                session,
                "No working blocker in " + SessionText(session) + ": " + reason + ".");
        track.MissingRecorded = true;
    }
    // During a pause the rounds end here without a start; the track is simply looked at again next
    // time.
    if (nowMs >= track.NextStartMs)
        StartIn(session, track, nowMs);
}

// A successful start opens a new trial and resets LastBeatMs, so a beat of the previous blocker
// cannot vouch for this one. FailedStarts is kept until the trial is passed.
void GuardWatch::StartIn(const GuardSession& session, Track& track, int64_t nowMs)
{
    const BlockerStart started = m_hooks.Start(session);
    if (started.Pid != 0) {
        track.StartedPid = started.Pid;
        track.StartedStartTime = started.StartTime;
        track.StartedCurrent = true;
        track.StartedMs = nowMs;
        track.LastBeatMs = -1;
        track.StartOnTrial = true;
        // While starts keep failing, the failure entry stands for every further start.
        if (!track.FailureRecorded)
            Record(lock_event::BlockerStarted,
                session,
                "Started the blocker in " + SessionText(session) + " as process " + std::to_string(started.Pid) + ".");
        return;
    }
    ++track.FailedStarts;
    // The floor of 1000 ms matters after the first failure, where PauseAfter gives 0; without it
    // the next round would try again at once.
    track.NextStartMs = nowMs + std::max<int64_t>(PauseAfter(track.FailedStarts), 1000);
    // A start that fails outright is recorded the first time, while quick ends need two in a row.
    if (!track.FailureRecorded) {
        Record(lock_event::BlockerStartFailed,
            session,
            "Could not start the blocker in " + SessionText(session) + ": " + started.Error
                + "; the guard keeps trying every few seconds.");
        track.FailureRecorded = true;
    }
}

// Adds the account's name to the entry. Round calls the hook directly for a damaged policy, which
// belongs to no single account.
void GuardWatch::Record(std::string_view event, const GuardSession& session, const std::string& message)
{
    m_hooks.Record(event, session.Account.Name, message);
}
