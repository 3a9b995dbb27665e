/*
 * Runs PreparedAudioCore with small hand-made tables and checks which setups it refuses, what it
 * does to audio, and how it holds a failure until reset. Tables owns the coefficients and windows,
 * Assets carries spans over them, and the fixture keeps both the tables and the core alive for a
 * test. The usual path is prepare, then run, which feeds a generated signal in blocks, then
 * delayedError, which compares the output with the input one window earlier. Several tests also
 * edit the live State between runs, and the failure tests depend on the order of run, injected
 * fault, run and reset.
 */
#include "resonance_core/composite/prepared_audio_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "resonance_core/frame/scalar_math_operators.h"
#include "tests/support/allocation_counter.h"

namespace zrv::ferrin::composite {
namespace {

using spectral::stream::Status;
using spectral::stream::WindowMode;
using spectral::transforms::TransformStatus;

// A NaN compares false with every number, so a range check written as x < low || x > high would
// let it through; the cases that use it guard against that.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Divides by the length, not by length - 1, so shifted copies add up evenly. For 256 samples w[0]
// = 0, w[64] = 0.5, w[128] = 1 and w[192] = 0.5; four copies 64 samples apart sum to 2, which the
// output gain of 0.5 undoes.
std::vector<float> periodicHann(std::size_t length) {
    std::vector<float> w(length);
    for (std::size_t i = 0; i < length; ++i)
        w[i] = float((1.0 - std::cos(double(i) * 2.0 * std::numbers::pi / double(length))) * 0.5);
    return w;
}

// The tests use a window of exactly half the transform, the largest that prepare accepts: 256 with
// 512, or 2048 with 4096.
struct Sizes {
    std::uint64_t window;
    std::uint64_t fft;
};

// Tables and windows for one geometry, owned here so the spans in Assets stay valid.
struct Tables {
    // Must stay the first member: members are initialised in declaration order, and the vectors
    // below take their length from it. A transform of 512 gives 257 bins.
    std::size_t bins;
    std::vector<SpatialCoefficient> detail, baseline;
    std::vector<float> attack, release, selectivity, correction;
    std::array<std::vector<float>, 2> sensitivity;
    // synthesisWindow stays empty because the base configuration is analysis_only, a mode in which
    // prepare refuses a synthesis window.
    std::vector<float> analysisWindow, phaseWindow, synthesisWindow;

    // Each table holds one value for all bins, so any difference between bins comes from the
    // signal and not from the tables. Sensitivity is 1 on both channels.
    explicit Tables(Sizes s)
        : bins(s.fft / 2 + 1), detail(bins, {0.5f, -0.5f}), baseline(bins, {0.05f, -0.95f}),
          attack(bins, 0.3f), release(bins, 0.05f), selectivity(bins, 1.0f),
          correction(bins, 1.0f), sensitivity{std::vector<float>(bins, 1.0f), std::vector<float>(bins, 1.0f)},
          analysisWindow(periodicHann(s.window)) {
        // The phase window is the second half of a Hann window as long as the transform, falling
        // from 1 at its first sample towards 0. It has N/2 entries, 256 for a transform of 512;
        // one more is refused.
        const std::vector<float> full = periodicHann(s.fft);
        phaseWindow.assign(full.begin() + std::ptrdiff_t(s.fft / 2), full.end());
    }

