/*
 * Checks the loop that runs posted work, timers and the results of background work on one thread.
 * Most tests give it a manual clock, so time moves only when a test advances it and no test has to
 * sleep. Workers run on threads of their own, but their results wait until the loop is run. The
 * last test leaves the loop to an outer one, which is woken and asks what is due.
 */
#include "platform/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform;

TEST(MainLoop, RunsPostedWorkInOrderIncludingWorkPostedMeanwhile) {
    ManualClock clock;
    MainLoop loop(clock);
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(3); });
    });
    loop.post([&] { order.push_back(2); });
    // The count includes the work posted during the run: it joins the end of the queue, behind 2,
    // and is still run before the call returns.
    EXPECT_EQ(loop.runUntilIdle(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainLoop, TimersFireAtTheirTimeOnTheManualClockAndCanBeCancelled) {
    ManualClock clock;
    MainLoop loop(clock);
    std::vector<std::string> fired;
    loop.postAfter(seconds(0.9), [&] { fired.push_back("b"); });
    loop.postAfter(seconds(0.45), [&] { fired.push_back("a"); });
    auto cancelled = loop.postAfter(seconds(0.5), [&] { fired.push_back("never"); });
    cancelled.cancel();
    const auto start = clock.now();

    // Running the loop does not move the manual clock, so no timer is due yet.
    loop.runUntilIdle();
    EXPECT_TRUE(fired.empty());
    loop.advance(seconds(0.44));
    EXPECT_TRUE(fired.empty());
    // 0.44 and 0.01 reach the 0.45 of "a" exactly: a timer is due at its deadline, not only past
    // it.
    loop.advance(seconds(0.01));
    EXPECT_EQ(fired, (std::vector<std::string>{"a"}));
    loop.advance(seconds(1));
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(clock.now() - start, seconds(1.45));
}

TEST(MainLoop, TimerSeesItsOwnDeadlineAsNowAndChainedTimersFireWithinAdvance) {
    ManualClock clock;
    MainLoop loop(clock);
    const auto start = clock.now();
    std::vector<Duration> at;
    // Captures itself by reference so that it can post itself again, and therefore has to outlive
    // its timers.
    std::function<void()> tick = [&] {
        at.push_back(clock.now() - start);
        if (at.size() < 3) loop.postAfter(seconds(1), tick);
    };
    loop.postAfter(seconds(1), tick);
    // The clock must stop at each deadline on the way. If it jumped straight to 10 seconds, the
    // first tick would record 10 and not 1.
    loop.advance(seconds(10));
    EXPECT_EQ(at, (std::vector<Duration>{seconds(1), seconds(2), seconds(3)}));
}

TEST(MainLoop, BackgroundResultArrivesOnTheLoopUnlessCancelled) {
    ManualClock clock;
    MainLoop loop(clock);
    int delivered = 0;
    std::thread::id deliveredOn;
    loop.runInBackground<int>([](const CancellationToken&) { return 42; },
                              [&](int v) {
                                  delivered = v;
                                  deliveredOn = std::this_thread::get_id();
                              });
    auto cancelled = loop.runInBackground<int>(
        [](const CancellationToken& token) {
            while (!token.isCancelled()) std::this_thread::yield();
            return 7;
        },
        [&](int) { ADD_FAILURE() << "cancelled work delivered"; });
    // This worker spins until its token is cancelled, so cancelling must come before
    // waitForWorkers, which would otherwise wait for ever.
    cancelled.cancel();
    loop.waitForWorkers();
    EXPECT_EQ(delivered, 0);  // results wait for the loop
    loop.runUntilIdle();
    EXPECT_EQ(delivered, 42);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    EXPECT_EQ(loop.activeWorkers(), 0u);
}

TEST(MainLoop, RunBlocksUntilQuitOnTheSystemClock) {
    MainLoop loop;
    int ticks = 0;
    // The timer is what ends run() below, which blocks until quit is called.
    loop.postAfter(seconds(0.01), [&] {
        ++ticks;
        loop.quit();
    });
    loop.run();
    EXPECT_EQ(ticks, 1);
}

// Driven by another event loop: it is woken on every post, timer and worker
// result, and learns what is due and when the next timer falls.
TEST(MainLoop, AnOuterLoopIsWokenAndToldWhatIsDue) {
    ManualClock clock;
    MainLoop loop(clock);
    // Atomic because the handler is also called from a worker's thread.
    std::atomic<int> wakes{0};
    loop.setWakeHandler([&] { ++wakes; });
    EXPECT_FALSE(loop.hasDueWork());
    EXPECT_FALSE(loop.nextDeadline());
    loop.post([] {});
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(loop.hasDueWork());
    loop.runUntilIdle();
    auto later = loop.postAfter(std::chrono::seconds(2), [] {});
    auto sooner = loop.postAfter(std::chrono::seconds(1), [] {});
    EXPECT_EQ(wakes, 3);
    EXPECT_FALSE(loop.hasDueWork());
    EXPECT_EQ(loop.nextDeadline(), clock.now() + std::chrono::seconds(1));
    // A cancelled timer is no deadline and never due.
    sooner.cancel();
    EXPECT_EQ(loop.nextDeadline(), clock.now() + std::chrono::seconds(2));
    // Moves the clock and not the loop, so nothing runs and the loop can only report what is due.
    // At one second that is nothing, as the timer for it was cancelled.
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(loop.hasDueWork());
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(loop.hasDueWork());
    loop.runUntilIdle();
    // A worker's result wakes it from the worker's thread.
    loop.runInBackground<int>([](const CancellationToken&) { return 1; }, [](int) {});
    loop.waitForWorkers();
    // Three wakes came before, and the worker's result adds at least one. More are allowed.
    EXPECT_GE(wakes, 4);
    EXPECT_TRUE(loop.hasDueWork());
    loop.runUntilIdle();
    (void)later;
}
