#include "engine/engine.h"

#include "tests/engine/signals.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace zrv::monodial {
namespace {

using Signal = std::vector<std::vector<double>>;
using Clock = std::chrono::steady_clock;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Mode { direct, realtime, prefetch };

struct Call {
    std::int32_t length;
    double amount;
    bool bypass;
    bool resetBefore = false;
    bool wait = false; // waits for the worker like a prefetch call, whatever the host's mode
    bool burst = false; // the next call follows at once: the clock advances after the burst's last call
};

// Drives one engine through a list of calls like a host would. In realtime mode the test paces itself
// like a real-time host: before each call it lets the worker finish what the call will output. The engine
// judges the host's pace by a clock of the test's that advances by each call's audio over `speed` (1: a
// real-time host; 0: a host calling back to back).
class Host {
public:
    // A non-zero pauseSeed makes the worker sleep up to 300 us at random steps of its loop.
    Host(double rate, std::int32_t maxBlock, std::int32_t channels, Mode mode, bool useFloat = false,
         bool holdWorker = false, std::uint32_t pauseSeed = 0)
        : rate_(rate), channels_(channels), mode_(mode), float_(useFloat), pauses_(pauseSeed) {
        ok_ = engine.prepare(rate, maxBlock, channels);
        engine.setClockForTesting([this] { return now_; });
        if (holdWorker) engine.holdWorkerForTesting(true);
        if (pauseSeed != 0)
            engine.setWorkerPauseForTesting([this] {
                if (pauses_() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(pauses_() % 300));
            });
        if (ok_ && mode != Mode::direct) ok_ = engine.setRealtime(true);
        engine.setCallMode(mode == Mode::prefetch ? Engine::CallMode::prefetch : Engine::CallMode::realtime);
    }

    bool ok() const { return ok_; }

    void run(const Signal& in, Signal& out, const std::vector<Call>& calls, bool pace = true) {
        for (const Call& call : calls) {
            if (call.resetBefore) reset();
            const bool wait = mode_ == Mode::prefetch || call.wait;
            if (pace && mode_ == Mode::realtime && !wait) waitForWorker(call.length);
            engine.setCallMode(offline_ ? Engine::CallMode::offline
                               : wait   ? Engine::CallMode::prefetch
                                        : Engine::CallMode::realtime);
            process(in, out, call);
            position_ += static_cast<std::uint64_t>(call.length);
            if (speed_ > 0.0 && !call.burst)
                now_ += std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>((position_ - timed_) / (rate_ * speed_)));
            if (!call.burst) timed_ = position_;
            if (stallAt_ != 0 && position_ >= stallAt_) {
                now_ += stall_;
                stallAt_ = 0;
            }
        }
    }

    void setSpeed(double speed) { speed_ = speed; }
    // Once the calls reach `position`, the host's clock jumps by `stall` (the system preempted it).
    void setStall(std::uint64_t position, Clock::duration stall) {
        stallAt_ = position;
        stall_ = stall;
    }
    void setOffline(bool offline) { offline_ = offline; }

    void reset() {
        engine.reset();
        resetAt_ = position_;
    }

    Engine engine;

private:
    void waitForWorker(std::int32_t length) {
        const std::uint64_t d = static_cast<std::uint64_t>(engine.bufferDelay());
        const std::uint64_t end = position_ + static_cast<std::uint64_t>(length);
        if (end <= resetAt_ + d) return;
        const std::uint64_t needed = end - d;
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (engine.completedSamples() < needed && Clock::now() < giveUp) std::this_thread::yield();
        ASSERT_GE(engine.completedSamples(), needed) << "worker never caught up";
    }

    void process(const Signal& in, Signal& out, const Call& call) {
        const std::size_t at = static_cast<std::size_t>(position_);
        if (float_) {
            std::vector<float> inF[2], outF[2];
            for (int c = 0; c < 2; ++c) {
                inF[c].assign(in[c].begin() + at, in[c].begin() + at + call.length);
                outF[c].assign(static_cast<std::size_t>(call.length), 0.0f);
            }
            const float* inputs[2] = {inF[0].data(), inF[1].data()};
            float* outputs[2] = {outF[0].data(), outF[1].data()};
            engine.process(inputs, outputs, call.length, call.amount, call.bypass);
            for (int c = 0; c < channels_; ++c)
                for (std::int32_t j = 0; j < call.length; ++j) out[c][at + j] = static_cast<double>(outF[c][j]);
        } else {
            const double* inputs[2] = {in[0].data() + at, in[1].data() + at};
            double* outputs[2] = {out[0].data() + at, channels_ > 1 ? out[1].data() + at : nullptr};
            engine.process(inputs, outputs, call.length, call.amount, call.bypass);
        }
    }

