/*
 * Drives a GuardWatch with recording hooks and a clock the tests set, and checks when blockers are
 * started, ended and recorded. The hooks read the fixture's session and policy at call time; a
 * test edits these, calls Round with a time, then looks at the counters and lists the hooks
 * filled. The start hook hands out a pid but puts no blocker into the session, so a test does that
 * itself, mostly with StartedOneRuns. Tests that need a proven blocker begin with Settle.
 */
#include "parentallock/guardwatch.h"
#include "shared/ShrdLibLockRecord.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

/// One session whose blockers the test sets; starts and records are counted.
/// Every round, each blocker in the session that the watch started beats first
/// (unless Beating is off); a blocker's start time in the fixture is its id × 10.
class WatchTest : public ::testing::Test
{
protected:
    WatchTest()
    {
        m_session.Id = "7";
        m_session.Account = { "anna", 1000, 1000, "/home/anna", "/bin/sh" };
        m_session.Type = "x11";
        m_session.Display = ":0";
        m_session.Environment = { { "DISPLAY", ":0" } };
        GuardHooks hooks;
        hooks.ReadPolicy = [this] { return Policy; };
        hooks.Sessions = [this](const LockPolicy&) {
            return SessionPresent ? std::vector<GuardSession> { m_session } : std::vector<GuardSession> {};
        };
        hooks.Start = [this](const GuardSession&) {
            BlockerStart started;
            if (StartError.empty()) {
                // m_lastPid begins at 1000 and is raised first, so the pids are 1001, 1002 and so
                // on, clear of the 50 and 60 that tests pick for blockers the watch did not start.
                started.Pid = ++m_lastPid;
                started.StartTime = StartTimeOf(started.Pid);
            } else {
                started.Error = StartError;
            }
            // Failed attempts count too, whether or not StartError is set;
            // FailingStartIsRecordedOnceAndRetried needs that.
            ++Starts;
            // m_now is in milliseconds and was set before the watch's round began, so the division
            // gives the second of the running round; a start at 1500 ms is noted as 1.
            StartSeconds.push_back(m_now / 1000);
            return started;
        };
        hooks.End = [this](const GuardBlocker& blocker) {
            Ended.push_back(blocker.Pid);
            return true;
        };
        hooks.Record = [this](std::string_view event, const std::string& account, const std::string& message) {
            Events.emplace_back(event);
            EXPECT_TRUE(event == lock_event::PolicyDamaged || account == "anna") << event;
            Messages.push_back(message);
        };
        m_watch = std::make_unique<GuardWatch>(hooks);
        Policy.State = LockPolicyState::Read;
        Policy.Accounts = { "anna" };
    }

    static uint64_t StartTimeOf(pid_t pid) { return static_cast<uint64_t>(pid) * 10; }
    void SetBlocker(BlockerCondition condition, pid_t pid = 50)
    {
        // Replaces the whole list, unlike AddBlocker, so an earlier blocker vanishes from the
        // session in the same step. With pid 50 the start time is 500.
        m_session.Blockers = { { pid, StartTimeOf(pid), "/usr/lib/kelda/fenraw32", condition } };
    }
    void AddBlocker(pid_t pid, uint64_t startTime, BlockerCondition condition = BlockerCondition::Running)
    {
        m_session.Blockers.push_back({ pid, startTime, "/usr/lib/kelda/fenraw32", condition });
    }
    void RemoveBlocker(pid_t pid)
    {
        std::erase_if(m_session.Blockers, [pid](const GuardBlocker& blocker) { return blocker.Pid == pid; });
    }
    void NoBlocker() { m_session.Blockers.clear(); }
    /// The blocker this watch started last, now running in the session.
    void StartedOneRuns() { SetBlocker(BlockerCondition::Running, m_lastPid); }
    pid_t LastStarted() const { return m_lastPid; }
    void Round(int64_t seconds) { RoundAtMs(seconds * 1000); }
    void RoundAtMs(int64_t ms)
    {
        m_now = ms;
        // The beat carries the same time as the round that follows, so a jump of many seconds
        // between two rounds is no silence. The result is dropped because a blocker the watch did
        // not start is refused, and some tests list such blockers.
        if (Beating) {
            for (const GuardBlocker& blocker : m_session.Blockers)
                (void)m_watch->Beat(blocker.Pid, NextBeat, ms);
        }
        m_watch->Round(m_now);
    }
    void ChildEnded(int status) { m_watch->ChildEnded(m_lastPid, status); }
    // The status has the form waitpid gives: 9 is a death by signal 9, 1 << 8 an exit with status
    // 1.
    void ChildEnded(pid_t pid, int status) { m_watch->ChildEnded(pid, status); }
    GuardWatch& Watch() { return *m_watch; }

