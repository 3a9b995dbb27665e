/*
 * Checks in what order and at what time the main loop runs posted work and timers, on clocks the
 * tests move by hand. The fixture borrows the loop of a headless application: advancing the time
 * runs whatever falls due on the way, while runDue makes a single turn at the present time. One
 * test supplies its own clock so that it can jump past many deadlines at once. The rest cover
 * shutdown, bad arguments, posting from another thread and thread ids.
 */
#include "platform/ui/headless/headless.h"
#include "platform/ui/main_loop.h"
#include "platform/ui/main_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zrv::platform {
namespace {

class MainLoopTest : public ::testing::Test {
protected:
    Headless ui;
    // Refers into the application owned by ui, so ui has to be declared before it.
    MainLoop& loop = ui.app().mainLoop();
    std::vector<std::string> log;
};

TEST_F(MainLoopTest, TimersAndDelayedWorkFireInDeadlineOrderAtTheirDeadlines) {
    std::vector<double> times;
    auto slow =
        loop.scheduleTimer(0.25, false, [&](Timer&) { log.push_back("slow"), times.push_back(ui.now()); });
    loop.dispatchAfter(0.1, [&] { log.push_back("later"), times.push_back(ui.now()); });
    loop.dispatch([&] { log.push_back("now"), times.push_back(ui.now()); });
    auto fast =
        loop.scheduleTimer(0.1, false, [&](Timer&) { log.push_back("fast"), times.push_back(ui.now()); });
    EXPECT_TRUE(log.empty()) << "nothing runs before the loop turns";
    ui.advance(1.0);
    // "later" and "fast" are both due at 0.1 and run in the order they were scheduled.
    EXPECT_EQ(log, (std::vector<std::string>{"now", "later", "fast", "slow"}));
    // Compared exactly: during a callback the clock must stand on that deadline, not at the 1.0
    // where the advance ends.
    EXPECT_EQ(times, (std::vector<double>{0.0, 0.1, 0.1, 0.25}));
    EXPECT_FALSE(slow->isValid()) << "a one-shot timer is done after firing";
    EXPECT_EQ(ui.now(), 1.0);
}

TEST_F(MainLoopTest, RepeatingTimerKeepsItsCadenceAndMayInvalidateItselfWhileFiring) {
    int fired = 0;
    auto timer = loop.scheduleTimer(0.04, true, [&](Timer& t) {
        if (++fired == 30) t.invalidate();
    });
    ui.advance(1.0);
    // The 25th fire is due at exactly 1.0. Adding 0.04 over and over could round past that and
    // lose it.
    EXPECT_EQ(fired, 25) << "0.04 s for one second, no drift from repeated addition";
    ui.advance(10.0);
    EXPECT_EQ(fired, 30);
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(loop.pendingCount(), 0u);
}

// A run loop whose clock jumps, as a host that runs our loop late would show it.
struct JumpingClock final : RunLoop {
    double t = 0;
    double now() const override { return t; }
    bool watchFd(int, std::function<void()>) override { return false; }
    void unwatchFd(int) override {}
};

TEST(MainLoopLate, RepeatingTimerThatFellBehindFiresOnceAndKeepsItsGrid) {
    JumpingClock clock;
    auto loop = std::make_shared<MainLoop>(clock);
    std::vector<double> fired;
    auto timer = loop->scheduleTimer(0.1, true, [&](Timer&) { fired.push_back(clock.t); });
    clock.t = 1.05; // ten deadlines missed
    loop->runDue();
    EXPECT_EQ(fired.size(), 1u) << "missed fires are skipped, not queued";
    ASSERT_TRUE(loop->nextDeadline());
    // The late fire happens at 1.05, but the next deadline is counted from the grid, giving 1.1
    // and not 1.15.
    EXPECT_NEAR(*loop->nextDeadline(), 1.1, 1e-12) << "the next deadline stays on the 0.1 s grid";
    clock.t = 1.1;
    loop->runDue();
    EXPECT_EQ(fired.size(), 2u);
}

TEST_F(MainLoopTest, WorkPostedWhileRunningWaitsForTheNextTurn) {
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        loop.dispatch(again);
    };
    loop.dispatch(again);
    loop.runDue();
    EXPECT_EQ(runs, 1) << "self-posting work cannot spin inside one turn";
    loop.runDue();
    EXPECT_EQ(runs, 2);
    // A further copy is still queued at this point; shutdown must keep it from running.
    loop.shutdown();
    loop.runDue();
    EXPECT_EQ(runs, 2);
}

TEST_F(MainLoopTest, InvalidArgumentsAndShutdown) {
    EXPECT_EQ(loop.scheduleTimer(0, true, [](Timer&) {}), nullptr);
    EXPECT_EQ(loop.scheduleTimer(-1, true, [](Timer&) {}), nullptr);
    EXPECT_EQ(loop.scheduleTimer(std::numeric_limits<double>::quiet_NaN(), true, [](Timer&) {}), nullptr);
    EXPECT_EQ(loop.scheduleTimer(1, true, nullptr), nullptr);

    int ran = 0;
    loop.dispatchAfter(std::numeric_limits<double>::quiet_NaN(), [&] { ++ran; }); // runs as soon as possible
    loop.dispatchAfter(-5, [&] { ++ran; });
    ui.runPending();
    EXPECT_EQ(ran, 2);

    auto timer = loop.scheduleTimer(0.1, true, [&](Timer&) { ++ran; });
    loop.dispatchAfter(0.5, [&] { ++ran; });
    loop.shutdown();
    EXPECT_FALSE(timer->isValid());
    loop.dispatch([&] { ++ran; });
    // After shutdown a valid request returns a timer that is already invalid; null is the answer
    // to bad arguments.
    EXPECT_FALSE(loop.scheduleTimer(0.1, true, [&](Timer&) { ++ran; })->isValid());
    ui.advance(5);
    EXPECT_EQ(ran, 2) << "nothing runs after shutdown";
}

TEST_F(MainLoopTest, OtherThreadsPostThroughTheHandleEvenAfterTheLoopIsGone) {
    int ran = 0;
    std::weak_ptr<MainLoop> handle = ui.app().mainLoopHandle();
    std::thread worker([handle, &ran] {
        // Locking keeps the loop alive for the length of the dispatch call.
        if (auto l = handle.lock()) l->dispatch([&ran] { ++ran; });
    });
    // Once the worker has finished, the work is queued but has not run; it waits for this thread
    // to turn the loop.
    worker.join();
    EXPECT_EQ(ran, 0);
    ui.runPending();
    EXPECT_EQ(ran, 1);

    std::weak_ptr<MainLoop> stale;
    {
        Headless other;
        stale = other.app().mainLoopHandle();
    }
    EXPECT_EQ(stale.lock(), nullptr) << "posting through an expired handle is impossible, not a crash";
}

TEST(MainThread, EachThreadHasItsOwnId) {
    const ThreadId here = currentThreadId();
    EXPECT_EQ(currentThreadId(), here);
    // Starts out equal to this thread's id, so the check fails if the worker never stores its own.
    ThreadId onWorker = here;
    std::thread([&] { onWorker = currentThreadId(); }).join();
    EXPECT_NE(onWorker, here);
}

} // namespace
} // namespace zrv::platform