    // The spans point into this object's vectors. Call it after any change to their size, and keep
    // the object alive while the result is in use.
    Assets assets() const {
        return {analysisWindow, phaseWindow, synthesisWindow,
                Masks{detail,
                      baseline,
                      attack,
                      release,
                      selectivity,
                      correction,
                      {std::span<const float>(sensitivity[0]), std::span<const float>(sensitivity[1])}}};
    }
};

// A configuration that prepare accepts; tests start from it and change only what they are about.
Configuration configurationFor(Sizes s, std::uint64_t channels) {
    Configuration c;
    c.channels = channels;
    c.frame_size = s.window;
    c.fft_size = s.fft;
    // Tied to the overlap of 4 set below: prepare refuses an overlap that differs from window /
    // hop.
    c.hop_size = s.window / 4;
    c.max_block = 4096;
    c.output_gain = 0.5f; // periodic Hann at 75 % overlap sums to 2
    c.window_mode = WindowMode::analysis_only;
    c.first_frame = 0;
    c.sample_rate = 48000.0;
    c.overlap = 4;
    // Gives 2 for both geometries used here.
    c.smoothing_passes = std::uint32_t(s.fft / s.window);
    LiveParameters& p = c.parameters;
    p.mode = 0;
    p.floor = 0.5f;
    p.stereoLink = 0.5f;
    // High enough, with full depth, for the detector to cut the strong partial of the test signal
    // clearly; the bypass test expects a gain below 0.7.
    p.detectionScale = 50.0f;
    p.detectionGain = 1.0f;
    p.depth = {1.0f, 1.0f};
    p.gainExponent = 1.0f;
    p.mix = 1.0f;
    p.wetGain = 1.0f;
    c.operators = {&frame::ScalarMathOperators::magnitude, &frame::ScalarMathOperators::temporal_accumulate,
                   nullptr};
    return c;
}

// A vocal-like test signal: a few partials, one strong, plus a little deterministic noise.
std::vector<float> signal(std::size_t length, std::size_t channel) {
    std::vector<float> x(length);
    // The seed and the phase of the 1500 Hz partial depend on the channel, so the two channels
    // differ and a mix-up between them shows.
    std::uint32_t seed = 12345u + std::uint32_t(channel);
    for (std::size_t t = 0; t < length; ++t) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits give a value from 0 up to but not including 1, so the noise lies within
        // ±0.01. The unsigned multiplication wraps by definition, which makes the sequence the
        // same on every run.
        const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.02;
        const double time = double(t) / 48000.0;
        x[t] = float(0.5 * std::sin(2.0 * std::numbers::pi * 1500.0 * time + double(channel)) +
                     0.1 * std::sin(2.0 * std::numbers::pi * 220.0 * time) + noise);
    }
    return x;
}

class PreparedAudioCoreTest : public ::testing::Test {
protected:
    // Replaces the tables, then the configuration, and lets adjust change the latter just before
    // the core sees it. It can be called again within a test to start over with another setup.
    void prepare(Sizes s, std::uint64_t channels, const std::function<void(Configuration&)>& adjust = {}) {
        tables = std::make_unique<Tables>(s);
        config = configurationFor(s, channels);
        if (adjust) adjust(config);
        ASSERT_EQ(core.prepare(config, tables->assets()), CoreStatus::ok);
    }

    // Runs `length` samples through the core in blocks; returns the status of the first failing block.
    CoreStatus run(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                   std::size_t block = 1000) {
        // Takes one or two channels of equal length: in[0] is read without a check and the span
        // arrays below have two places.
        const std::size_t channels = in.size();
        const std::size_t length = in[0].size();
        out.resize(channels);
        // Cleared first, so after a failing block the samples not reached read as 0 and not as the
        // previous run's output.
        for (std::vector<float>& o : out)
            o.assign(length, 0.0f);
        for (std::size_t start = 0; start < length; start += block) {
            // The last block takes what is left: 12000 samples in blocks of 700 make 17 full
            // blocks and one of 100.
            const std::size_t n = std::min(block, length - start);
            std::array<std::span<const float>, 2> inputs;
            std::array<std::span<float>, 2> outputs;
            for (std::size_t c = 0; c < channels; ++c) {
                inputs[c] = std::span<const float>(in[c]).subspan(start, n);
                outputs[c] = std::span<float>(out[c]).subspan(start, n);
            }
            const CoreStatus s = core.process_block(std::span(inputs.data(), channels),
                                                    std::span(outputs.data(), channels), n);
            if (s != CoreStatus::ok) return s;
        }
        return CoreStatus::ok;
    }

    static std::vector<std::vector<float>> input(std::size_t channels, std::size_t length) {
        std::vector<std::vector<float>> in;
        for (std::size_t c = 0; c < channels; ++c)
            in.push_back(signal(length, c));
        return in;
    }

