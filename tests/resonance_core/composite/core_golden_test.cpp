// Bit-exact regression of the audio core: fixed signals with strong narrow resonances run through a
// PreparedAudioCore built from real engine assets, and the output, the detector's gains and the
// minimum-phase responses are compared by hash with values recorded from a reference build. Any
// change to the arithmetic (operation order, a missing or extra fused multiply-add, a different
// maths function) changes a hash; speed work on these paths must leave every one of them alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "resonance_core/composite/prepared_audio_core.h"
#include "resonance_core/engine_assets/engine_assets.h"
#include "resonance_core/frame/scalar_math_operators.h"
#include "resonance_core/frame/vector_path.h"
#include "spectral/stream/vector_path.h"
#include "spectral/transforms/cpu_features.h"
#include "spectral/transforms/detail/lane_dispatch.h"
#include "spectral/transforms/minimum_phase_plan.h"
#include "tests/support/fnv1a.h"

namespace zrv::ferrin::composite {
namespace {

// FNV-1a over the bit patterns of floats, so -0 and +0 or two NaNs never compare equal by accident.
using zrv::testing::Fnv1a;

std::uint32_t bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

struct Case {
    const char* name;
    double rate;
    std::uint64_t channels;
    std::uint32_t mode;
    float gainExponent;
    float mix;
    float wetGain;
    bool deltaListen;
    bool monoSource; // the same signal on both channels
    // Recorded from the reference build.
    std::uint64_t outputHash;
    std::uint64_t gainHash;
    std::array<std::uint32_t, 4> samples; // channel 0 at four fixed positions
};

// Stereo vocal-like material: a gliding harmonic series, two strong narrow resonances that switch
// on and off (so the follower attacks and releases), a resonance only in channel 1 and a little
// deterministic noise.
std::vector<float> material(std::size_t length, double rate, std::size_t channel) {
    std::vector<float> x(length);
    std::uint32_t seed = 2024u + 17u * std::uint32_t(channel);
    double phase = 0.0;
    for (std::size_t t = 0; t < length; ++t) {
        seed = seed * 1664525u + 1013904223u;
        const double time = double(t) / rate;
        const double f0 = 180.0 + 25.0 * std::sin(2.0 * std::numbers::pi * 3.0 * time);
        phase += 2.0 * std::numbers::pi * f0 / rate;
        double v = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.02;
        for (int h = 1; h <= 16; ++h)
            v += 0.15 / h * std::sin(h * phase + 0.3 * h * double(channel));
        const bool gate = std::fmod(time, 0.25) < 0.16;
        if (gate) v += 0.45 * std::sin(2.0 * std::numbers::pi * 2870.0 * time + double(channel));
        v += 0.3 * std::sin(2.0 * std::numbers::pi * 5130.0 * time);
        if (channel == 1) v += 0.35 * std::sin(2.0 * std::numbers::pi * 3710.0 * time);
        x[t] = float(v);
    }
    return x;
}

struct Gains {
    Fnv1a hash;
    static void observe(void* context, std::uint32_t, const float* gains, std::size_t count) {
        static_cast<Gains*>(context)->hash.add(std::span<const float>(gains, count));
    }
};

struct Outcome {
    Fnv1a output;
    Fnv1a gains;
    std::array<std::uint32_t, 4> samples{};
};

Outcome runCase(const Case& k) {
    const bool high = k.rate >= 88200.0;
    engine_assets::Geometry g;
    g.sampleRate = k.rate;
    g.windowLength = high ? 4096 : 2048;
    g.fftSize = 2 * g.windowLength;
    g.hopSize = g.windowLength / 4;
    g.overlap = 4;
    g.binScale = float(double(g.fftSize / 2 + 1) * (2048.0 / double(g.windowLength)));
    g.curveOversampling = 4;
    g.padFactor = 2;
    g.channels = k.channels;
    g.maxBlock = 1024;
    g.firstFrame = 0;

    engine_assets::PhysicalControls p;
    p.detectionScale = 6.0f;
    p.detailShape = 0.4f;
    p.baselineShape = 0.6f;
    p.attackMs = 20.0f;
    p.releaseMs = 150.0f;
    p.mode = k.mode;
    p.stereoLink = 0.6f;
    p.detectionGain = 1.3f;
    // A mono source gets the same depth and maps on both channels, so the channels stay equal.
    p.channelDepth = k.monoSource ? std::array<float, 2>{0.9f, 0.9f} : std::array<float, 2>{1.0f, 0.8f};
    p.mix = k.mix;
    p.wetGain = k.wetGain;

    // Two active nodes shape the sensitivity maps differently per channel.
    engine_assets::NodeArray nodes{};
    for (auto& n : nodes)
        n = {false, curves::InternalType::peak, 1000.0f, 0.0f, 0.7f, 0.5f};
    nodes[1] = {true, curves::InternalType::peak, 3000.0f, 6.0f, 1.2f, 0.5f};
    nodes[2] = {true, curves::InternalType::peak, 6000.0f, -4.0f, 0.9f, k.monoSource ? 0.5f : 0.0f};

    engine_assets::EngineAssets assets;
    const std::vector<float> binInput(g.fftSize / 2 + 1, 0.0f);
    EXPECT_EQ(assets.prepare(g, p, nodes, binInput), engine_assets::AssetStatus::ok);
    if (!assets.prepared()) return {};
    const auto& b = assets.state()->buffers;

    Gains gains;
    Configuration c;
    c.channels = k.channels;
    c.frame_size = g.windowLength;
    c.fft_size = g.fftSize;
    c.hop_size = g.hopSize;
    c.max_block = g.maxBlock;
    c.output_gain = b.outputGain;
    c.window_mode = spectral::stream::WindowMode::analysis_only;
    c.first_frame = 0;
    c.sample_rate = k.rate;
    c.overlap = 4;
    c.smoothing_passes = 2;
    c.parameters.mode = k.mode;
    c.parameters.floor = p.baselineShape;
    c.parameters.stereoLink = p.stereoLink;
    c.parameters.detectionScale = p.detectionScale;
    c.parameters.detectionGain = p.detectionGain;
    c.parameters.depth = p.channelDepth;
    c.parameters.gainExponent = k.gainExponent;
    c.parameters.mix = p.mix;
    c.parameters.wetGain = p.wetGain;
    c.parameters.deltaListen = k.deltaListen;
    c.operators = {&frame::ScalarMathOperators::magnitude, &frame::ScalarMathOperators::temporal_accumulate,
                   nullptr};
    c.observer_context = &gains;
    c.observer = &Gains::observe;

    Assets a;
    a.analysisWindow = b.analysisWindow;
    a.phaseWindow = b.phaseWindow;
    a.masks = {b.detailSmoothing,
               b.baselineSmoothing,
               b.attackRates,
               b.releaseRates,
               b.selectivity,
               b.frequencyCorrection,
               {std::span<const float>(b.sensitivity[0]), std::span<const float>(b.sensitivity[1])}};
    PreparedAudioCore core;
    EXPECT_EQ(core.prepare(c, a), CoreStatus::ok);
    if (core.state() == nullptr) return {};

    const std::size_t length = std::size_t(k.rate * 0.6);
    std::array<std::vector<float>, 2> in, out;
    for (std::size_t ch = 0; ch < k.channels; ++ch) {
        in[ch] = material(length, k.rate, k.monoSource ? 0 : ch);
        out[ch].assign(length, 0.0f);
    }
    // Irregular block lengths so frames land at every offset inside a block.
    constexpr std::array<std::size_t, 6> blocks{512, 37, 1024, 300, 1, 777};
    std::size_t start = 0;
    for (std::size_t i = 0; start < length; ++i) {
        const std::size_t n = std::min(blocks[i % blocks.size()], length - start);
        std::array<std::span<const float>, 2> inputs;
        std::array<std::span<float>, 2> outputs;
        for (std::size_t ch = 0; ch < k.channels; ++ch) {
            inputs[ch] = std::span<const float>(in[ch]).subspan(start, n);
            outputs[ch] = std::span<float>(out[ch]).subspan(start, n);
        }
        const CoreStatus s = core.process_block(std::span(inputs.data(), k.channels),
                                                std::span(outputs.data(), k.channels), n);
        EXPECT_EQ(s, CoreStatus::ok) << "block at " << start;
        if (s != CoreStatus::ok) return {};
        start += n;
    }

    Outcome r;
    for (std::size_t ch = 0; ch < k.channels; ++ch)
        r.output.add(out[ch]);
    r.gains = gains.hash;
    const std::array<std::size_t, 4> at{g.windowLength + 5, length / 3, length / 2 + 11, length - 1};
    for (std::size_t i = 0; i < at.size(); ++i)
        r.samples[i] = bits(out[0][at[i]]);
    return r;
}

void PrintTo(const Case& k, std::ostream* os) {
    *os << k.name;
}

std::string recorded(const Outcome& r) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, {0x%08x, 0x%08x, 0x%08x, 0x%08x}",
                  r.output.value, r.gains.value, r.samples[0], r.samples[1], r.samples[2], r.samples[3]);
    return text;
}

