// Whole-engine throughput in direct mode (multiple of real time on one core), and the audio thread's own
// cost per host block in worker mode.
#include "engine/engine.h"
#include "spectral/transforms/cpu_features.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

using zrv::monodial::Engine;

// One second of a vocal-like test signal: quiet noise with bursts of a bright tone, so the detector, the
// control path and the resonance core all work.
std::vector<std::vector<float>> testSignal(double rate) {
    const std::size_t length = static_cast<std::size_t>(rate);
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<std::vector<float>> channels(2, std::vector<float>(length));
    for (std::size_t i = 0; i < length; ++i) {
        const bool burst = (i / 6000) % 2 == 0;
        const double tone =
            burst ? 0.3 * std::sin(2.0 * std::numbers::pi * 5000.0 * static_cast<double>(i) / rate) : 0.0;
        channels[0][i] = static_cast<float>(tone) + noise(generator);
        channels[1][i] = static_cast<float>(0.8 * tone) + noise(generator);
    }
    return channels;
}

// Direct mode, Amount +100, 512-sample host blocks; "x_realtime" is seconds of stereo audio per second.
void BM_DirectStereo(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    constexpr std::int32_t kBlock = 512;
    Engine engine;
    if (!engine.prepare(rate, kBlock, 2)) {
        state.SkipWithError("prepare failed");
        return;
    }
    auto in = testSignal(rate);
    std::vector<std::vector<float>> out(2, std::vector<float>(in[0].size()));
    const std::size_t length = in[0].size();
    for (auto _ : state) {
        for (std::size_t start = 0; start < length; start += kBlock) {
            const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, length - start));
            const float* inputs[2] = {in[0].data() + start, in[1].data() + start};
            float* outputs[2] = {out[0].data() + start, out[1].data() + start};
            engine.process(inputs, outputs, n, 1.0, false);
        }
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DirectStereo)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

// Direct mode at 48 kHz stereo with the detector on a second thread (offline renders) against one thread,
// side by side: each iteration renders one second with each engine, alternating; wall-clock time.
// "speedup" is one-thread time / two-thread time. Args: host block.
void BM_DirectStereoDetectorThread(benchmark::State& state) {
    constexpr double kRate = 48000.0;
    const std::int32_t block = static_cast<std::int32_t>(state.range(0));
    std::array<Engine, 2> engines; // [0] one thread, [1] detector thread
    for (Engine& e : engines)
        if (!e.prepare(kRate, block, 2)) {
            state.SkipWithError("prepare failed");
            return;
        }
    if (!engines[1].setDetectorThread(true)) {
        state.SkipWithError("no detector thread");
        return;
    }
    auto in = testSignal(kRate);
    std::vector<std::vector<float>> out(2, std::vector<float>(in[0].size()));
    const std::size_t length = in[0].size();
    std::array<double, 2> seconds{};
    for (auto _ : state) {
        for (std::size_t e = 0; e < engines.size(); ++e) {
            const auto begin = std::chrono::steady_clock::now();
            for (std::size_t start = 0; start < length; start += static_cast<std::size_t>(block)) {
                const auto n = static_cast<std::int32_t>(std::min<std::size_t>(block, length - start));
                const float* inputs[2] = {in[0].data() + start, in[1].data() + start};
                float* outputs[2] = {out[0].data() + start, out[1].data() + start};
                engines[e].process(inputs, outputs, n, 1.0, false);
            }
            benchmark::DoNotOptimize(out[0].data());
            benchmark::ClobberMemory();
            seconds[e] += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["one_thread_ms"] = 1e3 * seconds[0] / n;
    state.counters["two_threads_ms"] = 1e3 * seconds[1] / n;
    state.counters["speedup"] = seconds[0] / seconds[1];
}
BENCHMARK(BM_DirectStereoDetectorThread)
    ->Arg(512)
    ->Arg(2048)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Direct mode at 48 kHz stereo, the exact vector maths against the scalar library calls (forced
// through the test hook), side by side: each iteration renders one second on each path with its own
// engine, alternating, so both see the same machine load. "speedup" is scalar time / vector time.
void BM_DirectStereoExactMaths(benchmark::State& state) {
    constexpr double kRate = 48000.0;
    constexpr std::int32_t kBlock = 512;
    if (!zrv::spectral::transforms::processor_has_avx2_fma()) {
        state.SkipWithError("no AVX2/FMA: only the scalar path exists");
        return;
    }
    std::array<Engine, 2> engines; // [0] vector maths, [1] scalar calls
    for (Engine& e : engines)
        if (!e.prepare(kRate, kBlock, 2)) {
            state.SkipWithError("prepare failed");
            return;
        }
    auto in = testSignal(kRate);
    std::vector<std::vector<float>> out(2, std::vector<float>(in[0].size()));
    const std::size_t length = in[0].size();
    std::array<double, 2> seconds{0.0, 0.0};
    const auto render = [&](Engine& engine) {
        for (std::size_t start = 0; start < length; start += kBlock) {
            const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, length - start));
            const float* inputs[2] = {in[0].data() + start, in[1].data() + start};
            float* outputs[2] = {out[0].data() + start, out[1].data() + start};
            engine.process(inputs, outputs, n, 1.0, false);
        }
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    };
    for (auto _ : state) {
        for (int path = 0; path < 2; ++path) {
            zrv::spectral::transforms::detail::force_scalar_math(path == 1);
            const auto begin = std::chrono::steady_clock::now();
            render(engines[static_cast<std::size_t>(path)]);
            seconds[static_cast<std::size_t>(path)] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        }
        zrv::spectral::transforms::detail::force_scalar_math(false);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["x_realtime_vector"] = iterations / seconds[0];
    state.counters["x_realtime_scalar"] = iterations / seconds[1];
    state.counters["speedup"] = seconds[1] / seconds[0];
}
BENCHMARK(BM_DirectStereoExactMaths)->Unit(benchmark::kMillisecond);

// Worker mode at 48 kHz: only the audio thread's process calls are timed. Between timed batches of host
// blocks the benchmark lets the worker catch up, as real time would, so every output sample is a result.
void BM_WorkerAudioThread(benchmark::State& state) {
    constexpr double kRate = 48000.0;
    const std::int32_t block = static_cast<std::int32_t>(state.range(0));
    Engine engine;
    if (!engine.prepare(kRate, block, 2) || !engine.setRealtime(true)) {
        state.SkipWithError("prepare failed");
        return;
    }
    auto in = testSignal(kRate);
    std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<std::size_t>(block)));
    const std::size_t length = in[0].size() - static_cast<std::size_t>(block);
    const int callsPerBatch = 2048 / block;
    std::uint64_t position = 0;
    std::size_t cursor = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        for (int k = 0; k < callsPerBatch; ++k) {
            const float* inputs[2] = {in[0].data() + cursor, in[1].data() + cursor};
            float* outputs[2] = {out[0].data(), out[1].data()};
            engine.process(inputs, outputs, block, 1.0, false);
            cursor = cursor + static_cast<std::size_t>(block) >= length
                         ? 0
                         : cursor + static_cast<std::size_t>(block);
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        position += static_cast<std::uint64_t>(callsPerBatch * block);
        while (engine.completedSamples() + 256 < position)
            std::this_thread::yield();
    }
    if (engine.underrunCount() != 0 || engine.hasRealtimeFailed())
        state.SkipWithError("the worker fell behind");
    state.counters["per_block"] =
        benchmark::Counter(static_cast<double>(state.iterations() * callsPerBatch),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WorkerAudioThread)->Arg(64)->Arg(512)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