    // Largest |out[t] - in[t - delay]| relative to the input's peak.
    static double delayedError(const std::vector<float>& in, const std::vector<float>& out, std::size_t delay,
                               double scale = 1.0) {
        double peak = 0.0, error = 0.0;
        for (std::size_t t = 0; t < out.size(); ++t) {
            // Before the delay has passed the output must be silent, so leftovers from an earlier
            // run count as error too. The input must not be all zero, since the result is divided
            // by its peak.
            const double expected = t >= delay ? scale * in[t - delay] : 0.0;
            peak = std::max(peak, std::fabs(double(in[t])));
            error = std::max(error, std::fabs(out[t] - expected));
        }
        return error / peak;
    }

    std::unique_ptr<Tables> tables;
    Configuration config;
    PreparedAudioCore core;
};

TEST_F(PreparedAudioCoreTest, PrepareReportsTheFirstBrokenRuleAndKeepsThePreviousState) {
    using Adjust = std::function<void(Configuration&, Tables&)>;
    struct Case {
        std::string name;
        Adjust adjust;
        CoreStatus expected;
    };
    // Limits are mostly tested one step outside. With window 256, transform 512 and hop 64, a
    // window of 257 exceeds N/2, a first frame of 65 lies past the hop, and 1048577 is 2^20 + 1.
    const std::vector<Case> cases{
        {"null accumulate", [](Configuration& c, Tables&) { c.operators.temporal_accumulate = nullptr; },
         CoreStatus::missing_operator},
        {"null magnitude, bad channels",
         [](Configuration& c, Tables&) {
             // Breaks two rules at once to pin their order: the missing operator has to be
             // reported ahead of the channel count.
             c.operators.magnitude = nullptr;
             c.channels = 3;
         },
         CoreStatus::missing_operator},
        {"three channels", [](Configuration& c, Tables&) { c.channels = 3; },
         CoreStatus::invalid_configuration},
        {"rate NaN", [](Configuration& c, Tables&) { c.sample_rate = std::nan(""); },
         CoreStatus::invalid_configuration},
        {"window above N/2", [](Configuration& c, Tables&) { c.frame_size = 257; },
         CoreStatus::invalid_configuration},
        {"FFT not a power of two", [](Configuration& c, Tables&) { c.fft_size = 768; },
         CoreStatus::invalid_configuration},
        {"FFT above 131072",
         [](Configuration& c, Tables&) {
             // Window and hop grow along with the transform, so W <= N/2 and W/H = 4 still hold
             // and only the upper limit is broken.
             c.fft_size = 262144;
             c.frame_size = 65536;
             c.hop_size = 16384;
         },
         CoreStatus::invalid_configuration},
        {"hop above window", [](Configuration& c, Tables&) { c.hop_size = 512; },
         CoreStatus::invalid_configuration},
        {"hop not dividing window", [](Configuration& c, Tables&) { c.hop_size = 60; },
         CoreStatus::invalid_configuration},
        {"overlap 3 for W/H = 4", [](Configuration& c, Tables&) { c.overlap = 3; },
         CoreStatus::invalid_configuration},
        {"max block 0", [](Configuration& c, Tables&) { c.max_block = 0; },
         CoreStatus::invalid_configuration},
        {"max block above 2^20", [](Configuration& c, Tables&) { c.max_block = 1048577; },
         CoreStatus::invalid_configuration},
        {"first frame after hop", [](Configuration& c, Tables&) { c.first_frame = 65; },
         CoreStatus::invalid_configuration},
        {"output gain 0", [](Configuration& c, Tables&) { c.output_gain = 0.0f; },
         CoreStatus::invalid_configuration},
        {"smoothing passes 65", [](Configuration& c, Tables&) { c.smoothing_passes = 65; },
         CoreStatus::invalid_configuration},
        {"window mode 3", [](Configuration& c, Tables&) { c.window_mode = WindowMode(3); },
         CoreStatus::invalid_configuration},
        {"wet gain 0", [](Configuration& c, Tables&) { c.parameters.wetGain = 0.0f; },
         CoreStatus::invalid_parameters},
        {"mix NaN", [](Configuration& c, Tables&) { c.parameters.mix = nan; },
         CoreStatus::invalid_parameters},
        {"mode 2", [](Configuration& c, Tables&) { c.parameters.mode = 2; }, CoreStatus::invalid_parameters},
        {"floor 1.5", [](Configuration& c, Tables&) { c.parameters.floor = 1.5f; },
         CoreStatus::invalid_parameters},
        {"negative detection scale", [](Configuration& c, Tables&) { c.parameters.detectionScale = -1.0f; },
         CoreStatus::invalid_parameters},
        {"second depth NaN", [](Configuration& c, Tables&) { c.parameters.depth[1] = nan; },
         CoreStatus::invalid_parameters},
        {"selectivity -1", [](Configuration&, Tables& t) { t.selectivity[3] = -1.0f; },
         CoreStatus::invalid_masks},
        {"feedback 0.5", [](Configuration&, Tables& t) { t.detail[0].feedback = 0.5f; },
         CoreStatus::invalid_masks},
        {"attack rate above 1", [](Configuration&, Tables& t) { t.attack[0] = 1.5f; },
         CoreStatus::invalid_masks},
        {"short second sensitivity", [](Configuration&, Tables& t) { t.sensitivity[1].pop_back(); },
         CoreStatus::invalid_masks},
        {"infinite correction", [](Configuration&, Tables& t) { t.correction.back() = INFINITY; },
         CoreStatus::invalid_masks},
        {"analysis window W-1", [](Configuration&, Tables& t) { t.analysisWindow.pop_back(); },
         CoreStatus::invalid_assets},
        {"phase window N/2+1", [](Configuration&, Tables& t) { t.phaseWindow.push_back(0.0f); },
         CoreStatus::invalid_assets},
        {"NaN in phase window", [](Configuration&, Tables& t) { t.phaseWindow[5] = nan; },
         CoreStatus::invalid_assets},
        {"synthesis window in mode 1",
         [](Configuration&, Tables& t) { t.synthesisWindow = t.analysisWindow; }, CoreStatus::invalid_assets},
        {"mode 2 without synthesis window",
         [](Configuration& c, Tables&) { c.window_mode = WindowMode::analysis_synthesis; },
         CoreStatus::invalid_assets},
    };

    const Sizes sizes{256, 512};
    prepare(sizes, 2);
    const PreparedAudioCore::State* first = core.state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh tables and a fresh configuration for each case keep one fault from leaking into
        // the next.
        Tables t(sizes);
        Configuration broken = configurationFor(sizes, 2);
        c.adjust(broken, t);
        // validate_configuration sees no tables or windows, and parameter faults are likewise
        // expected from prepare alone, so those three groups skip the direct call.
        if (c.expected != CoreStatus::invalid_parameters && c.expected != CoreStatus::invalid_masks &&
            c.expected != CoreStatus::invalid_assets) {
            EXPECT_EQ(PreparedAudioCore::validate_configuration(broken), c.expected);
        }
        EXPECT_EQ(core.prepare(broken, t.assets()), c.expected);
        // The same pointer shows that a refused prepare neither replaced nor dropped the working
        // State.
        EXPECT_EQ(core.state(), first);
    }