    /// Lets the watch start a blocker that then runs past its trial; returns the next free second.
    int64_t Settle()
    {
        // Round 0 shows the watch the session and round 1, past the new session's grace, starts
        // pid 1001, which then runs and beats in the eleven rounds from 2 to 12.
        Round(0);
        Round(1);
        StartedOneRuns();
        for (int second = 2; second < 13; ++second)
            Round(second);
        // The counters go back to nothing, but the watch and m_lastPid keep their state: pid 1001
        // is still the current blocker, its last beat was at 12000 ms, and the next start gets
        // 1002.
        Starts = 0;
        StartSeconds.clear();
        Ended.clear();
        Events.clear();
        Messages.clear();
        return 13;
    }

    LockPolicy Policy;
    bool SessionPresent = true;
    bool Beating = true;
    GuardBeat NextBeat;
    std::string StartError;
    int Starts = 0;
    std::vector<int64_t> StartSeconds;
    std::vector<pid_t> Ended;
    std::vector<std::string> Events;
    std::vector<std::string> Messages;

private:
    GuardSession m_session;
    pid_t m_lastPid = 1000;
    int64_t m_now = 0;
    std::unique_ptr<GuardWatch> m_watch;
};

using EventList = std::vector<std::string>;

TEST_F(WatchTest, NewSessionGetsABlockerWithinThreeSeconds)
{
    RoundAtMs(0);
    RoundAtMs(GuardWatch::RoundMs);
    EXPECT_EQ(Starts, 0) << "the session's own start-up gets its chance first";
    // The grace counts from the round that first saw the session, here at 0 ms, and a round
    // exactly at its end already starts a blocker.
    RoundAtMs(GuardWatch::NewSessionGraceMs);
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(Events, (EventList { lock_event::BlockerMissing, lock_event::BlockerStarted }));
    EXPECT_NE(Messages[0].find("never started"), std::string::npos) << Messages[0];
    StartedOneRuns();
    for (int second = 3; second < 30; ++second)
        Round(second);
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(Events.size(), 2U);
}

TEST_F(WatchTest, CopiesTheGuardDidNotStartDoNotCount)
{
    // The account's own copy (detection off, say), and a process that got the id
    // of the guard's blocker after it ended.
    SetBlocker(BlockerCondition::Running, 50);
    Round(0);
    Round(1);
    ASSERT_EQ(Starts, 1);
    const pid_t own = LastStarted();
    // For pid 1001 the start hook reported 10010; the session now shows 10011, so the watch finds
    // its own blocker missing and starts 1002.
    AddBlocker(own, StartTimeOf(own) + 1);
    Round(2);
    EXPECT_EQ(Starts, 2) << "the same id with another start time is another process";
    EXPECT_TRUE(Ended.empty()) << "they may run on; they end themselves when the socket turns them away";
    EXPECT_FALSE(Watch().Own(50).has_value());
    EXPECT_FALSE(Watch().Beat(50, GuardBeat {}, 2000));
    const auto current = Watch().Own(LastStarted());
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->StartTime, StartTimeOf(LastStarted()));
    EXPECT_EQ(current->Uid, 1000U);
    ChildEnded(0);
    EXPECT_FALSE(Watch().Own(LastStarted()).has_value()) << "a reaped child's id may belong to anyone";
}

TEST_F(WatchTest, EndedBlockerIsRecordedOnceAndStartedInTheSameRound)
{
    const int64_t at = Settle();
    NoBlocker();
    Round(at);
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(Events, (EventList { lock_event::BlockerMissing, lock_event::BlockerStarted }));
    EXPECT_NE(Messages[0].find("it ended"), std::string::npos) << Messages[0];
    // The new one runs for a while and is killed too: one more entry pair, no more.
    StartedOneRuns();
    // Nineteen rounds of running carry the new copy past its trial. Without them its end would
    // belong to the same episode and bring no new missing entry.
    for (int64_t second = at + 1; second < at + 20; ++second)
        Round(second);
    NoBlocker();
    ChildEnded(9); // as waitpid reports a SIGKILL
    Round(at + 20);
    EXPECT_EQ(Starts, 2);
    EXPECT_EQ(Events.size(), 4U);
    EXPECT_NE(Messages[2].find("it ended (signal 9)"), std::string::npos) << Messages[2];
}

