/*
 * Checks that JudgingPool hands out verdicts in list order although its threads may finish in
 * another order, and that JudgingThreads keeps the number of threads in bounds. Work starts with
 * the first Take, and after Stop no further picture is begun. The judging functions count or
 * record their calls in variables declared before the pool, so that these outlive its threads.
 */
#include "shared/ShrdLibJudging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A verdict that differs from picture to picture, with a delay that lets later pictures finish first.
std::uint8_t Verdict(std::size_t picture)
{
    // Pictures 1, 2 and 3 wait 419, 338 and 257 microseconds, so with several threads the later
    // one tends to be done first.
    std::this_thread::sleep_for(std::chrono::microseconds((picture * 7919) % 500));
    return static_cast<std::uint8_t>(picture * 37 % 251);
}

class JudgingPoolThreads : public ::testing::TestWithParam<int>
{
};

TEST_P(JudgingPoolThreads, VerdictsComeInListOrderEachJudgedOnce)
{
    for (const std::size_t count : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 3 }, std::size_t { 200 } }) {
        // Atomics cannot be copied or moved, so the vector gets its full size at once.
        std::vector<std::atomic<int>> calls(count);
        JudgingPool pool(count, GetParam(), [&calls](std::size_t picture) {
            ++calls[picture];
            return Verdict(picture);
        });
        for (std::size_t picture = 0; picture < count; ++picture)
            ASSERT_EQ(pool.Take(picture), Verdict(picture)) << count << " pictures, picture " << picture;
        // Asking past the end gives nothing, also for the empty list.
        EXPECT_FALSE(pool.Take(count).has_value());
        for (std::size_t picture = 0; picture < count; ++picture)
            EXPECT_EQ(calls[picture], 1) << picture;
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, JudgingPoolThreads, ::testing::Values(1, 2, 8));

TEST(JudgingPool, OneThreadJudgesOnTheTakingThreadOnlyWhenAsked)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::size_t> order;
    // A plain vector without a lock will do, because every call comes on the thread that takes.
    JudgingPool pool(3, 1, [&](std::size_t picture) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(picture);
        return std::uint8_t { 0 };
    });
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(pool.Take(0).has_value());
    EXPECT_EQ(order, std::vector<std::size_t> { 0 });
    pool.Stop();
    EXPECT_FALSE(pool.Take(1).has_value());
    EXPECT_EQ(order, std::vector<std::size_t> { 0 });
}

TEST(JudgingPool, NothingIsJudgedBeforeTheFirstVerdictIsAsked)
{
    std::atomic<int> calls = 0;
    {
        JudgingPool pool(50, 8, [&calls](std::size_t) {
            ++calls;
            return std::uint8_t { 0 };
        });
        // Gives workers that started too early the time to be noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(calls, 0);
}

// A stop lets no picture start after it (the ones already started finish), and the workers never
// run further ahead of the taker than their window.
TEST(JudgingPool, StopStartsNoFurtherPicture)
{
    constexpr std::size_t Count = 10000;
    std::atomic<std::size_t> started = 0;
    std::atomic<std::size_t> highest = 0;
    JudgingPool pool(Count, 8, [&](std::size_t picture) {
        ++started;
        std::size_t seen = highest;
        // A failed exchange loads the current value into seen, so the loop ends once this picture
        // is stored or a higher one is there.
        while (picture > seen && !highest.compare_exchange_weak(seen, picture)) { }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return std::uint8_t { 1 };
    });
    for (std::size_t picture = 0; picture < 40; ++picture)
        ASSERT_TRUE(pool.Take(picture).has_value());
    pool.Stop();
    EXPECT_FALSE(pool.Take(40).has_value());
    // Pictures already started take about 200 microseconds, so they are long done before the count
    // is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::size_t settled = started;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(started, settled);
    // Pictures 0 to 39 were taken and eight threads may be four pictures each ahead, so no index
    // reaches 72.
    EXPECT_LT(highest, 40u + 8 * 4);
}

TEST(JudgingPool, WaitIsGivenUpWhenTheCallerSaysSo)
{
    std::atomic<bool> release = false;
    JudgingPool pool(2, 2, [&release](std::size_t) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::uint8_t { 7 };
    });
    int asked = 0;
    // The function is asked again while the verdict is missing: it says yes at 1 and 2, and no at
    // 3.
    EXPECT_FALSE(pool.Take(0, [&asked] { return ++asked < 3; }).has_value());
    EXPECT_EQ(asked, 3);
    // The judging function loops until this is set, so it must be set before the pool goes out of
    // scope.
    release = true;
}

TEST(JudgingThreads, AutomaticIsTheOnlineCoresAndAskedForIsBounded)
{
    // sysconf gives -1 when it does not know the number, and one thread is the least.
    EXPECT_EQ(JudgingThreads(0), static_cast<int>(std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L)));
    EXPECT_EQ(JudgingThreads(-3), JudgingThreads(0));
    EXPECT_EQ(JudgingThreads(1), 1);
    EXPECT_EQ(JudgingThreads(3), 3);
    EXPECT_EQ(JudgingThreads(100000), MaxJudgingThreads);
}

} // namespace