class CoreGolden : public ::testing::TestWithParam<Case> {};

// The same cases with every processor-specific path switched off (the maths as scalar library
// calls): the x86-64 baseline must give the same bits as the AVX2/FMA builds.
class CoreGoldenBaseline : public CoreGolden {
protected:
    void SetUp() override {
        frame::detail::force_baseline_path(true);
        spectral::stream::detail::force_baseline_path(true);
        spectral::transforms::detail::force_four_lane_path(true);
        spectral::transforms::detail::force_scalar_math(true);
    }
    void TearDown() override {
        spectral::transforms::detail::force_scalar_math(false);
        frame::detail::force_baseline_path(false);
        spectral::stream::detail::force_baseline_path(false);
        spectral::transforms::detail::force_four_lane_path(false);
    }
};

void expectRecorded(const Case& k) {
    const Outcome r = runCase(k);
    EXPECT_EQ(r.output.value, k.outputHash);
    EXPECT_EQ(r.gains.value, k.gainHash);
    for (std::size_t i = 0; i < k.samples.size(); ++i)
        EXPECT_EQ(r.samples[i], k.samples[i]) << "sample " << i;
    if (::testing::Test::HasFailure()) ADD_FAILURE() << "this build gives: " << recorded(r);
}

TEST_P(CoreGolden, OutputAndGainsAreBitExact) {
    expectRecorded(GetParam());
}