    double rate_;
    std::int32_t channels_;
    Mode mode_;
    bool float_;
    bool ok_ = false;
    std::mt19937 pauses_; // used by the worker thread only
    std::uint64_t position_ = 0;
    std::uint64_t resetAt_ = 0;
    double speed_ = 1.0;
    bool offline_ = false;
    std::uint64_t stallAt_ = 0;
    Clock::duration stall_{};
    Clock::time_point now_{};
    std::uint64_t timed_ = 0; // the clock has advanced for the audio up to here
};

std::vector<Call> steadyCalls(std::size_t total, std::int32_t block, double amount) {
    std::vector<Call> calls;
    for (std::size_t done = 0; done < total; done += static_cast<std::size_t>(block))
        calls.push_back({static_cast<std::int32_t>(std::min<std::size_t>(block, total - done)), amount, false});
    return calls;
}

std::size_t countMismatches(const Signal& a, const Signal& b, std::size_t from, std::int32_t channels,
                            const char* what) {
    std::size_t mismatches = 0;
    for (int c = 0; c < channels; ++c)
        for (std::size_t i = from; i < a[c].size(); ++i)
            if (a[c][i] != b[c][i] && mismatches++ < 5)
                ADD_FAILURE() << what << ": channel " << c << " sample " << i << ": " << a[c][i] << " vs " << b[c][i];
    return mismatches;
}

struct DelayCase {
    double rate;
    std::int32_t maxBlock;
    std::int32_t delay;
    std::int32_t coreLatency;
};

class EngineDelay : public ::testing::TestWithParam<DelayCase> {};

// At Amount -100 the output is the input itself, delayed by D + L: the latency the host is told.
TEST_P(EngineDelay, DelaysByBufferDelayPlusCoreLatency) {
    const DelayCase c = GetParam();
    Host host(c.rate, c.maxBlock, 2, Mode::direct);
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(host.engine.bufferDelay(), c.delay);
    EXPECT_EQ(host.engine.coreLatency(), c.coreLatency);
    const std::size_t total = static_cast<std::size_t>(c.delay + c.coreLatency) + 3000;
    const Signal in = testing::noise(total, 2);
    Signal out = testing::constant(total, 5.0);
    host.run(in, out, steadyCalls(total, c.maxBlock, 0.0));
    const std::size_t latency = static_cast<std::size_t>(c.delay + c.coreLatency);
    std::size_t mismatches = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < total; ++i) {
            const double expected = i < latency ? 0.0 : in[ch][i - latency];
            if (out[ch][i] != expected && mismatches++ < 5) ADD_FAILURE() << "channel " << ch << " sample " << i;
        }
    EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, EngineDelay,
                         ::testing::Values(DelayCase{44100.0, 512, 4096, 2048}, DelayCase{48000.0, 64, 4096, 2048},
                                           DelayCase{48000.0, 4096, 8192, 2048},
                                           DelayCase{88200.0, 512, 8192, 4096},
                                           DelayCase{96000.0, 8192, 16384, 4096}));

// The detector thread is for offline renders: refused in worker mode, where the host owns the threading.
TEST(Engine, DetectorThreadOnlyInDirectMode) {
    Engine engine;
    ASSERT_TRUE(engine.prepare(48000.0, 512, 2));
    ASSERT_TRUE(engine.setRealtime(true));
    EXPECT_FALSE(engine.setDetectorThread(true));
    EXPECT_TRUE(engine.setDetectorThread(false));
    ASSERT_TRUE(engine.setRealtime(false));
    EXPECT_TRUE(engine.setDetectorThread(true));
    EXPECT_TRUE(engine.setDetectorThread(false));
}

