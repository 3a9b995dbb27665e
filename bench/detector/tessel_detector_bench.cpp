// Cost of TesselDetector::push per input sample, control ticks included, fed the way the stage chain
// feeds it: one stereo signal as pairs 0, 1 and 2 and a silent reference pair, through the one-pair feed
// (BM_DetectorPush) and as four pairs (BM_DetectorPushFourPairs).
// rt_fraction is processing time per second of audio for one channel pair. BM_DetectorFft times one
// 2048-point transform (permutation included), BM_DetectorFftReal the control tick's real-input one.
#include "vocal_stage/detector_fft.h"
#include "vocal_stage/tessel_detector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

template <bool OnePair> void pushBench(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    zrv::sonvex::TesselDetector detector;
    detector.prepare(rate);

    // One second of a vowel-like tone with an inharmonic partial, so the band scoring does real work.
    const std::size_t length = static_cast<std::size_t>(rate);
    std::vector<float> left(length), right(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / rate;
        double x = 0.03 * std::sin(2.0 * std::numbers::pi * 4100.0 * t);
        for (int h = 1; h * 200 <= 6000; ++h)
            x += 0.1 / h * std::sin(2.0 * std::numbers::pi * 200.0 * h * t);
        left[n] = static_cast<float>(x);
        right[n] = static_cast<float>(0.9 * x);
    }

    const float silence[2] = {0.0f, 0.0f};
    constexpr std::size_t chunk = 4096;
    std::size_t position = 0;
    double value = 0.0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < chunk; ++i) {
            const float pair[2] = {left[position], right[position]};
            if constexpr (OnePair) {
                detector.pushPair(pair, value);
            } else {
                detector.push(pair, pair, pair, silence, value);
            }
            if (++position == length) position = 0;
        }
        benchmark::DoNotOptimize(value);
    }
    const double samples = static_cast<double>(state.iterations()) * static_cast<double>(chunk);
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["rt_fraction"] =
        benchmark::Counter(samples / rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DetectorPush(benchmark::State& state) {
    pushBench<true>(state);
}

void BM_DetectorPushFourPairs(benchmark::State& state) {
    pushBench<false>(state);
}

BENCHMARK(BM_DetectorPush)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetectorPushFourPairs)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);

// Arguments: direction (0 forward, 1 inverse) and kernel (0 automatic, 1 portable, 2 SSE2, 3 AVX2).
void BM_DetectorFft(benchmark::State& state) {
    const bool inverse = state.range(0) != 0;
    zrv::sonvex::detail::selectFftKernel(static_cast<zrv::sonvex::detail::FftKernel>(state.range(1)));
    std::vector<std::complex<double>> input(zrv::sonvex::detail::kFftSize);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = {std::sin(0.37 * static_cast<double>(i)), 0.0};
    std::vector<std::complex<double>> data = input;
    for (auto _ : state) {
        // Restart from the same input so the values stay bounded over the iterations.
        std::copy(input.begin(), input.end(), data.begin());
        zrv::sonvex::detail::fft(data.data(), inverse);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    zrv::sonvex::detail::selectFftKernel(zrv::sonvex::detail::FftKernel::Automatic);
}

BENCHMARK(BM_DetectorFft)
    ->ArgsProduct({{0, 1}, {0}})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 3})
    ->Unit(benchmark::kMicrosecond);

// The forward transform of one windowed channel, whole (argument 0) or the low quarter the control tick
// reads (1).
void BM_DetectorFftReal(benchmark::State& state) {
    const auto transform =
        state.range(0) != 0 ? zrv::sonvex::detail::fftRealLowQuarter : zrv::sonvex::detail::fftReal;
    std::vector<double> input(zrv::sonvex::detail::kFftSize);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.37 * static_cast<double>(i));
    std::vector<std::complex<double>> out(input.size());
    for (auto _ : state) {
        transform(input.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_DetectorFftReal)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