    // The previous State still runs: with depth 0 it is a plain delay.
    core.state()->parameters.depth = {0.0f, 0.0f};
    const auto in = input(2, 2000);
    std::vector<std::vector<float>> out;
    ASSERT_EQ(run(in, out), CoreStatus::ok);
    EXPECT_LT(delayedError(in[1], out[1], 256), 1e-5);
}

TEST_F(PreparedAudioCoreTest, NullTableDataIsAnInvalidMask) {
    const Sizes sizes{256, 512};
    Tables t(sizes);
    Assets a = t.assets();
    // A span with no data at all, as a caller would pass who never filled in the table.
    a.masks.releaseRates = std::span<const float>(static_cast<const float*>(nullptr), 0);
    EXPECT_FALSE(PreparedAudioCore::valid_masks(a.masks, 257, 2));
    EXPECT_EQ(core.prepare(configurationFor(sizes, 2), a), CoreStatus::invalid_masks);
    // No earlier prepare succeeded in this test, so there is no previous State to keep.
    EXPECT_EQ(core.state(), nullptr);
}

TEST_F(PreparedAudioCoreTest, MonoIgnoresTheSecondChannelFields) {
    const Sizes sizes{256, 512};
    Tables t(sizes);
    // An incomplete second sensitivity table and a NaN second depth are both refused for two
    // channels in the table of cases above. With one channel neither may be looked at, and the
    // first depth of 0 makes the output a plain delay.
    t.sensitivity[1].clear();
    Configuration c = configurationFor(sizes, 1);
    c.parameters.depth = {0.0f, nan};
    ASSERT_EQ(core.prepare(c, t.assets()), CoreStatus::ok);
    const auto in = input(1, 3000);
    std::vector<std::vector<float>> out;
    ASSERT_EQ(run(in, out), CoreStatus::ok);
    EXPECT_LT(delayedError(in[0], out[0], 256), 1e-5);
}

