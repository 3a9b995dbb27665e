// Both LV2 plug-ins as a host drives them through lilv: every rate, random run lengths and control
// changes, against the engine's own direct render; refusals; the latency against the VST3 face; runs free
// of allocations; many instance lifetimes.
#include "engine/engine.h"
#include "tests/lv2/lilv_host.h"
#include "tests/support/allocation_counter.h"
#include "tools/tessel-render/plugin_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using zrv::monodial::Engine;
using zrv::testing::HostFeatures;
using zrv::testing::PluginRun;

constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A voiced, vibrato-laden tone with noise: enough resonances for the effect to cut.
std::vector<float> testSignal(double rate, std::size_t frames, int channel) {
    std::vector<float> x(frames);
    std::mt19937 noise(17 + channel);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * M_PI * (180.0 + 40.0 * channel) * (1.0 + 0.02 * std::sin(2.0 * M_PI * 5.0 * t)) / rate;
        double v = 0.0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin(h * phase) / h * (h == 5 || h == 9 ? 3.0 : 1.0);
        x[i] = static_cast<float>(0.08 * v + 0.01 * u(noise));
    }
    return x;
}

// One host run: its length and the control port values in force for it.
struct Block {
    std::uint32_t length;
    float amount;
    float enabled;
};

// Random lengths from 1 to `longest`, the Amount moved often (now and then out of range or not finite),
// the enabled port switched now and then (also to values between 0 and 1, below 0, or not finite).
std::vector<Block> randomBlocks(std::size_t frames, std::uint32_t longest, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::uint32_t> length(1, longest);
    std::uniform_real_distribution<float> plain(-130.0f, 130.0f);
    std::uniform_int_distribution<int> pick(0, 99);
    std::vector<Block> blocks;
    float amount = 0.0f, enabled = 1.0f;
    for (std::size_t done = 0; done < frames;) {
        const int p = pick(rng);
        if (p < 25)
            amount = plain(rng);
        else if (p < 27)
            amount = kNaN;
        else if (p < 28)
            amount = -kInf;
        else if (p < 31)
            enabled = enabled > 0.0f ? 0.0f : 1.0f;
        else if (p < 32)
            enabled = kNaN;
        else if (p < 33)
            enabled = 0.25f; // above zero is enabled
        else if (p < 34)
            enabled = -1.0f;
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(length(rng), frames - done));
        blocks.push_back({n, amount, enabled});
        done += n;
    }
    return blocks;
}

using Channels = std::vector<std::vector<float>>;

// The same controls through the engine in direct mode, prepared for the block the plug-in chose.
Channels directRender(const Channels& input, double rate, std::int32_t maxBlock,
                      const std::vector<Block>& blocks) {
    const int channels = static_cast<int>(input.size());
    Engine engine;
    EXPECT_TRUE(engine.prepare(rate, maxBlock, channels));
    Channels output(channels, std::vector<float>(input[0].size()));
    double amount = 0.5;
    bool bypass = false;
    std::size_t at = 0;
    for (const Block& b : blocks) {
        if (std::isfinite(b.amount)) amount = std::clamp((b.amount + 100.0) / 200.0, 0.0, 1.0);
        if (std::isfinite(b.enabled)) bypass = b.enabled <= 0.0f;
        for (std::uint32_t done = 0; done < b.length;) {
            const std::int32_t n =
                std::min<std::int32_t>(static_cast<std::int32_t>(b.length - done), maxBlock);
            const float* in[2] = {};
            float* out[2] = {};
            for (int c = 0; c < channels; ++c) {
                in[c] = input[c].data() + at + done;
                out[c] = output[c].data() + at + done;
            }
            engine.process(in, out, n, amount, bypass);
            done += static_cast<std::uint32_t>(n);
        }
        at += b.length;
    }
    return output;
}

Channels pluginRender(PluginRun& run, const Channels& input, const std::vector<Block>& blocks) {
    Channels output(input.size(), std::vector<float>(input[0].size()));
    std::size_t at = 0;
    for (const Block& b : blocks) {
        run.amount = b.amount;
        run.enabled = b.enabled;
        run.run(input.data(), output.data(), at, b.length);
        at += b.length;
    }
    return output;
}

// Index of the first sample that differs bit for bit, or -1.
std::ptrdiff_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                        [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; });
    return ia == a.end() ? -1 : ia - a.begin();
}