TEST_P(CoreGoldenBaseline, OutputAndGainsAreBitExact) {
    ASSERT_FALSE(frame::detail::fma_path_active());
    ASSERT_FALSE(spectral::stream::detail::fma_path_active());
    expectRecorded(GetParam());
}

// name, rate, channels, mode, gainExponent, mix, wetGain, deltaListen, monoSource, recorded values
// clang-format off
const Case cases[] = {
    {"Stage48k", 48000.0, 2, 0, 2.5f, 1.0f, 1.0f, false, false,
     0x3c548ef5103cb418ull, 0x42a375a1bac3945full, {0x3f1d82b0, 0xbe0ace07, 0x3f231d95, 0x3e27a192}},
    {"Plain48k", 48000.0, 2, 0, 1.0f, 0.7f, 1.2f, false, false,
     0x205c9259be22422cull, 0x58bce01c0db571a5ull, {0x3f3543b7, 0xbe2b543d, 0x3f497e94, 0x3e4134eb}},
    {"PowerLaw48k", 48000.0, 2, 1, 1.0f, 1.0f, 1.0f, false, false,
     0x0af1a4029ec3fb28ull, 0xcf275b43886bd6e8ull, {0x3f1de1d6, 0xbe105359, 0x3f241163, 0x3e293464}},
    {"Mono48k", 48000.0, 1, 0, 3.0f, 1.0f, 1.0f, false, false,
     0x9a425bb2e2d0067full, 0x2873f6c72852166eull, {0x3f1d011b, 0xbe080aa0, 0x3f1eebc2, 0x3e26c2bf}},
    {"Stage96k", 96000.0, 2, 0, 2.5f, 1.0f, 1.0f, false, false,
     0xeabac72fd2a473f8ull, 0x9043fdb5649ccc06ull, {0x3f526ff0, 0xbdf3a040, 0xbf0df31d, 0x3e4f7262}},
    {"PowerLawDelta96k", 96000.0, 2, 1, 4.0f, 0.8f, 0.9f, true, false,
     0x07a45e7ff683d107ull, 0xabd80ec18ffbab1full, {0x3c8121a8, 0xbc979d42, 0xbe11e765, 0xbbd5a91c}},
    {"MonoSource48k", 48000.0, 2, 0, 2.5f, 1.0f, 1.0f, false, true,
     0x72d74ae8ba099fa9ull, 0xd7955991eb20c801ull, {0x3f1daa75, 0xbe0c3917, 0x3f248d46, 0x3e27a616}},
    {"MonoSourceDelta96k", 96000.0, 2, 1, 3.0f, 0.9f, 1.1f, true, true,
     0xc4c3d091fbf6f5d1ull, 0x3365c7da6c7ba079ull, {0x3c725d76, 0xbc9ad966, 0xbe159be9, 0xbb990c39}},
};
// clang-format on

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(Core, CoreGolden, ::testing::ValuesIn(cases), caseName);
INSTANTIATE_TEST_SUITE_P(Core, CoreGoldenBaseline, ::testing::ValuesIn(cases), caseName);