TEST(PreparedAudioCoreTranslate, MapsEveryStreamStatus) {
    // Uses raw numbers, so renumbering the stream's statuses breaks the test. Values past the
    // known range, here 12 and 0xFFFFFFFF, must fall back to frame_failed.
    const std::vector<std::pair<std::uint32_t, CoreStatus>> table{
        {0, CoreStatus::ok},
        {1, CoreStatus::not_prepared},
        {2, CoreStatus::invalid_configuration},
        {3, CoreStatus::invalid_buffers},
        {4, CoreStatus::invalid_assets},
        {5, CoreStatus::missing_operator},
        {6, CoreStatus::non_finite_input},
        {7, CoreStatus::frame_failed},
        {8, CoreStatus::stream_failed},
        {9, CoreStatus::reserved_stream_9},
        {10, CoreStatus::reserved_stream_10},
        {11, CoreStatus::position_overflow},
        {12, CoreStatus::frame_failed},
        {0xFFFFFFFFu, CoreStatus::frame_failed},
    };
    for (const auto& [stream, core] : table)
        EXPECT_EQ(PreparedAudioCore::translate(Status(stream)), core) << "stream status " << stream;
}

// With every detector gain at 1 the filter is the flat (1 + 1e-6) response: a plain W-sample delay.
TEST_F(PreparedAudioCoreTest, UnityGainsDelayTheInputByOneFrame) {
    struct Case {
        Sizes sizes;
        std::uint64_t channels;
        float mix;
    };
    for (const Case& c : {Case{{256, 512}, 2, 0.0f}, Case{{256, 512}, 2, 0.5f}, Case{{256, 512}, 1, 1.0f},
                          Case{{2048, 4096}, 2, 1.0f}}) {
        SCOPED_TRACE(::testing::Message() << "W " << c.sizes.window << " mix " << c.mix);
        // Depth 0 holds each detector gain at 1, and mixing 1 with 1 gives 1, so the mix value
        // must make no difference.
        prepare(c.sizes, c.channels, [&](Configuration& cfg) {
            cfg.parameters.depth = {0.0f, 0.0f};
            cfg.parameters.mix = c.mix;
        });
        const auto in = input(c.channels, 12000);
        std::vector<std::vector<float>> out;
        // 700 is not a multiple of either hop, 64 or 512, so frames start at changing offsets
        // within the blocks.
        ASSERT_EQ(run(in, out, 700), CoreStatus::ok);
        for (std::size_t ch = 0; ch < c.channels; ++ch) {
            // The first bound allows for rounding only, as the expected signal already carries the
            // 1 + 1e-6. The second compares with the exact input and so has to admit both: 1e-6 +
            // 8e-7 = 1.8e-6, below 2e-6.
            EXPECT_LT(delayedError(in[ch], out[ch], c.sizes.window, 1.0 + 1e-6), 8e-7);
            EXPECT_LT(delayedError(in[ch], out[ch], c.sizes.window), 2e-6);
        }
        const PreparedAudioCore::State& s = *core.state();
        for (std::size_t ch = 0; ch < c.channels; ++ch) {
            for (float g : s.filterGains[ch])
                ASSERT_NEAR(g, 1.0f, 2e-7f);
            for (std::complex<float> h : s.filterResponses[ch])
                ASSERT_NEAR(std::abs(h), 1.0 + 1e-6, 5e-7);
        }
    }
}