Channels signalFor(int channels, double rate, std::size_t frames) {
    Channels input;
    for (int c = 0; c < channels; ++c)
        input.push_back(testSignal(rate, frames, c));
    return input;
}

struct RenderCase {
    const char* name;
    std::optional<std::int32_t> maxOption, nominalOption;
    std::int32_t expectedMaxBlock; // what the plug-in must prepare for (0: the default for the rate)
    std::uint32_t longestRun;      // 0: three times the prepared maximum
    bool inPlace;
};

const RenderCase kRenderCases[] = {
    {"bounded 512", 512, std::nullopt, 512, 512, false},
    {"bounded 4096, in place", 4096, 1024, 4096, 4096, true},
    {"nominal only", std::nullopt, 256, 0, 0, false},
    {"no bound: longer runs are cut", std::nullopt, std::nullopt, 0, 0, false},
};

std::int32_t defaultMax(double rate) {
    return rate >= 88200.0 ? 4096 : 2048;
}

void expectRenderMatches(const std::string& kind, double rate, const RenderCase& rc, float freewheel,
                         unsigned seed) {
    SCOPED_TRACE(kind + " at " + std::to_string(static_cast<int>(rate)) + " Hz, " + rc.name);
    const std::int32_t maxBlock = rc.expectedMaxBlock != 0 ? rc.expectedMaxBlock : defaultMax(rate);
    const std::uint32_t longest =
        rc.longestRun != 0 ? rc.longestRun : 3u * static_cast<std::uint32_t>(maxBlock);
    HostFeatures features(rc.maxOption, rc.nominalOption);
    PluginRun run(kind, rate, features, longest);
    ASSERT_TRUE(run.instantiated());
    if (rc.inPlace) run.connectInPlace();
    run.freewheel = freewheel;
    run.activate();

    const std::size_t frames = static_cast<std::size_t>(rate * 0.6);
    const Channels input = signalFor(run.channels(), rate, frames);
    const std::vector<Block> blocks = randomBlocks(frames, longest, seed);
    const Channels got = pluginRender(run, input, blocks);
    const Channels want = directRender(input, rate, maxBlock, blocks);

    Engine reference;
    ASSERT_TRUE(reference.prepare(rate, maxBlock, run.channels()));
    EXPECT_EQ(run.latency, static_cast<float>(reference.coreLatency() + reference.bufferDelay()));
    for (int c = 0; c < run.channels(); ++c) {
        EXPECT_EQ(firstDifference(got[c], want[c]), -1) << "channel " << c;
        // Not vacuous: the render holds the effect's work, not silence.
        EXPECT_GT(*std::max_element(want[c].begin(), want[c].end()), 0.01f);
    }
}

TEST(Lv2HostTest, FreewheelingRunsEqualTheDirectRenderAtEveryRate) {
    unsigned seed = 1;
    for (const char* kind : {"mono", "stereo"})
        for (double rate : kRates)
            for (const RenderCase& rc : kRenderCases)
                expectRenderMatches(kind, rate, rc, 1.0f, seed++);
}

// A host that is not real time and never says so (lv2apply, ffmpeg, GStreamer): it calls back to back
// as fast as it can and must still get the processed signal, bit for bit.
TEST(Lv2HostTest, FastCallerEqualsTheDirectRender) {
    unsigned seed = 100;
    for (const char* kind : {"mono", "stereo"})
        for (double rate : {48000.0, 96000.0})
            expectRenderMatches(kind, rate, kRenderCases[0], 0.0f, seed++);
}

TEST(Lv2HostTest, RunsOfOneSampleEqualTheDirectRender) {
    const RenderCase one{"bounded 1", 1, std::nullopt, 1, 1, false};
    expectRenderMatches("mono", 48000.0, one, 1.0f, 7);
}

