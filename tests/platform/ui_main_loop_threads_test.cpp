/*
 * Four workers flood a running loop with posts through weak handles while the test's thread
 * advances it until 8000 have run. Each counted callback compares its index with the last one seen
 * from its worker, and the totals are checked after the workers have been joined.
 */
#include "platform/ui/headless/headless.h"
#include "platform/ui/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zrv::platform {
namespace {

// Work posted from several threads while the UI thread keeps running the loop: everything runs exactly
// once, on the UI thread, and each thread's posts in their order.
TEST(MainLoopThreads, PostsFromManyThreadsRunOnceInEachThreadsOrder) {
    Headless ui;
    MainLoop& loop = ui.app().mainLoop();
    constexpr int kThreads = 4;
    constexpr int kPosts = 2000;
    // Plain vectors are enough here: workers just post, and the callbacks that write these run
    // inside advance on the test's thread.
    std::vector<int> last(kThreads, -1);
    std::vector<int> count(kThreads, 0);
    bool ordered = true;
    const auto uiThread = std::this_thread::get_id();
    bool onUiThread = true;
    std::atomic<int> started{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t, handle = ui.app().mainLoopHandle()] {
            started.fetch_add(1);
            for (int i = 0; i < kPosts; ++i) {
                auto l = handle.lock();
                if (!l) return;
                l->dispatch([&, t, i] {
                    onUiThread = onUiThread && std::this_thread::get_id() == uiThread;
                    // A lost, repeated or overtaken post breaks the step of one: after index 4
                    // from a worker, only 5 passes.
                    ordered = ordered && i == last[t] + 1;
                    last[t] = i;
                    ++count[t];
                });
                if (i % 500 == 0) l->dispatchAfter(0.001, [] {});
            }
        });
    }
    int total = 0;
    while (total < kThreads * kPosts) {
        ui.advance(0.001);
        total = 0;
        for (int c : count)
            total += c;
        if (started.load() == kThreads && total < kThreads * kPosts) std::this_thread::yield();
    }
    for (auto& th : threads)
        th.join();
    // The last delayed posts may still be waiting, so time moves on before the queue is required
    // to be empty.
    ui.advance(1);
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(onUiThread);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(count[t], kPosts);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

} // namespace
} // namespace zrv::platform
