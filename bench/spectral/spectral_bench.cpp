// Speed of the spectral path: the real FFT on both lane paths, the minimum-phase plan and the
// windowed stream per hop, with FFTW's single-precision complex transform of the same length
// (planned with FFTW_MEASURE) as the reference.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "spectral/stream/windowed_fft_stream.h"
#include "spectral/transforms/detail/lane_dispatch.h"
#include "spectral/transforms/minimum_phase_plan.h"
#include "spectral/transforms/real_fft_plan.h"

namespace {

using namespace zrv::spectral;
using cfloat = std::complex<float>;

// The same length and seed give the same samples. The real plan and FFTW both use seed 1, so they
// transform the same signal.
std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) {
        v = dist(rng);
    }
    return x;
}

// Arg 1 selects the lanes: 8 (AVX2, when available) or 4.
class LanePath {
public:
    // Must be constructed before the plan is prepared, so that preparation and the timed calls run
    // under the same lane setting.
    explicit LanePath(benchmark::State& state) {
        eight_ = state.range(1) == 8;
        transforms::detail::force_four_lane_path(!eight_);
        // SkipWithError does not leave the benchmark function: the caller still prepares its plan,
        // but its timed loop then runs no iterations.
        if (eight_ && !transforms::detail::eight_lane_path_active()) {
            state.SkipWithError("no AVX2 on this processor");
        }
        state.SetLabel(eight_ ? "8-lane" : "4-lane");
    }
    // Lifts the restriction when the benchmark returns, so benchmarks without a LanePath, such as
    // the stream one, are not held to four lanes by an earlier run.
    ~LanePath() { transforms::detail::force_four_lane_path(false); }

private:
    bool eight_ = false;
};

void BM_RealFftForward(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    LanePath path(state);
    transforms::RealFftPlan<float> plan;
    plan.prepare(n);
    const std::vector<float> x = noise(n, 1);
    std::vector<cfloat> spectrum(n / 2 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(plan.forward(x, spectrum));
        benchmark::ClobberMemory();
    }
}

void BM_RealFftForwardInverse(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    LanePath path(state);
    transforms::RealFftPlan<float> plan;
    plan.prepare(n);
    const std::vector<float> x = noise(n, 1);
    // A real signal's spectrum is fully described by bins 0 to n/2: 2049 values for n = 4096.
    std::vector<cfloat> spectrum(n / 2 + 1);
    std::vector<float> back(n);
    for (auto _ : state) {
        // The spectrum is recomputed from the unchanged x each time, so the inverse gets the same
        // input in every iteration.
        benchmark::DoNotOptimize(plan.forward(x, spectrum));
        benchmark::DoNotOptimize(plan.inverse(spectrum, back));
        benchmark::ClobberMemory();
    }
}

// FFTW's complex transform of N points with zero imaginary parts: the same work our plan does.
class FftwComplex {
public:
    FftwComplex(int n, int sign) {
        in_ = fftwf_alloc_complex(static_cast<std::size_t>(n));
        out_ = fftwf_alloc_complex(static_cast<std::size_t>(n));
        plan_ = fftwf_plan_dft_1d(n, in_, out_, sign, FFTW_MEASURE);
        // The input is filled only after planning, because FFTW_MEASURE runs trial transforms that
        // overwrite both arrays.
        const std::vector<float> x = noise(static_cast<std::size_t>(n), 1);
        for (int i = 0; i < n; ++i) {
            in_[i][0] = x[static_cast<std::size_t>(i)];
            in_[i][1] = 0.0f;
        }
    }
    ~FftwComplex() {
        fftwf_destroy_plan(plan_);
        fftwf_free(in_);
        fftwf_free(out_);
    }
    // The object owns the plan and both arrays; a copy would free them a second time.
    FftwComplex(const FftwComplex&) = delete;
    FftwComplex& operator=(const FftwComplex&) = delete;
    void run() { fftwf_execute(plan_); }

private:
    fftwf_complex* in_ = nullptr;
    fftwf_complex* out_ = nullptr;
    fftwf_plan plan_ = nullptr;
};