TEST(Engine, RefusesUnsupportedSetups) {
    struct Setup {
        double rate;
        std::int32_t block;
        std::int32_t channels;
    };
    const Setup refused[] = {{22050.0, 512, 2}, {192000.0, 512, 2}, {48000.0, 0, 2}, {48000.0, 65537, 2},
                             {48000.0, 512, 0}, {48000.0, 512, 3},   {kNaN, 512, 2}};
    Engine engine;
    EXPECT_FALSE(engine.setRealtime(true));
    for (const Setup& s : refused) {
        EXPECT_FALSE(engine.prepare(s.rate, s.block, s.channels)) << s.rate << " " << s.block << " " << s.channels;
        EXPECT_FALSE(engine.isPrepared());
        EXPECT_EQ(engine.bufferDelay(), 0);
    }
    std::vector<double> in(64, 0.5), out(64, 3.0);
    const double* inputs[2] = {in.data(), in.data()};
    double* outputs[2] = {out.data(), out.data()};
    engine.process(inputs, outputs, 64, 0.5, false);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double x) { return x == 3.0; }));

    // Preparation always ends in direct mode, even from worker mode.
    ASSERT_TRUE(engine.prepare(48000.0, 512, 2));
    ASSERT_TRUE(engine.setRealtime(true));
    EXPECT_TRUE(engine.isRealtime());
    ASSERT_TRUE(engine.prepare(48000.0, 256, 1));
    EXPECT_FALSE(engine.isRealtime());
}

struct EquivalenceCase {
    const char* name;
    double rate;
    std::int32_t maxBlock;
    std::int32_t channels;
    Mode mode;
    bool useFloat;
};

class EngineEquivalence : public ::testing::TestWithParam<EquivalenceCase> {};

// When the worker keeps up, worker mode gives exactly the direct-mode output, including the silence after a
// reset, whatever the block sizes and parameter changes.
TEST_P(EngineEquivalence, WorkerMatchesDirectSampleForSample) {
    const EquivalenceCase c = GetParam();
    const std::size_t total = static_cast<std::size_t>(c.rate * 1.5);
    const Signal in = testing::toneBursts(total, 99, c.rate);
    const auto blocks = testing::blockPattern(total, c.maxBlock, 7);
    const double amounts[] = {0.1, 0.25, 0.5, 0.73, 1.0, 0.0};
    std::vector<Call> calls;
    std::size_t done = 0;
    bool bypass = false;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (k % 9 == 4) bypass = !bypass;
        Call call{blocks[k], amounts[(k / 5) % 6], bypass};
        call.resetBefore = done < total / 2 && done + static_cast<std::size_t>(blocks[k]) >= total / 2;
        calls.push_back(call);
        done += static_cast<std::size_t>(blocks[k]);
    }

    Host direct(c.rate, c.maxBlock, c.channels, Mode::direct, c.useFloat);
    Host worker(c.rate, c.maxBlock, c.channels, c.mode, c.useFloat);
    ASSERT_TRUE(direct.ok());
    ASSERT_TRUE(worker.ok());
    Signal expected = testing::constant(total), got = expected;
    direct.run(in, expected, calls);
    worker.run(in, got, calls);
    EXPECT_EQ(countMismatches(got, expected, 0, c.channels, c.name), 0u);
    EXPECT_EQ(worker.engine.underrunCount(), 0u);
    EXPECT_EQ(worker.engine.overrunCount(), 0u);
    EXPECT_FALSE(worker.engine.hasRealtimeFailed());
}