TEST_F(WatchTest, BrokenBlockerIsEndedAndReplaced)
{
    const std::pair<BlockerCondition, const char*> cases[] = {
        { BlockerCondition::Stopped, "stopped" },
        { BlockerCondition::Traced, "traced" },
        { BlockerCondition::Tampered, "loader variable or code from outside" },
    };
    int64_t second = Settle();
    for (const auto& [condition, words] : cases) {
        SCOPED_TRACE(words);
        StartedOneRuns();
        second += 15; // the last replacement has long proved itself
        // On the first pass Settle returned 13, so this healthy round is at 28 s and the broken
        // one at 29 s. The beat sent with both rules out silence as the reason for ending the
        // blocker.
        Round(second++);
        Events.clear();
        Messages.clear();
        Ended.clear();
        const int startsBefore = Starts;
        const pid_t broken = LastStarted();
        SetBlocker(condition, broken);
        Round(second++);
        EXPECT_EQ(Ended, std::vector<pid_t> { broken });
        EXPECT_EQ(Starts, startsBefore + 1);
        ASSERT_EQ(Events, (EventList { lock_event::BlockerMissing, lock_event::BlockerStarted }));
        EXPECT_NE(Messages[0].find(words), std::string::npos) << Messages[0];
    }
    // A broken copy the guard did not start is ended too (it could hold the
    // instance lock), but says nothing about the guard's own.
    StartedOneRuns();
    second += 15;
    Round(second++);
    Events.clear();
    Ended.clear();
    const int startsBefore = Starts;
    // Its start time fits its pid, yet the watch did not start it. Unlike the running copy 50 in
    // CopiesTheGuardDidNotStartDoNotCount, a stopped one is ended, without a start or an entry.
    AddBlocker(60, 600, BlockerCondition::Stopped);
    Round(second++);
    EXPECT_EQ(Ended, std::vector<pid_t> { 60 });
    EXPECT_EQ(Starts, startsBefore);
    EXPECT_TRUE(Events.empty());
}

TEST_F(WatchTest, BlockerEndingRightAfterEachStartIsRecordedOnceAndStartedEveryThreeSeconds)
{
    const int64_t at = Settle();
    NoBlocker();
    // The first ending, at 13 s, is replaced at once, the next copy a second later, and from then
    // on there are two seconds between starts: 13, 14, 16, 18. In a round without a start the same
    // pid stays the last one, so ChildEnded names it a second time, which must change nothing.
    for (int64_t second = at; second < at + 60; ++second) {
        ChildEnded(1 << 8); // exit status 1: each new copy ends at once
        Round(second);
    }
    EXPECT_EQ(Events,
        (EventList { lock_event::BlockerMissing,
            lock_event::BlockerStarted,
            lock_event::BlockerStarted,
            lock_event::BlockerStartFailed }));
    EXPECT_NE(Messages[3].find("it ended (exit status 1)"), std::string::npos) << Messages[3];
    // Never a longer gap than 2 seconds, so ending each new copy at once wins nothing.
    ASSERT_GE(StartSeconds.size(), 2U);
    EXPECT_EQ(StartSeconds[0], at);
    EXPECT_EQ(StartSeconds[1], at + 1);
    for (std::size_t i = 2; i < StartSeconds.size(); ++i)
        EXPECT_EQ(StartSeconds[i] - StartSeconds[i - 1], 2) << i;

    // Once a copy keeps running, the record says so, and the next ending is new again.
    const int startsBefore = Starts;
    int64_t second = at + 60;
    // No child ends here, so the loop waits for the next due start; second then stands one past
    // the round that made it.
    for (; Starts == startsBefore; ++second)
        Round(second);
    StartedOneRuns();
    for (const int64_t end = second + 15; second < end; ++second)
        Round(second);
    EXPECT_EQ(Events.back(), lock_event::BlockerStarted);
    EXPECT_NE(Messages.back().find("runs again"), std::string::npos) << Messages.back();
    NoBlocker();
    Round(second);
    // Four entries of the failed episode, one saying that it runs again, then a fresh pair for the
    // new ending: 4 + 1 + 2.
    EXPECT_EQ(Events.size(), 7U);
    EXPECT_EQ(Events[5], lock_event::BlockerMissing);
}