// Minimum-phase responses of a gain curve with deep narrow dips, at both frame geometries.
TEST(MinimumPhaseGolden, ResponsesAreBitExact) {
    struct Expected {
        std::uint64_t size;
        std::uint64_t hash;
    };
    const Expected expected[] = {{4096, 0x560e8f0c56aba229ull}, {8192, 0xbc5e207e0ff2e8e5ull}};
    for (const Expected& e : expected) {
        const std::size_t n = e.size;
        const std::size_t bins = n / 2 + 1;
        std::vector<float> gains(bins), window(n / 2);
        for (std::size_t k = 0; k < bins; ++k) {
            const double x = double(k) / double(bins);
            double g = 1.0 - 0.95 * std::exp(-std::pow((x - 0.12) * 400.0, 2.0)) -
                       0.6 * std::exp(-std::pow((x - 0.31) * 90.0, 2.0));
            g *= 0.8 + 0.2 * std::cos(17.0 * x);
            gains[k] = float(std::max(g, 0.0));
        }
        gains[bins / 2] = 0.0f; // a full cut: only the 1e-6 floor keeps its logarithm finite
        for (std::size_t i = 0; i < n / 2; ++i)
            window[i] = float((1.0 - std::cos(double(i + n / 2) * 2.0 * std::numbers::pi / double(n))) * 0.5);

        spectral::transforms::v2::MinimumPhasePlan<float> plan;
        ASSERT_EQ(plan.prepare(n, n), spectral::transforms::TransformStatus::ok);
        std::vector<std::complex<float>> response(bins);
        for (const bool fourLane : {false, true}) {
            spectral::transforms::detail::force_four_lane_path(fourLane);
            Fnv1a hash;
            // Twice, to show that nothing left over from the first call changes the second.
            for (int pass = 0; pass < 2; ++pass) {
                ASSERT_EQ(plan.process(gains, window, response), spectral::transforms::TransformStatus::ok);
                for (const std::complex<float>& h : response) {
                    hash.add(h.real());
                    hash.add(h.imag());
                }
            }
            spectral::transforms::detail::force_four_lane_path(false);
            EXPECT_EQ(hash.value, e.hash) << "N = " << n << (fourLane ? ", 4 lanes" : "")
                                          << ", this build gives 0x" << std::hex << hash.value;
        }
    }
}

} // namespace
} // namespace zrv::ferrin::composite