INSTANTIATE_TEST_SUITE_P(
    Setups, EngineEquivalence,
    ::testing::Values(EquivalenceCase{"realtime_48k_512", 48000.0, 512, 2, Mode::realtime, false},
                      EquivalenceCase{"realtime_44k_mono_float", 44100.0, 1024, 1, Mode::realtime, true},
                      EquivalenceCase{"prefetch_48k_64_float", 48000.0, 64, 2, Mode::prefetch, true},
                      EquivalenceCase{"realtime_96k_256", 96000.0, 256, 2, Mode::realtime, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SwitchCase {
    const char* name;
    // Runs of calls in turn: true waits for the worker (an offline or prefetch call), false does not (a
    // realtime call, paced like a realtime host so that the worker keeps up).
    std::vector<bool> runs;
};

class EngineModeSwitch : public ::testing::TestWithParam<SwitchCase> {};

// Calls that wait for the worker and calls that do not, in turn, with the worker pausing at random steps:
// always the direct-mode output, bit for bit, and never an underrun.
TEST_P(EngineModeSwitch, WaitingAndRealtimeRunsGiveTheDirectOutput) {
    const SwitchCase c = GetParam();
    constexpr double kRate = 48000.0;
    constexpr std::int32_t kBlock = 512;
    const double amounts[] = {0.9, 0.9, 0.6, 1.0, 0.3};
    for (std::uint32_t repetition = 1; repetition <= 5; ++repetition) {
        Host direct(kRate, kBlock, 2, Mode::direct);
        Host worker(kRate, kBlock, 2, Mode::realtime, false, false, 1000 * repetition + 7);
        ASSERT_TRUE(direct.ok());
        ASSERT_TRUE(worker.ok());
        const std::int32_t d = worker.engine.bufferDelay();
        std::mt19937 random(repetition);
        std::vector<Call> calls;
        std::size_t total = 0;
        for (bool waiting : c.runs) {
            const std::size_t runLength = waiting ? 12000 : static_cast<std::size_t>(2 * d);
            for (std::int32_t n : testing::blockPattern(runLength, kBlock, random())) {
                Call call{n, amounts[random() % 5], random() % 23 == 0};
                call.wait = waiting;
                calls.push_back(call);
            }
            total += runLength;
        }
        const Signal in = testing::toneBursts(total, 90 + repetition, kRate, 3000);
        Signal expected = testing::constant(total), got = expected;
        direct.run(in, expected, calls);
        worker.run(in, got, calls);
        EXPECT_EQ(countMismatches(got, expected, 0, 2, c.name), 0u) << "repetition " << repetition;
        EXPECT_EQ(worker.engine.underrunCount(), 0u) << "repetition " << repetition;
        EXPECT_FALSE(worker.engine.hasRealtimeFailed()) << "repetition " << repetition;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, EngineModeSwitch,
    ::testing::Values(SwitchCase{"realtime_first", {false, true, false, true, false}},
                      SwitchCase{"waiting_first", {true, false, true, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// A worker that never runs: D samples of silence, then the input delayed by D + L faded in with the 5 ms
// one-pole, every such sample an underrun; a full ring stops queuing. A reset recovers.
TEST(Engine, StalledWorkerFadesToTheAlignedDrySignal) {
    constexpr double kRate = 48000.0;
    constexpr std::int32_t kBlock = 512;
    Host host(kRate, kBlock, 2, Mode::realtime, false, true);
    ASSERT_TRUE(host.ok());
    const std::size_t d = static_cast<std::size_t>(host.engine.bufferDelay());
    const std::size_t latency = d + static_cast<std::size_t>(host.engine.coreLatency());
    const std::size_t stalled = 100000; // beyond the 96000-sample ring: the queue overflows once
    const std::size_t total = stalled + d + 6000;
    const Signal in = testing::noise(total, 31, 0.5);
    Signal out = testing::constant(total);
    host.run(in, out, steadyCalls(stalled, kBlock, 1.0), false);

    const double coefficient = 1.0 - std::exp(-1.0 / (0.005 * kRate));
    std::size_t mismatches = 0;
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < stalled; ++i) {
            const double fade = i < d ? 0.0 : 1.0 - std::pow(1.0 - coefficient, static_cast<double>(i - d + 1));
            const double expected = i < latency ? 0.0 : in[c][i - latency] * fade;
            if (std::abs(out[c][i] - expected) > 1e-9 && mismatches++ < 5)
                ADD_FAILURE() << "channel " << c << " sample " << i << ": " << out[c][i] << " vs " << expected;
        }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(host.engine.underrunCount(), stalled - d);
    EXPECT_EQ(host.engine.overrunCount(), 1u);
    EXPECT_TRUE(host.engine.hasRealtimeFailed());

    // Reset and let the worker go: the queued jobs are skipped and the output matches direct mode again.
    host.engine.holdWorkerForTesting(false);
    Host direct(kRate, kBlock, 2, Mode::direct);
    ASSERT_TRUE(direct.ok());
    Signal expected = testing::constant(total);
    direct.run(in, expected, steadyCalls(stalled, kBlock, 1.0));
    auto rest = steadyCalls(total - stalled, kBlock, 1.0);
    rest.front().resetBefore = true;
    direct.run(in, expected, rest);
    host.run(in, out, rest);
    EXPECT_FALSE(host.engine.hasRealtimeFailed());
    EXPECT_EQ(host.engine.underrunCount(), 0u);
    EXPECT_EQ(countMismatches(out, expected, stalled, 2, "after reset"), 0u);
}

// Results the worker completes while the audio thread is copying a chunk are used from the sample they
// cover on: the worker is held until the copy reaches the first sample without a result, and released there.
TEST(Engine, ResultsCompletedDuringTheCopyAreNoUnderrun) {
    constexpr double kRate = 48000.0;
    constexpr std::int32_t kBlock = 512;
    const std::size_t total = 16000;
    const Signal in = testing::toneBursts(total, 43, kRate);
    Host direct(kRate, kBlock, 2, Mode::direct);
    Host worker(kRate, kBlock, 2, Mode::realtime);
    ASSERT_TRUE(direct.ok());
    ASSERT_TRUE(worker.ok());
    Signal expected = testing::constant(total), got = expected;
    direct.run(in, expected, steadyCalls(total, kBlock, 0.9));

    const std::uint64_t d = static_cast<std::uint64_t>(worker.engine.bufferDelay());
    const std::uint64_t done = 2 * d + 256; // what the worker completes before it is held
    auto calls = steadyCalls(done, kBlock, 0.9);
    worker.run(in, got, calls);
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    while (worker.engine.completedSamples() < done && Clock::now() < giveUp) std::this_thread::yield();
    ASSERT_EQ(worker.engine.completedSamples(), done);

    // Held, the worker falls behind until the block at 3D needs results from 2D on: the first 256 of them
    // are there, the rest arrive only once the copy has reached them.
    worker.engine.holdWorkerForTesting(true);
    int probes = 0;
    worker.engine.setUnderrunProbeForTesting([&] {
        if (probes++ != 0) return;
        worker.engine.holdWorkerForTesting(false);
        const auto limit = Clock::now() + std::chrono::seconds(60);
        while (worker.engine.completedSamples() < 2 * d + kBlock && Clock::now() < limit) std::this_thread::yield();
    });
    calls = steadyCalls(3 * d - done, kBlock, 0.9);
    calls.push_back({kBlock, 0.9, false});
    worker.run(in, got, calls, false);
    worker.engine.setUnderrunProbeForTesting(nullptr);
    EXPECT_EQ(probes, 1) << "the block at 3D must find its first half ready and its second half missing";
    EXPECT_EQ(worker.engine.underrunCount(), 0u);
    for (auto* signal : {&got, &expected})
        for (auto& channel : *signal) channel.resize(static_cast<std::size_t>(3 * d + kBlock));
    EXPECT_EQ(countMismatches(got, expected, 0, 2, "released mid-chunk"), 0u);
}

// A reset while the worker has jobs queued: they are skipped, the worker resets the core engine before
// the first new job, and the output restarts with D samples of silence exactly like direct mode.
TEST(Engine, ResetInWorkerModeSkipsQueuedJobs) {
    constexpr double kRate = 48000.0;
    constexpr std::int32_t kBlock = 256;
    const std::size_t total = 30000;
    const Signal in = testing::toneBursts(total, 41, kRate);
    Host direct(kRate, kBlock, 2, Mode::direct);
    Host worker(kRate, kBlock, 2, Mode::realtime);
    ASSERT_TRUE(direct.ok());
    ASSERT_TRUE(worker.ok());
    Signal expected = testing::constant(total), got = expected;

    const auto before = steadyCalls(8000, kBlock, 0.8);
    direct.run(in, expected, before);
    worker.run(in, got, before);
    const auto queued = steadyCalls(3000, kBlock, 0.6);
    direct.run(in, expected, queued);
    worker.engine.holdWorkerForTesting(true);
    worker.run(in, got, queued, false);
    const auto after = steadyCalls(total - 11000, kBlock, 0.9);
    direct.reset();
    direct.run(in, expected, after);
    worker.reset();
    worker.engine.holdWorkerForTesting(false);
    worker.run(in, got, after);
    EXPECT_EQ(countMismatches(got, expected, 11000, 2, "after reset"), 0u);
    EXPECT_EQ(worker.engine.underrunCount(), 0u);
}

// The output after a restart at `restart`: what a direct engine reset there gives once the fade from dry
// is over, within what the fade's tail leaves (it decays by 1/e every 5 ms).
std::size_t countRecoveryMismatches(const Signal& got, const Signal& in, const std::vector<Call>& calls,
                                    std::uint64_t restart, std::size_t settled, double rate) {
    Host direct(rate, 512, 2, Mode::direct);
    Signal expected = testing::constant(got[0].size());
    std::vector<Call> before, after;
    std::uint64_t at = 0;
    for (const Call& call : calls) {
        (at < restart ? before : after).push_back(call);
        at += static_cast<std::uint64_t>(call.length);
    }
    direct.run(in, expected, before);
    direct.reset();
    direct.run(in, expected, after);
    std::size_t mismatches = 0;
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = settled; i < got[c].size(); ++i)
            if (std::abs(got[c][i] - expected[c][i]) > 1e-12 && mismatches++ < 5)
                ADD_FAILURE() << "channel " << c << " sample " << i << ": " << got[c][i] << " vs " << expected[c][i];
    return mismatches;
}

// A prefetch call whose worker is stalled gives up at its deadline (about 2 s) and leaves the engine failed;
// later calls no longer wait. Once the worker runs again the engine comes back by itself, restarted where the
// deadline passed; a reset recovers it at once.
TEST(Engine, PrefetchWithStalledWorkerReturnsAtTheDeadline) {
    constexpr double kRate = 48000.0;
    constexpr std::int32_t kBlock = 512;
    Host host(kRate, kBlock, 2, Mode::prefetch, false, true);
    ASSERT_TRUE(host.ok());
    const std::size_t d = static_cast<std::size_t>(host.engine.bufferDelay());
    const std::size_t first = d + kBlock; // the last of these calls is the first to need a result
    const std::size_t total = first + 3 * d + 30208; // whole blocks
    const Signal in = testing::toneBursts(total, 51, kRate);
    Signal out = testing::constant(total);
    const auto calls = steadyCalls(total, kBlock, 0.5);
    const auto part = [&](std::size_t from, std::size_t to) {
        return std::vector<Call>(calls.begin() + static_cast<std::ptrdiff_t>(from / kBlock),
                                 calls.begin() + static_cast<std::ptrdiff_t>(to / kBlock));
    };

    const auto start = Clock::now();
    host.run(in, out, part(0, first));
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GT(waited, 1.5);
    EXPECT_LT(waited, 15.0);
    EXPECT_TRUE(host.engine.hasRealtimeFailed());
    EXPECT_EQ(host.engine.restartPosition(), first);

    const auto again = Clock::now();
    host.run(in, out, part(first, first + 4 * kBlock));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - again).count(), 1.0);

    host.engine.holdWorkerForTesting(false);
    host.run(in, out, part(first + 4 * kBlock, total));
    EXPECT_FALSE(host.engine.hasRealtimeFailed());
    const std::size_t settled = first + d + static_cast<std::size_t>(host.engine.coreLatency()) + 20000;
    EXPECT_EQ(countRecoveryMismatches(out, in, calls, first, settled, kRate), 0u);
}

// Overloads fade to the aligned dry signal and never latch: a worker held past a full queue (the effect
// restarts it there), then released, with the host calling like a real-time host in bursts (a period in
// four calls back to back, then a pause) that must never wait. Once the worker keeps up, the output fades
// back to the processed signal by itself.
TEST(Engine, RealtimeOverloadRecoversByItself) {
    constexpr double kRate = 48000.0;
    constexpr std::int32_t kBlock = 512;
    Host host(kRate, 4 * kBlock, 2, Mode::realtime, false, true);
    ASSERT_TRUE(host.ok());
    const std::size_t d = static_cast<std::size_t>(host.engine.bufferDelay());
    const std::size_t stalled = 110000; // beyond the ring of 2 s: the queue overflows
    const std::size_t total = stalled + 2 * d + 40000;
    const Signal in = testing::toneBursts(total, 53, kRate);
    Signal out = testing::constant(total);
    std::vector<Call> calls = steadyCalls(total, kBlock, 0.8);
    for (std::size_t k = 0; k < calls.size(); ++k) calls[k].burst = k % 4 != 3;
    const std::vector<Call> held(calls.begin(), calls.begin() + stalled / kBlock);
    const std::vector<Call> rest(calls.begin() + stalled / kBlock, calls.end());

    host.run(in, out, held, false);
    EXPECT_EQ(host.engine.waitCount(), 0u) << "a real-time host must never wait";
    EXPECT_TRUE(host.engine.hasRealtimeFailed());
    EXPECT_EQ(host.engine.overrunCount(), 1u);
    const std::uint64_t restart = host.engine.restartPosition();
    EXPECT_GT(restart, 90000u);
    EXPECT_LE(restart, static_cast<std::uint64_t>(stalled));
    const std::uint64_t heldEnd = static_cast<std::uint64_t>(stalled / kBlock * kBlock);
    EXPECT_EQ(host.engine.underrunCount(), heldEnd - d) << "every sample after the first D missing";

    host.engine.holdWorkerForTesting(false);
    host.run(in, out, rest);
    EXPECT_EQ(host.engine.waitCount(), 0u);
    EXPECT_FALSE(host.engine.hasRealtimeFailed());
    EXPECT_EQ(host.engine.underrunCount(), heldEnd - d) << "a worker that keeps up again leaves no gap";
    const std::size_t settled = static_cast<std::size_t>(restart) + d + static_cast<std::size_t>(host.engine.coreLatency()) + 20000;
    EXPECT_EQ(countRecoveryMismatches(out, in, calls, restart, settled, kRate), 0u);
}

struct PaceCase {
    const char* name;
    double speed;  // multiples of real time; 0 is back to back
    bool offline;  // the host says so
    bool holdLong; // the worker is held for longer than a prefetch deadline
    int stallMs = 0; // the host is preempted this long 1.6 s in
};

class EngineFastCaller : public ::testing::TestWithParam<PaceCase> {};

// A host that renders without saying so calls faster than real time: it gets the direct render bit for bit
// however late the worker runs, as does a host that says it renders offline. The worker is held from the
// start and released only once the caller is waiting for it (after more than 2 s where so marked), and it
// pauses at random steps after that.
TEST_P(EngineFastCaller, GetsTheDirectRenderHoweverLateTheWorker) {
    const PaceCase c = GetParam();
    constexpr double kRate = 48000.0;
    constexpr std::int32_t kBlock = 1024;
    const std::size_t total = 150000; // past the ring, so room is waited for too
    const Signal in = testing::toneBursts(total, 57, kRate);
    Host direct(kRate, kBlock, 2, Mode::direct);
    Host worker(kRate, kBlock, 2, Mode::realtime, false, true, 77);
    ASSERT_TRUE(direct.ok());
    ASSERT_TRUE(worker.ok());
    worker.setSpeed(c.speed);
    worker.setOffline(c.offline);
    if (c.stallMs != 0) worker.setStall(76800, std::chrono::milliseconds(c.stallMs));
    const double amounts[] = {0.9, 0.7, 1.0};
    std::vector<Call> calls;
    std::mt19937 random(5);
    for (std::int32_t n : testing::blockPattern(total, kBlock, 9))
        calls.push_back({n, amounts[random() % 3], random() % 31 == 0});

    std::thread releaser([&] {
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (worker.engine.waitCount() == 0 && Clock::now() < giveUp) std::this_thread::yield();
        if (c.holdLong) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        worker.engine.holdWorkerForTesting(false);
    });
    Signal expected = testing::constant(total), got = expected;
    direct.run(in, expected, calls);
    worker.run(in, got, calls, false);
    releaser.join();
    EXPECT_GT(worker.engine.waitCount(), 0u);
    EXPECT_EQ(countMismatches(got, expected, 0, 2, c.name), 0u);
    EXPECT_EQ(worker.engine.underrunCount(), 0u);
    EXPECT_EQ(worker.engine.overrunCount(), 0u);
    EXPECT_FALSE(worker.engine.hasRealtimeFailed());
}

INSTANTIATE_TEST_SUITE_P(Paces, EngineFastCaller,
                         ::testing::Values(PaceCase{"back_to_back", 0.0, false, false},
                                           PaceCase{"x64", 64.0, false, false},
                                           PaceCase{"x16", 16.0, false, false},
                                           PaceCase{"x8", 8.0, false, true},
                                           PaceCase{"x16_preempted", 16.0, false, false, 300},
                                           PaceCase{"offline_at_x1", 1.0, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class EngineLongBlocks : public ::testing::TestWithParam<Mode> {};

// A host block longer than the internal block is cut into 2048-sample chunks.
TEST_P(EngineLongBlocks, LongHostBlockEqualsTwoHalves) {
    constexpr double kRate = 48000.0;
    constexpr std::int32_t kBlock = 4096;
    const std::size_t total = 4 * 8192;
    const Signal in = testing::toneBursts(total, 61, kRate);
    Host whole(kRate, kBlock, 2, GetParam());
    Host halves(kRate, kBlock, 2, GetParam());
    ASSERT_TRUE(whole.ok());
    ASSERT_TRUE(halves.ok());
    Signal a = testing::constant(total), b = a;
    whole.run(in, a, steadyCalls(total, 4096, 0.9));
    halves.run(in, b, steadyCalls(total, 2048, 0.9));
    EXPECT_EQ(countMismatches(a, b, 0, 2, "4096 vs 2 x 2048"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineLongBlocks, ::testing::Values(Mode::direct, Mode::prefetch),
                         [](const auto& info) { return std::string(info.param == Mode::direct ? "direct" : "prefetch"); });

// Missing and non-finite input are silence.
TEST(Engine, MissingAndNonFiniteInputIsSilence) {
    constexpr double kRate = 48000.0;
    const std::size_t total = 9000;
    Signal clean = testing::toneBursts(total, 71, kRate);
    Signal dirty = clean;
    for (std::size_t i = 0; i < 512; ++i) clean[0][i] = clean[1][i] = 0.0;
    for (std::size_t i = 700; i < total; i += 301) {
        clean[0][i] = clean[1][i] = 0.0;
        dirty[0][i] = std::numeric_limits<double>::infinity();
        dirty[1][i] = kNaN;
    }
    Host a(kRate, 512, 2, Mode::direct), b(kRate, 512, 2, Mode::direct);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    Signal expected = testing::constant(total), got = expected;
    a.run(clean, expected, steadyCalls(total, 512, 0.6));
    // The first block comes with no input at all, its second half with a null channel.
    double* outputs[2] = {got[0].data(), got[1].data()};
    b.engine.process(static_cast<const double* const*>(nullptr), outputs, 256, 0.6, false);
    const double* halfNull[2] = {nullptr, nullptr};
    double* outputs2[2] = {got[0].data() + 256, got[1].data() + 256};
    b.engine.process(halfNull, outputs2, 256, 0.6, false);
    for (std::size_t start = 512; start < total; start += 512) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(512, total - start));
        const double* inputs[2] = {dirty[0].data() + start, dirty[1].data() + start};
        double* outs[2] = {got[0].data() + start, got[1].data() + start};
        b.engine.process(inputs, outs, n, 0.6, false);
    }
    EXPECT_EQ(countMismatches(got, expected, 0, 2, "dirty vs clean"), 0u);
}

TEST(Engine, ProcessAllocatesNothingAfterPreparation) {
    constexpr double kRate = 48000.0;
    const Signal in = testing::noise(4096, 81);
    Signal out = testing::constant(4096);
    std::vector<float> inF(4096, 0.2f), outF(4096);
    const double* inputs[2] = {in[0].data(), in[1].data()};
    double* outputs[2] = {out[0].data(), out[1].data()};
    const float* inputsF[2] = {inF.data(), inF.data()};
    float* outputsF[2] = {outF.data(), outF.data()};

    // Back to back, the realtime calls read as a rendering host's and wait for the worker too.
    const std::pair<Mode, Engine::CallMode> modes[] = {{Mode::direct, Engine::CallMode::realtime},
                                                       {Mode::realtime, Engine::CallMode::realtime},
                                                       {Mode::prefetch, Engine::CallMode::prefetch},
                                                       {Mode::realtime, Engine::CallMode::offline}};
    for (const auto& [mode, callMode] : modes) {
        Engine engine;
        ASSERT_TRUE(engine.prepare(kRate, 4096, 2));
        if (mode != Mode::direct) {
            ASSERT_TRUE(engine.setRealtime(true));
        }
        const std::size_t everywhereBefore = zrv::testing::totalAllocations();
        std::size_t here = 0;
        std::uint64_t queued = 0;
        {
            zrv::testing::AllocationScope scope;
            for (int i = 0; i < 12; ++i) {
                const std::int32_t n = 4096 - 300 * i;
                engine.setCallMode(callMode);
                engine.process(inputs, outputs, n, 0.1 * i, i == 5);
                engine.process(inputsF, outputsF, 64, 0.9, false);
                queued += static_cast<std::uint64_t>(n + 64);
            }
            here = scope.count();
        }
        // Let the worker drain what is queued (all but a last short batch), then look at every thread's count.
        const auto giveUp = Clock::now() + std::chrono::seconds(20);
        while (mode != Mode::direct && engine.completedSamples() + 256 < queued && Clock::now() < giveUp)
            std::this_thread::yield();
        const std::size_t everywhere = zrv::testing::totalAllocations() - everywhereBefore;
        EXPECT_EQ(here, 0u) << "mode " << static_cast<int>(mode) << ", call mode " << static_cast<int>(callMode);
        EXPECT_EQ(everywhere, 0u) << "mode " << static_cast<int>(mode) << ", call mode " << static_cast<int>(callMode);
    }
}

} // namespace
} // namespace zrv::monodial