TEST_F(WatchTest, BlockerStoppedRightAfterEachStartIsReplacedAtOnce)
{
    const int64_t at = Settle();
    // No gap applies here as it does to copies that end by themselves: ten rounds give ten ends
    // and ten starts, at 13 to 22 s. The entries still stop after the fourth.
    for (int64_t second = at; second < at + 10; ++second) {
        SetBlocker(BlockerCondition::Stopped, LastStarted());
        Round(second);
    }
    ASSERT_EQ(StartSeconds.size(), 10U);
    for (std::size_t i = 0; i < StartSeconds.size(); ++i)
        EXPECT_EQ(StartSeconds[i], at + static_cast<int64_t>(i));
    EXPECT_EQ(Ended.size(), 10U);
    EXPECT_EQ(Events,
        (EventList { lock_event::BlockerMissing,
            lock_event::BlockerStarted,
            lock_event::BlockerStarted,
            lock_event::BlockerStartFailed }));
    EXPECT_NE(Messages[3].find("stopped"), std::string::npos) << Messages[3];
}

TEST_F(WatchTest, SilentBlockerIsEndedAndReplacedWithOneEntry)
{
    const int64_t at = Settle();
    const pid_t first = LastStarted();
    Beating = false; // the last beat came at the start of second at - 1
    // The last beat was at 12000 ms. One round before the silence limit nothing happens; the round
    // exactly at the limit ends the blocker.
    RoundAtMs((at - 1) * 1000 + GuardSilenceMs - GuardWatch::RoundMs);
    EXPECT_TRUE(Ended.empty());
    RoundAtMs((at - 1) * 1000 + GuardSilenceMs);
    EXPECT_EQ(Ended, std::vector<pid_t> { first });
    EXPECT_EQ(Starts, 1) << "replaced in the same round";
    EXPECT_EQ(Events, (EventList { lock_event::BlockerSilent, lock_event::BlockerStarted }));
    EXPECT_NE(Messages[0].find("no beat for 3 s"), std::string::npos) << Messages[0];
    EXPECT_FALSE(Watch().Own(first).has_value()) << "no longer heard on the socket";

    // The new one gets GuardFirstBeatMs for its first beat, then goes the same way if it never beats.
    StartedOneRuns();
    // The round that ended the first blocker also started the second, so the time for the first
    // beat counts from there.
    const int64_t started = (at - 1) * 1000 + GuardSilenceMs;
    for (int64_t ms = started + GuardWatch::RoundMs; ms < started + GuardFirstBeatMs; ms += GuardWatch::RoundMs)
        RoundAtMs(ms);
    EXPECT_EQ(Ended.size(), 1U);
    RoundAtMs(started + GuardFirstBeatMs);
    EXPECT_EQ(Ended.size(), 2U);
    EXPECT_EQ(std::count(Events.begin(), Events.end(), lock_event::BlockerSilent), 2);
}

TEST_F(WatchTest, BlindBeatIsRecordedOncePerEpisode)
{
    int64_t second = Settle();
    // Two runs of blind beats with two seeing ones between. The first beat of a run is recorded
    // with its reason; later ones in the run are not, and neither is the return to sight.
    const struct
    {
        bool Blind;
        const char* Why;
    } beats[] = { { true, "Chromium (pid 42): address unreadable" }, { true, "again" }, { true, "again" },
        { false, "" }, { false, "" }, { true, "accessibility switched off" }, { true, "still" } };
    for (const auto& beat : beats) {
        NextBeat.Blind = beat.Blind;
        NextBeat.Why = beat.Why;
        Round(second++);
    }
    EXPECT_EQ(Events, (EventList { lock_event::BlockerBlind, lock_event::BlockerBlind }));
    ASSERT_EQ(Messages.size(), 2U);
    EXPECT_NE(Messages[0].find("Chromium (pid 42): address unreadable"), std::string::npos) << Messages[0];
    EXPECT_NE(Messages[1].find("accessibility switched off"), std::string::npos) << Messages[1];
    EXPECT_EQ(Starts, 0) << "a blind blocker that beats still works";
}