void BM_FftwComplexForward(benchmark::State& state) {
    FftwComplex forward(static_cast<int>(state.range(0)), FFTW_FORWARD);
    for (auto _ : state) {
        forward.run();
        benchmark::ClobberMemory();
    }
}

void BM_FftwComplexForwardInverse(benchmark::State& state) {
    FftwComplex forward(static_cast<int>(state.range(0)), FFTW_FORWARD);
    // The backward plan has its own arrays and transforms its own noise, not the forward result.
    // The time is still a fair pair, since the work of an FFT does not depend on the values.
    FftwComplex backward(static_cast<int>(state.range(0)), FFTW_BACKWARD);
    for (auto _ : state) {
        forward.run();
        backward.run();
        benchmark::ClobberMemory();
    }
}

void BM_MinimumPhaseProcess(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    transforms::v2::MinimumPhasePlan<float> plan;
    plan.prepare(n, n);
    std::vector<float> magnitude(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        // Magnitudes stay between 0.2 and 1.0, so no bin is zero.
        magnitude[k] = 0.6f + 0.4f * std::cos(0.013f * static_cast<float>(k));
    }
    std::vector<float> window(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i) {
        // The falling half of a raised cosine: 1 at i = 0, 0.5 at i = n/4, and just above 0 at the
        // last entry.
        window[i] = static_cast<float>(0.5 + 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
    }
    std::vector<cfloat> out(n / 2 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(plan.process(magnitude, window, out));
        benchmark::ClobberMemory();
    }
}

// Accepts the frame and leaves its spectra untouched, so the stream benchmark times the stream's
// own work and no processing.
bool pass_through(void*, const stream::SpectralFrame<float>&) {
    return true;
}

// One iteration is one hop: a block of H samples per channel, which triggers exactly one frame.
void BM_StreamHop(benchmark::State& state) {
    stream::Config<float> config;
    config.channels = 2;
    config.frame_size = 2048;
    config.fft_size = 4096;
    config.hop_size = 512;
    config.max_block = 512;
    // With a hop of a quarter frame, four windows cover each sample. Their Hann weights add up to
    // 2, for example 0 + 0.5 + 1 + 0.5 at offsets 0, 512, 1024 and 1536, so 0.5 brings the sum
    // back to one.
    config.output_gain = 0.5f;
    config.window_mode = stream::WindowMode::analysis_only;
    config.first_frame = 0;
    std::vector<float> window(2048);
    for (std::size_t i = 0; i < window.size(); ++i) {
        // Dividing by 2048 rather than 2047 gives the periodic Hann window, whose overlapped
        // copies add up to a constant.
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / 2048.0));
    }
    stream::WindowedFftStream<float> s;
    s.prepare(config, window, pass_through, nullptr);
    const std::vector<float> left = noise(512, 2);
    const std::vector<float> right = noise(512, 3);
    std::vector<float> out_left(512);
    std::vector<float> out_right(512);
    const std::array<std::span<const float>, 2> ins{std::span<const float>(left),
                                                    std::span<const float>(right)};
    const std::array<std::span<float>, 2> outs{std::span<float>(out_left), std::span<float>(out_right)};
    for (auto _ : state) {
        // The same two channels are passed for both input arguments. The count of 512 equals
        // hop_size and also reaches the max_block limit, so a longer block would need a new
        // configuration.
        benchmark::DoNotOptimize(s.process_planar(ins, ins, outs, 512));
        benchmark::ClobberMemory();
    }
}

// The product gives four runs, each size with 8 and then 4 lanes; the second value is the one
// LanePath reads.
BENCHMARK(BM_RealFftForward)->ArgsProduct({{4096, 8192}, {8, 4}});
BENCHMARK(BM_FftwComplexForward)->Arg(4096)->Arg(8192);
BENCHMARK(BM_RealFftForwardInverse)->ArgsProduct({{4096, 8192}, {8, 4}});
BENCHMARK(BM_FftwComplexForwardInverse)->Arg(4096)->Arg(8192);
BENCHMARK(BM_MinimumPhaseProcess)->Arg(4096);
BENCHMARK(BM_StreamHop);

} // namespace

BENCHMARK_MAIN();