TEST_F(PreparedAudioCoreTest, DeltaListenOutputsWhatTheFilterRemoves) {
    prepare({256, 512}, 2, [](Configuration& c) {
        c.parameters.depth = {0.0f, 0.0f};
        c.parameters.deltaListen = true;
    });
    const auto in = input(2, 12000);
    std::vector<std::vector<float>> out;
    ASSERT_EQ(run(in, out), CoreStatus::ok);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        double inEnergy = 0.0, outEnergy = 0.0;
        // Starts after the window's delay, so both sums cover the same stretch of signal.
        for (std::size_t t = 256; t < in[ch].size(); ++t) {
            inEnergy += double(in[ch][t - 256]) * in[ch][t - 256];
            outEnergy += double(out[ch][t]) * out[ch][t];
        }
        // The flat response exceeds 1 by 1e-6, so the difference has an amplitude of 1e-6 of the
        // input, and 20 * log10(1e-6) = -120 dB.
        const double db = 10.0 * std::log10(outEnergy / inEnergy);
        EXPECT_NEAR(db, -120.0, 3.0);
    }

    // With a real cut the delta carries the removed tone instead.
    core.state()->parameters.depth = {1.0f, 1.0f};
    // Clears the signal history of the first run; the depth set on the live State stays in force.
    core.reset();
    ASSERT_EQ(run(in, out), CoreStatus::ok);
    double outEnergy = 0.0;
    for (float v : out[0])
        outEnergy += double(v) * v;
    // The input's mean square is about 0.13, so a delta at -120 dB would leave around 1e-13; 1e-4
    // is reached only if part of the tone is really removed.
    EXPECT_GT(outEnergy / double(in[0].size()), 1e-4);
}

TEST_F(PreparedAudioCoreTest, BypassFilterPassesTheDelayedInputWhileTheDetectorRuns) {
    struct Observed {
        std::size_t calls = 0;
        std::size_t count = 0;
        float lowest = 1.0f;
    } observed;
    // Captures nothing, so that it converts to a plain function pointer; the counters reach it
    // through the context pointer.
    const auto observer = [](void* context, std::uint32_t, const float* gains, std::size_t count) {
        auto& o = *static_cast<Observed*>(context);
        ++o.calls;
        o.count = count;
        for (std::size_t k = 0; k < count; ++k)
            o.lowest = std::min(o.lowest, gains[k]);
    };
    for (bool bypass : {true, false}) {
        SCOPED_TRACE(bypass ? "bypass" : "filtering");
        // Cleared on each turn, since the call count and the lowest gain are judged for one run
        // alone.
        observed = {};
        prepare({256, 512}, 2, [&](Configuration& c) {
            c.parameters.bypassFilter = bypass;
            c.observer = observer;
            c.observer_context = &observed;
        });
        const auto in = input(2, 12000);
        std::vector<std::vector<float>> out;
        ASSERT_EQ(run(in, out), CoreStatus::ok);
        // Frames start at samples 0, 64, ... 11968, which makes 187 + 1 = 188, and the observer is
        // called once per channel: 376 calls.
        EXPECT_EQ(observed.calls, 2 * (12000 / 64 + 1));
        EXPECT_EQ(observed.count, 257u);
        EXPECT_LT(observed.lowest, 0.7f); // the detector cuts the strong partial in both runs
        if (bypass)
            EXPECT_LT(delayedError(in[0], out[0], 256), 1e-6);
        else
            EXPECT_GT(delayedError(in[0], out[0], 256), 0.1);
    }
}

TEST_F(PreparedAudioCoreTest, MixSetsHowFarTheFilterFollowsTheGains) {
    for (float wet : {1.0f, 2.0f}) {
        prepare({256, 512}, 2, [&](Configuration& c) { c.parameters.wetGain = wet; });
        const auto in = input(2, 4000);
        std::vector<std::vector<float>> out;
        ASSERT_EQ(run(in, out), CoreStatus::ok);
        const PreparedAudioCore::State& s = *core.state();
        // A mix of 1 acts as 0.999, so 0.001 of the unfiltered signal always stays in. A gain of
        // 0.5 becomes 0.5 * 0.999 + 0.001 = 0.5005 with wet gain 1, and 1.0 with wet gain 2.
        const float d = 1.0f - 0.001f;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            // Both arrays still hold the last frame of the run, so they can be compared bin by
            // bin.
            const std::span<const float> gains = s.frame.gains(ch);
            for (std::size_t k = 0; k < s.bins; ++k)
                ASSERT_NEAR(s.filterGains[ch][k], gains[k] * wet * d + (1.0f - d), 1e-6f) << k;
        }
    }
}

