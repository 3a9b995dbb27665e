// Cost of the prepared audio core on stereo input with tables built by the engine assets:
// one frame callback (detector + minimum-phase filter, two channels) per hop, and the whole core
// (stream + callback) per second of audio, reported as a multiple of real time.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <span>
#include <vector>

#include "resonance_core/composite/prepared_audio_core.h"
#include "resonance_core/engine_assets/engine_assets.h"
#include "resonance_core/frame/scalar_math_operators.h"
#include "spectral/transforms/real_fft_plan.h"

namespace {

using namespace zrv::ferrin;

struct Setup {
    engine_assets::EngineAssets assets;
    composite::PreparedAudioCore core;
};

// Stage-like settings: W = N/2, 75 % overlap, two channels, all user nodes off (the fixed presence
// bell still shapes the sensitivity maps).
void prepare(Setup& s, double rate, std::uint64_t window, std::uint64_t blockLimit) {
    engine_assets::Geometry g;
    g.sampleRate = rate;
    g.windowLength = window;
    g.fftSize = 2 * window;
    g.hopSize = window / 4;
    g.overlap = 4;
    g.binScale = float(g.fftSize / 2 + 1) * (2048.0f / float(window));
    g.curveOversampling = 4;
    g.padFactor = 2;
    g.channels = 2;
    g.maxBlock = blockLimit;
    g.firstFrame = 0;

    engine_assets::PhysicalControls p;
    p.detectionScale = 4.0f;
    p.detailShape = 0.5f;
    p.baselineShape = 0.5f;
    p.attackMs = 30.0f;
    p.releaseMs = 200.0f;
    p.mode = 0;
    p.stereoLink = 0.5f;
    p.detectionGain = 1.0f;
    p.channelDepth = {1.0f, 1.0f};
    p.mix = 1.0f;
    p.wetGain = 1.0f;

    engine_assets::NodeArray nodes{};
    for (auto& n : nodes)
        n = {false, curves::InternalType::peak, 1000.0f, 0.0f, 0.7f, 0.5f};
    const std::vector<float> binInput(g.fftSize / 2 + 1, 0.0f);
    if (s.assets.prepare(g, p, nodes, binInput) != 0) {
        std::fprintf(stderr, "engine assets failed to prepare\n");
        std::abort();
    }
    const auto& b = s.assets.state()->buffers;

    composite::Configuration c;
    c.channels = 2;
    c.frame_size = window;
    c.fft_size = g.fftSize;
    c.hop_size = g.hopSize;
    c.max_block = blockLimit;
    c.output_gain = b.outputGain;
    c.window_mode = zrv::spectral::stream::WindowMode::analysis_only;
    c.first_frame = 0;
    c.sample_rate = rate;
    c.overlap = 4;
    c.smoothing_passes = 2;
    c.parameters.mode = p.mode;
    c.parameters.floor = p.baselineShape;
    c.parameters.stereoLink = p.stereoLink;
    c.parameters.detectionScale = p.detectionScale;
    c.parameters.detectionGain = p.detectionGain;
    c.parameters.depth = p.channelDepth;
    c.parameters.gainExponent = 2.5f; // mid-way along the depth control: exercises the power path
    c.parameters.mix = p.mix;
    c.parameters.wetGain = p.wetGain;
    c.operators = {&frame::ScalarMathOperators::magnitude, &frame::ScalarMathOperators::temporal_accumulate,
                   nullptr};

    composite::Assets a;
    a.analysisWindow = b.analysisWindow;
    a.phaseWindow = b.phaseWindow;
    a.masks = {b.detailSmoothing,
               b.baselineSmoothing,
               b.attackRates,
               b.releaseRates,
               b.selectivity,
               b.frequencyCorrection,
               {std::span<const float>(b.sensitivity[0]), std::span<const float>(b.sensitivity[1])}};
    if (s.core.prepare(c, a) != composite::CoreStatus::ok) {
        std::fprintf(stderr, "core failed to prepare\n");
        std::abort();
    }
}

// A voiced tone with harmonics and one resonant partial, plus a little noise.
std::vector<float> voice(std::size_t length, double rate, std::size_t channel) {
    std::vector<float> x(length);
    std::uint32_t seed = 99u + std::uint32_t(channel);
    for (std::size_t t = 0; t < length; ++t) {
        seed = seed * 1664525u + 1013904223u;
        const double time = double(t) / rate;
        double v = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.01;
        for (int h = 1; h <= 12; ++h)
            v += 0.2 / h * std::sin(2.0 * std::numbers::pi * 180.0 * h * time);
        v += 0.3 * std::sin(2.0 * std::numbers::pi * 3150.0 * time + double(channel));
        x[t] = float(v);
    }
    return x;
}

// process_frame for one hop of two channels, on spectra of a real windowed frame.
void BM_ProcessFrame(benchmark::State& state) {
    const auto window = std::uint64_t(state.range(0));
    const auto fft = std::uint64_t(state.range(1));
    Setup s;
    prepare(s, window == 2048 ? 48000.0 : 96000.0, window, 4096);
    const std::size_t bins = fft / 2 + 1;

    zrv::spectral::transforms::RealFftPlan<float> plan;
    plan.prepare(fft);
    const auto& analysis = s.assets.state()->buffers.analysisWindow;
    std::array<std::vector<std::complex<float>>, 2> side, main;
    for (std::size_t c = 0; c < 2; ++c) {
        std::vector<float> time = voice(fft, window == 2048 ? 48000.0 : 96000.0, c);
        for (std::size_t j = 0; j < fft; ++j)
            time[j] = j < window ? time[j] * analysis[j] : 0.0f;
        side[c].resize(bins);
        plan.forward(time, side[c]);
        main[c] = side[c];
    }
    zrv::spectral::stream::SpectralFrame<float> f;
    f.channels = 2;
    f.frame_size = window;
    f.fft_size = fft;
    f.hop_size = window / 4;
    f.bins = bins;
    f.spectra = {main[0].data(), main[1].data()};
    f.side_spectra = {side[0].data(), side[1].data()};

    auto* core = s.core.state();
    for (auto _ : state) {
        // The callback filters the main spectra in place; restore them so every hop sees the same input.
        main[0] = side[0];
        main[1] = side[1];
        if (!composite::PreparedAudioCore::process_frame(core, f)) state.SkipWithError("frame failed");
        benchmark::DoNotOptimize(main[0].data());
    }
    state.SetLabel("per hop, 2 channels");
}
BENCHMARK(BM_ProcessFrame)->Args({2048, 4096})->Args({4096, 8192})->Unit(benchmark::kMicrosecond);

// The whole core on one second of stereo audio in 512-sample blocks.
void BM_CoreOneSecondStereo(benchmark::State& state) {
    const double rate = double(state.range(0));
    const std::uint64_t window = rate >= 88200.0 ? 4096 : 2048;
    constexpr std::size_t block = 512;
    Setup s;
    prepare(s, rate, window, block);
    const std::size_t length = std::size_t(rate);
    const std::array<std::vector<float>, 2> in{voice(length, rate, 0), voice(length, rate, 1)};
    std::array<std::vector<float>, 2> out{std::vector<float>(length), std::vector<float>(length)};

    for (auto _ : state) {
        for (std::size_t start = 0; start < length; start += block) {
            const std::size_t n = std::min(block, length - start);
            const std::array<std::span<const float>, 2> inputs{
                std::span<const float>(in[0]).subspan(start, n),
                std::span<const float>(in[1]).subspan(start, n)};
            const std::array<std::span<float>, 2> outputs{std::span<float>(out[0]).subspan(start, n),
                                                          std::span<float>(out[1]).subspan(start, n)};
            if (s.core.process_block(inputs, outputs, n) != composite::CoreStatus::ok) {
                state.SkipWithError("block failed");
                break;
            }
        }
        benchmark::DoNotOptimize(out[0].data());
    }
    // One iteration is one second of audio, so iterations per second is the multiple of real time.
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoreOneSecondStereo)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