/// A guard started again while a blocker of the guard before it runs: it holds the
/// instance lock until it connects, is told the new guard did not start it, and
/// ends (after the time the parameter gives); each new blocker that finds the lock
/// held ends at once.
class GuardRestartTest : public WatchTest, public ::testing::WithParamInterface<int64_t>
{
};

TEST_P(GuardRestartTest, ConvergesWithinSeconds)
{
    const int64_t oldEndsMs = GetParam();
    // The start time is 7 and not the 500 that StartTimeOf gives; either way this watch has no
    // record of starting it.
    AddBlocker(50, 7);
    bool oldRuns = true;
    pid_t failing = 0;
    int handled = 0;
    int64_t workingFromMs = -1;
    int startsWhenWorking = 0;
    for (int64_t ms = 0; ms <= 15000; ms += GuardWatch::RoundMs) {
        if (oldRuns && ms >= oldEndsMs) {
            RemoveBlocker(50);
            oldRuns = false;
        }
        // A copy that found the lock held is gone before the next round, so it never sends a beat.
        if (failing != 0) {
            RemoveBlocker(failing);
            ChildEnded(failing, 1 << 8);
            failing = 0;
        }
        RoundAtMs(ms);
        if (Starts > handled) {
            handled = Starts;
            AddBlocker(LastStarted(), StartTimeOf(LastStarted()));
            // Whether a new copy gets the lock is settled by oldRuns in the round of its start;
            // the first one started after the old blocker left is the working one.
            if (oldRuns)
                failing = LastStarted();
            else if (workingFromMs < 0) {
                workingFromMs = ms;
                startsWhenWorking = Starts;
            }
        }
    }
    ASSERT_GE(workingFromMs, 0);
    EXPECT_LE(workingFromMs, 4000);
    EXPECT_EQ(Starts, startsWhenWorking) << "no start after the one that took the lock";
    EXPECT_TRUE(Watch().Own(LastStarted()).has_value());
    EXPECT_TRUE(std::find(Ended.begin(), Ended.end(), 50) == Ended.end()) << "the old blocker ends by itself";
}

INSTANTIATE_TEST_SUITE_P(OldBlockerEndsAfter, GuardRestartTest, ::testing::Values(300, 1200, 2600));

TEST_F(WatchTest, FailingStartIsRecordedOnceAndRetried)
{
    StartError = "could not run the blocker: No such file or directory";
    // Thirty attempts, at seconds 1 to 30, leave two entries. A start that fails outright is tried
    // again in the next one-second round, without the two-second gap for copies that start and
    // then end.
    for (int second = 0; second <= 30; ++second)
        Round(second);
    EXPECT_EQ(Events, (EventList { lock_event::BlockerMissing, lock_event::BlockerStartFailed }));
    EXPECT_NE(Messages[1].find("No such file or directory"), std::string::npos);
    // The first start after the new session's grace, then one a second.
    std::vector<int64_t> everySecond;
    for (int64_t second = 1; second <= 30; ++second)
        everySecond.push_back(second);
    EXPECT_EQ(StartSeconds, everySecond);
}

TEST_F(WatchTest, SessionThatEndsIsForgotten)
{
    // The watch has seen the session once, but it is gone before its grace is over, so no start
    // falls due.
    Round(0);
    SessionPresent = false;
    for (int second = 1; second < 10; ++second)
        Round(second);
    EXPECT_EQ(Starts, 0);
    EXPECT_TRUE(Events.empty());
}

TEST_F(WatchTest, DamagedPolicyIsRecordedOncePerDamage)
{
    const int64_t at = Settle();
    Policy.State = LockPolicyState::Damaged;
    Policy.Problems = { "lock.ini is writable by others." };
    // Two damaged rounds in a row are one damage; the readable round at 15 s closes it, so the
    // damage at 16 s is recorded anew.
    Round(at);
    Round(at + 1);
    Policy.State = LockPolicyState::Read;
    Round(at + 2);
    Policy.State = LockPolicyState::Damaged;
    Round(at + 3);
    EXPECT_EQ(Events, (EventList { lock_event::PolicyDamaged, lock_event::PolicyDamaged }));
    EXPECT_NE(Messages[0].find("writable by others"), std::string::npos);
}

} // namespace