TEST_F(PreparedAudioCoreTest, FailedFrameStopsTheCoreUntilReset) {
    struct Case {
        std::string name;
        std::function<void(PreparedAudioCore::State&)> inject;
        // The detector's own status, expected in the status block. It is 0 in the last case
        // because the detector succeeds and only the filter gain computed from its result is not
        // finite.
        int frameStatus;
    };
    const std::vector<Case> cases{
        {"detector rejects its parameters", [](auto& s) { s.parameters.detectionGain = nan; }, 3},
        {"magnitude operator fails",
         [](auto& s) {
             s.configuration.operators.magnitude = [](std::span<const std::complex<float>>, std::span<float>,
                                                      void*) { return false; };
         },
         4},
        {"non-finite filter gain", [](auto& s) { s.parameters.wetGain = INFINITY; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare({256, 512}, 2);
        const auto in = input(2, 3000);
        std::vector<std::vector<float>> out;
        ASSERT_EQ(run(in, out), CoreStatus::ok);

        PreparedAudioCore::State& s = *core.state();
        // Saved so that the cause can be taken away later without calling prepare, which would
        // build a new State.
        const LiveParameters good = s.parameters;
        const frame::Operators goodOperators = s.configuration.operators;
        // Written straight into the running State, past the checks in prepare, so the fault first
        // shows when the next frame is processed.
        c.inject(s);
        EXPECT_EQ(run(in, out), CoreStatus::frame_failed);
        EXPECT_TRUE(s.statusBlock.failed);
        EXPECT_EQ(s.statusBlock.status, CoreStatus::frame_failed);
        EXPECT_EQ(s.statusBlock.streamStatus, Status::frame_failed);
        EXPECT_EQ(s.statusBlock.frameStatus, c.frameStatus);
        EXPECT_EQ(s.statusBlock.transformStatus, TransformStatus::ok);

        s.parameters = good;
        s.configuration.operators = goodOperators;
        // With good values back in place the core still refuses: a failure lasts until reset, and
        // the refusal has a status of its own.
        EXPECT_EQ(run(in, out), CoreStatus::stream_failed);
        EXPECT_EQ(s.statusBlock.status, CoreStatus::frame_failed); // the cause stays readable

        core.reset();
        EXPECT_FALSE(s.statusBlock.failed);
        EXPECT_EQ(s.statusBlock.status, CoreStatus::ok);
        EXPECT_EQ(s.statusBlock.frameStatus, 0);
        // Depth 0 turns the core into a delay again, so the output after reset can be checked
        // against the input.
        s.parameters.depth = {0.0f, 0.0f};
        ASSERT_EQ(run(in, out), CoreStatus::ok);
        EXPECT_LT(delayedError(in[0], out[0], 256), 4e-6); // resumed from silence
    }
}

TEST_F(PreparedAudioCoreTest, CallbackRejectsFramesThatDoNotMatchTheState) {
    prepare({256, 512}, 2);
    PreparedAudioCore::State& s = *core.state();
    // Zero-filled spectra are enough, because the callback is called directly and only its
    // acceptance of the frame's shape matters.
    std::vector<std::complex<float>> main0(257), main1(257), side0(257), side1(257);
    spectral::stream::SpectralFrame<float> good;
    good.channels = 2;
    good.frame_size = 256;
    good.fft_size = 512;
    good.hop_size = 64;
    good.bins = 257;
    good.spectra = {main0.data(), main1.data()};
    good.side_spectra = {side0.data(), side1.data()};
    // The unchanged frame has to pass first; only then does each refusal below follow from the
    // single field that was altered.
    ASSERT_TRUE(PreparedAudioCore::process_frame(&s, good));

    using Breaker = std::function<void(spectral::stream::SpectralFrame<float>&)>;
    for (const Breaker& breaks :
         std::vector<Breaker>{[](auto& f) { f.bins = 256; }, [](auto& f) { f.channels = 1; },
                              [](auto& f) { f.fft_size = 1024; }, [](auto& f) { f.frame_size = 128; },
                              [](auto& f) { f.hop_size = 32; }, [](auto& f) { f.spectra[1] = nullptr; },
                              [](auto& f) { f.side_spectra[0] = nullptr; }}) {
        // Clears the failure left by the previous breaker, so each one is judged from a clean
        // status.
        core.reset();
        spectral::stream::SpectralFrame<float> f = good;
        breaks(f);
        EXPECT_FALSE(PreparedAudioCore::process_frame(&s, f));
        EXPECT_EQ(s.statusBlock.status, CoreStatus::frame_failed);
        EXPECT_TRUE(s.statusBlock.failed);
    }
}

TEST_F(PreparedAudioCoreTest, UnpreparedCoreRefusesBlocks) {
    // Reset without a State must do nothing, and must not make the core look prepared.
    core.reset();
    const auto in = input(2, 100);
    std::vector<std::vector<float>> out;
    EXPECT_EQ(run(in, out), CoreStatus::not_prepared);
}

TEST_F(PreparedAudioCoreTest, StreamErrorsAreRecordedWithoutFailingTheCore) {
    prepare({256, 512}, 2);
    // The second input is one sample shorter than the block of 10, a caller's mistake that the
    // stream refuses before any frame is run.
    std::vector<float> a(10), b(9);
    const std::array<std::span<const float>, 2> in{std::span<const float>(a), std::span<const float>(b)};
    std::vector<float> o0(10), o1(10);
    const std::array<std::span<float>, 2> out{std::span<float>(o0), std::span<float>(o1)};
    EXPECT_EQ(core.process_block(in, out, 10), CoreStatus::invalid_buffers);
    EXPECT_EQ(core.state()->statusBlock.streamStatus, Status::invalid_buffers);
    // Unlike a failed frame, this does not latch: the corrected call below succeeds without a
    // reset.
    EXPECT_FALSE(core.state()->statusBlock.failed);
    b.resize(10);
    // The spans are built anew because resize may move the vector's storage, and the old span kept
    // the length 9.
    const std::array<std::span<const float>, 2> fixed{std::span<const float>(a), std::span<const float>(b)};
    EXPECT_EQ(core.process_block(fixed, out, 10), CoreStatus::ok);
}

TEST_F(PreparedAudioCoreTest, MovedCoreKeepsProcessing) {
    prepare({256, 512}, 2, [](Configuration& c) { c.parameters.depth = {0.0f, 0.0f}; });
    const PreparedAudioCore::State* state = core.state();
    // The State must keep its address when the core moves, so pointers to it taken earlier stay
    // valid.
    PreparedAudioCore moved(std::move(core));
    EXPECT_EQ(moved.state(), state);
    // Moved back because run works on the fixture's core; this also covers assignment to a core
    // that has been moved from.
    core = std::move(moved);
    const auto in = input(2, 3000);
    std::vector<std::vector<float>> out;
    ASSERT_EQ(run(in, out), CoreStatus::ok);
    EXPECT_LT(delayedError(in[1], out[1], 256), 4e-6);
}

TEST_F(PreparedAudioCoreTest, ProcessingDoesNotAllocate) {
    // A mono source on both channels takes the shortcuts that copy channel 0's results.
    struct Case {
        bool delta;
        bool monoSource;
    };
    for (const Case k : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        prepare({2048, 4096}, 2, [&](Configuration& c) { c.parameters.deltaListen = k.delta; });
        auto in = input(2, 4096);
        // The generated channels differ, so an exact copy is needed to present a mono source.
        if (k.monoSource) in[1] = in[0];
        std::vector<std::vector<float>> out(2, std::vector<float>(4096));
        const std::array<std::span<const float>, 2> inputs{std::span<const float>(in[0]),
                                                           std::span<const float>(in[1])};
        const std::array<std::span<float>, 2> outputs{std::span<float>(out[0]), std::span<float>(out[1])};
        // Opened only after the buffers and spans exist, so that just the core's own allocations
        // are counted. The block of 4096 samples is the largest the configuration allows and spans
        // several hops of 512.
        zrv::testing::AllocationScope scope;
        ASSERT_EQ(core.process_block(inputs, outputs, 4096), CoreStatus::ok);
        // Inside the counted scope on purpose: reset must not allocate either.
        core.reset();
        EXPECT_EQ(scope.count(), 0u);
    }
}

} // namespace
} // namespace zrv::ferrin::composite
