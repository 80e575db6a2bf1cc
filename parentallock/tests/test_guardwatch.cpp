#include "parentallock/guardwatch.h"
#include "shared/ShrdLibLockRecord.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

/// One session whose blockers the test sets; starts and records are counted.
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
            if (StartError.empty())
                started.Pid = ++m_lastPid;
            else
                started.Error = StartError;
            ++Starts;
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

    void SetBlocker(BlockerCondition condition, pid_t pid = 50)
    {
        m_session.Blockers = { { pid, 1, "/usr/lib/kelda/fenraw32", condition } };
    }
    void NoBlocker() { m_session.Blockers.clear(); }
    /// The blocker this watch started last, now running in the session.
    void StartedOneRuns() { SetBlocker(BlockerCondition::Running, m_lastPid); }
    pid_t LastStarted() const { return m_lastPid; }
    void Round(int64_t seconds)
    {
        m_now = seconds * 1000;
        m_watch->Round(m_now);
    }
    void ChildEnded(int status) { m_watch->ChildEnded(m_lastPid, status); }

    LockPolicy Policy;
    bool SessionPresent = true;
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
    Round(0);
    Round(1);
    EXPECT_EQ(Starts, 0) << "the session's own start-up gets its chance first";
    Round(2);
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(Events, (EventList { lock_event::BlockerMissing, lock_event::BlockerStarted }));
    EXPECT_NE(Messages[0].find("never started"), std::string::npos) << Messages[0];
    StartedOneRuns();
    for (int second = 3; second < 30; ++second)
        Round(second);
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(Events.size(), 2U);
}

TEST_F(WatchTest, EndedBlockerIsRecordedOnceAndStartedInTheSameRound)
{
    SetBlocker(BlockerCondition::Running);
    Round(0);
    Round(1);
    EXPECT_TRUE(Events.empty());
    NoBlocker();
    Round(2);
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(Events, (EventList { lock_event::BlockerMissing, lock_event::BlockerStarted }));
    EXPECT_NE(Messages[0].find("it ended"), std::string::npos) << Messages[0];
    // The new one runs for a while and is killed too: one more entry pair, no more.
    StartedOneRuns();
    for (int second = 3; second < 20; ++second)
        Round(second);
    NoBlocker();
    ChildEnded(9); // as waitpid reports a SIGKILL
    Round(20);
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
    int64_t second = 0;
    for (const auto& [condition, words] : cases) {
        SCOPED_TRACE(words);
        SetBlocker(BlockerCondition::Running, 60);
        second += 15; // the last replacement has long proved itself
        Round(second++);
        Events.clear();
        Messages.clear();
        Ended.clear();
        const int startsBefore = Starts;
        SetBlocker(condition, 60);
        Round(second++);
        EXPECT_EQ(Ended, std::vector<pid_t> { 60 });
        EXPECT_EQ(Starts, startsBefore + 1);
        ASSERT_EQ(Events, (EventList { lock_event::BlockerMissing, lock_event::BlockerStarted }));
        EXPECT_NE(Messages[0].find(words), std::string::npos) << Messages[0];
    }
}

TEST_F(WatchTest, BlockerEndingRightAfterEachStartIsRecordedOnceAndStartedEveryThreeSeconds)
{
    SetBlocker(BlockerCondition::Running);
    Round(0);
    NoBlocker();
    for (int second = 1; second <= 60; ++second) {
        ChildEnded(1 << 8); // exit status 1: each new copy ends at once
        Round(second);
    }
    EXPECT_EQ(Events,
        (EventList { lock_event::BlockerMissing,
            lock_event::BlockerStarted,
            lock_event::BlockerStarted,
            lock_event::BlockerStartFailed }));
    EXPECT_NE(Messages[3].find("it ended (exit status 1)"), std::string::npos) << Messages[3];
    // Never a longer gap than 3 seconds, so ending each new copy at once wins nothing.
    ASSERT_GE(StartSeconds.size(), 2U);
    EXPECT_EQ(StartSeconds[0], 1);
    EXPECT_EQ(StartSeconds[1], 2);
    for (std::size_t i = 2; i < StartSeconds.size(); ++i)
        EXPECT_EQ(StartSeconds[i] - StartSeconds[i - 1], 3) << i;

    // Once a copy keeps running, the record says so, and the next ending is new again.
    const int startsBefore = Starts;
    for (int second = 61; Starts == startsBefore; ++second)
        Round(second);
    StartedOneRuns();
    for (int second = 70; second < 85; ++second)
        Round(second);
    EXPECT_EQ(Events.back(), lock_event::BlockerStarted);
    EXPECT_NE(Messages.back().find("runs again"), std::string::npos) << Messages.back();
    NoBlocker();
    Round(85);
    EXPECT_EQ(Events.size(), 7U);
    EXPECT_EQ(Events[5], lock_event::BlockerMissing);
}

TEST_F(WatchTest, BlockerStoppedRightAfterEachStartIsReplacedAtOnce)
{
    SetBlocker(BlockerCondition::Running);
    Round(0);
    for (int second = 1; second <= 10; ++second) {
        SetBlocker(BlockerCondition::Stopped, LastStarted());
        Round(second);
    }
    EXPECT_EQ(StartSeconds, (std::vector<int64_t> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_EQ(Ended.size(), 10U);
    EXPECT_EQ(Events,
        (EventList { lock_event::BlockerMissing,
            lock_event::BlockerStarted,
            lock_event::BlockerStarted,
            lock_event::BlockerStartFailed }));
    EXPECT_NE(Messages[3].find("stopped"), std::string::npos) << Messages[3];
}

TEST_F(WatchTest, FailingStartIsRecordedOnceAndRetried)
{
    StartError = "could not run the blocker: No such file or directory";
    for (int second = 0; second <= 30; ++second)
        Round(second);
    EXPECT_EQ(Events, (EventList { lock_event::BlockerMissing, lock_event::BlockerStartFailed }));
    EXPECT_NE(Messages[1].find("No such file or directory"), std::string::npos);
    EXPECT_EQ(StartSeconds, (std::vector<int64_t> { 2, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29 }));
}

TEST_F(WatchTest, SessionThatEndsIsForgotten)
{
    Round(0);
    SessionPresent = false;
    for (int second = 1; second < 10; ++second)
        Round(second);
    EXPECT_EQ(Starts, 0);
    EXPECT_TRUE(Events.empty());
}

TEST_F(WatchTest, DamagedPolicyIsRecordedOncePerDamage)
{
    SetBlocker(BlockerCondition::Running);
    Policy.State = LockPolicyState::Damaged;
    Policy.Problems = { "lock.ini is writable by others." };
    Round(0);
    Round(1);
    Policy.State = LockPolicyState::Read;
    Round(2);
    Policy.State = LockPolicyState::Damaged;
    Round(3);
    EXPECT_EQ(Events, (EventList { lock_event::PolicyDamaged, lock_event::PolicyDamaged }));
    EXPECT_NE(Messages[0].find("writable by others"), std::string::npos);
}

} // namespace
