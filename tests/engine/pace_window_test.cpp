#include "engine/pace_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace zrv::monodial {
namespace {

using Clock = PaceWindow::Clock;

struct PaceCase {
    const char* name;
    std::int64_t period;      // samples a device period carries
    std::int64_t block;       // samples a call carries
    double speed;             // periods per period of wall time
    std::int64_t prefill;     // periods handed over at once at the start (a device buffer filled up)
    std::int64_t jitterUs;    // every other period comes this much late, the next one as much early
    bool fast;
    std::int64_t stallAt = 0; // from this period on, everything comes stallUs later (the host was preempted)
    std::int64_t stallUs = 0;
};

class PaceWindowCases : public ::testing::TestWithParam<PaceCase> {};

// Judged as the engine judges an underrun: from the sample a buffering delay (two periods, at least 4096)
// back to the end of the current call.
TEST_P(PaceWindowCases, TellsRenderingHostsFromRealtimeOnes) {
    const PaceCase c = GetParam();
    constexpr double kRate = 48000.0;
    const std::int64_t delay = std::max<std::int64_t>(4096, 2 * c.period);
    PaceWindow pace;
    ASSERT_TRUE(pace.prepare(kRate, 96000));
    const Clock::time_point start{};
    std::int64_t position = 0;
    int judged = 0, fast = 0;
    for (std::int64_t period = 0; period < 400; ++period) {
        const double due = static_cast<double>(std::max<std::int64_t>(0, period - c.prefill + 1)) *
                           static_cast<double>(c.period) / kRate / c.speed;
        const std::int64_t jitter = period % 2 == 0 ? c.jitterUs : -c.jitterUs;
        const Clock::time_point now =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due)) +
            std::chrono::microseconds(period > c.prefill ? jitter : 0) +
            std::chrono::microseconds(c.stallUs != 0 && period >= c.stallAt ? c.stallUs : 0);
        for (std::int64_t done = 0; done < c.period; done += c.block) {
            pace.record(static_cast<std::uint64_t>(position), now);
            position += c.block;
            if (position > delay) {
                ++judged;
                fast += pace.faster(static_cast<std::uint64_t>(position - c.block - delay),
                                    static_cast<std::uint64_t>(position), now);
            }
        }
    }
    ASSERT_GT(judged, 0);
    if (c.fast)
        EXPECT_EQ(fast, judged) << c.name;
    else
        EXPECT_EQ(fast, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, PaceWindowCases,
    ::testing::Values(PaceCase{"realtime_256", 256, 256, 1.0, 1, 0, false},
                      PaceCase{"realtime_2048_in_64s", 2048, 64, 1.0, 1, 0, false},
                      PaceCase{"realtime_2048_two_periods_prefilled", 2048, 2048, 1.0, 2, 0, false},
                      PaceCase{"realtime_1024_three_prefilled_jittery", 1024, 256, 1.0, 3, 8000, false},
                      PaceCase{"realtime_8192", 8192, 8192, 1.0, 2, 3000, false},
                      PaceCase{"twice_realtime", 1024, 1024, 2.0, 1, 0, false},
                      PaceCase{"render_8x", 1024, 1024, 8.0, 1, 0, true},
                      PaceCase{"render_64x_in_small_calls", 512, 32, 64.0, 1, 0, true},
                      PaceCase{"back_to_back", 1024, 1024, 1e9, 1, 0, true},
                      // Preempted for 0.3 s 1.6 s in: over the 1 s window it hands over only 2.8x real time.
                      PaceCase{"render_16x_preempted", 512, 512, 16.0, 1, 0, true, 150, 300000},
                      PaceCase{"realtime_512_preempted", 512, 512, 1.0, 1, 0, false, 150, 300000}),
    [](const auto& info) { return std::string(info.param.name); });

// An export ends and playback starts: the host is no longer fast once about half a window of real-time
// calls has passed.
TEST(PaceWindow, AHostThatTurnsRealtimeStopsBeingFast) {
    constexpr double kRate = 48000.0;
    constexpr std::int64_t kBlock = 512, kDelay = 4096;
    PaceWindow pace;
    ASSERT_TRUE(pace.prepare(kRate, 96000));
    Clock::time_point now{};
    std::uint64_t position = 0;
    const auto call = [&](double speed) {
        now += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(kBlock) / kRate / speed));
        pace.record(position, now);
        position += kBlock;
        return pace.faster(position - kBlock - kDelay, position, now);
    };
    bool fast = false;
    for (int i = 0; i < 200; ++i) // about 2 s of audio at 64x
        fast = call(64.0);
    EXPECT_TRUE(fast);
    int fastCalls = 0;
    for (int i = 0; i < 300; ++i) // about 3 s in real time
        fastCalls += call(1.0) ? 1 : 0;
    EXPECT_GT(fastCalls, 0);                                      // not at once: the window remembers
    EXPECT_LT(fastCalls, static_cast<int>(0.75 * kRate / kBlock)); // and within a window
    EXPECT_FALSE(call(1.0));
}

} // namespace
} // namespace zrv::monodial