TEST(Lv2HostTest, RefusesRatesAndBoundsTheEngineCannotTake) {
    struct Refusal {
        const char* name;
        double rate;
        std::optional<std::int32_t> maxOption, nominalOption;
    };
    const Refusal refusals[] = {
        {"22050 Hz", 22050.0, std::nullopt, std::nullopt},
        {"192000 Hz", 192000.0, std::nullopt, std::nullopt},
        {"48000.5 Hz", 48000.5, std::nullopt, std::nullopt},
        {"0 Hz", 0.0, std::nullopt, std::nullopt},
        {"NaN Hz", std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt},
        {"max block 0", 48000.0, 0, std::nullopt},
        {"max block -1", 48000.0, -1, std::nullopt},
        {"max block 65537", 48000.0, 65537, std::nullopt},
        {"nominal block 0", 48000.0, std::nullopt, 0},
        {"nominal block 100000", 48000.0, std::nullopt, 100000},
    };
    for (const char* kind : {"mono", "stereo"})
        for (const Refusal& r : refusals) {
            HostFeatures features(r.maxOption, r.nominalOption);
            EXPECT_FALSE(PluginRun(kind, r.rate, features, 16).instantiated()) << kind << ", " << r.name;
        }
    HostFeatures largest(65536, std::nullopt);
    EXPECT_TRUE(PluginRun("mono", 96000.0, largest, 16).instantiated());
}

// The latency port against what the VST3 bundle reports for the same rate, width and maximum block.
TEST(Lv2HostTest, ReportsTheLatencyOfTheVst3Face) {
    zrv::render::PluginModule vst3(ZRV_TEST_VST3_BUNDLE);
    for (const char* kind : {"mono", "stereo"})
        for (double rate : kRates)
            for (std::optional<std::int32_t> bound :
                 {std::optional<std::int32_t>{}, std::optional<std::int32_t>{512},
                  std::optional<std::int32_t>{8192}, std::optional<std::int32_t>{65536}}) {
                HostFeatures features(bound, std::nullopt);
                PluginRun run(kind, rate, features, 1);
                ASSERT_TRUE(run.instantiated());
                run.activate();
                run.runConnected(0);
                zrv::render::PluginHost host(vst3);
                host.start(rate, run.channels(), bound.value_or(defaultMax(rate)));
                EXPECT_EQ(run.latency, static_cast<float>(host.latency()))
                    << kind << " at " << rate << " Hz, bound " << bound.value_or(0);
                host.stop();
            }
    // The figures hosts see with a 512-sample bound.
    HostFeatures bounded(512, std::nullopt);
    for (const auto& [rate, latency] : {std::pair{48000.0, 6144.0f}, std::pair{96000.0, 12288.0f}}) {
        PluginRun run("stereo", rate, bounded, 1);
        run.activate();
        run.runConnected(0);
        EXPECT_EQ(run.latency, latency) << rate;
    }
}

TEST(Lv2HostTest, RunAllocatesNothing) {
    for (const char* kind : {"mono", "stereo"})
        for (float freewheel : {0.0f, 1.0f}) {
            HostFeatures features(std::nullopt, std::nullopt, true);
            PluginRun run(kind, 48000.0, features, 6144);
            ASSERT_TRUE(run.instantiated());
            for (int c = 0; c < run.channels(); ++c) { // into the connected buffers
                const std::vector<float> x = testSignal(48000.0, 6144, c);
                std::copy(x.begin(), x.end(), run.in[c].begin());
            }
            run.freewheel = freewheel;
            run.activate();
            std::mt19937 rng(3);
            std::uniform_int_distribution<std::uint32_t> length(0, 6144);
            std::size_t allocations = 0;
            {
                zrv::testing::AllocationScope scope;
                for (int i = 0; i < 60; ++i) {
                    run.amount = static_cast<float>(i % 7) * 30.0f - 90.0f;
                    run.enabled = i % 11 == 10 ? 0.0f : 1.0f;
                    run.runConnected(length(rng));
                }
                allocations = scope.count();
            }
            EXPECT_EQ(allocations, 0u) << kind << ", freewheel " << freewheel;
        }
}

// Run under the address sanitizer in CI: any leak across the lifetimes fails the binary at exit.
TEST(Lv2HostTest, ManyInstanceLifetimes) {
    std::vector<float> block(256, 0.25f);
    for (int i = 0; i < 200; ++i) {
        HostFeatures features(i % 3 == 0 ? std::optional<std::int32_t>{256} : std::nullopt, std::nullopt,
                              i % 3 == 1);
        PluginRun run(i % 2 == 0 ? "mono" : "stereo", kRates[i % 4], features, 256);
        ASSERT_TRUE(run.instantiated()) << i;
        for (int c = 0; c < run.channels(); ++c)
            std::copy(block.begin(), block.end(), run.in[c].begin());
        run.freewheel = static_cast<float>(i % 2);
        run.activate();
        for (int k = 0; k < 3; ++k)
            run.runConnected(256);
        run.deactivate();
    }
}

} // namespace
