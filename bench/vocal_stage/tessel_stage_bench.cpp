// TesselStage::process on one second of stereo audio per iteration, drive 1 and depth 1, in blocks of
// 2048 samples (the engine's internal block). The "realtime" counter is seconds of audio per second of
// CPU time: the multiple of real time on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "vocal_stage/tessel_stage.h"

namespace {

constexpr std::int32_t block = 2048;

void processOneSecond(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const std::size_t n = static_cast<std::size_t>(rate);
    std::vector<float> left(n), right(n), outLeft(n), outRight(n);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / rate;
        const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        left[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t)) + 0.05f * noise;
        right[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 2900.0 * t)) - 0.05f * noise;
    }

    zrv::sonvex::TesselStage stage;
    stage.prepare(rate, block);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; i += block) {
            const auto length = static_cast<std::int32_t>(std::min<std::size_t>(block, n - i));
            const float* in[2] = {left.data() + i, right.data() + i};
            float* out[2] = {outLeft.data() + i, outRight.data() + i};
            stage.process(in, out, length, 1.0, 1.0);
        }
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::DoNotOptimize(outRight.data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

BENCHMARK(processOneSecond)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
BENCHMARK_MAIN();
