// CPU per hop of the two faces over the same effect, each bundle loaded through its own interfaces: the
// VST3 bundle as tessel-render hosts it (offline set-up, direct mode) and the LV2 bundle through lilv
// (worker mode; freewheeling runs wait for the worker, fast back-to-back runs are what lv2apply and
// ffmpeg do). Stereo, one hop per call (512 samples below 88.2 kHz, 1024 above); process CPU time, so the
// LV2 worker thread counts.
#include "tests/lv2/lilv_host.h"
#include "tools/tessel-render/plugin_host.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kSeconds = 2;

std::vector<float> signal(double rate, int channel) {
    std::vector<float> x(static_cast<std::size_t>(rate) * kSeconds);
    std::mt19937 rng(5 + channel);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        x[i] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 220.0 * t) +
                                  0.1 * std::sin(2.0 * M_PI * 1760.0 * t)) +
               noise(rng);
    }
    return x;
}

std::uint32_t hop(double rate) {
    return rate >= 88200.0 ? 1024 : 512;
}

void Vst3FaceHop(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const std::uint32_t n = hop(rate);
    static zrv::render::PluginModule module(ZRV_BENCH_VST3_BUNDLE);
    zrv::render::PluginHost host(module);
    host.start(rate, 2, static_cast<int>(n));
    const std::vector<float> in[2] = {signal(rate, 0), signal(rate, 1)};
    std::vector<float> out[2] = {std::vector<float>(n), std::vector<float>(n)};
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + n > in[0].size()) at = 0;
        host.process({in[0].data() + at, in[1].data() + at}, {out[0].data(), out[1].data()},
                     static_cast<int>(n), {});
        benchmark::DoNotOptimize(out[0].data());
        at += n;
    }
    host.stop();
    state.SetItemsProcessed(state.iterations());
}

void Lv2FaceHop(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const std::uint32_t n = hop(rate);
    zrv::testing::HostFeatures features(static_cast<std::int32_t>(n), static_cast<std::int32_t>(n));
    zrv::testing::PluginRun run("stereo", rate, features, n);
    if (!run.instantiated()) {
        state.SkipWithError("the LV2 plug-in refused the rate");
        return;
    }
    run.freewheel = static_cast<float>(state.range(1));
    run.activate();
    const std::vector<float> in[2] = {signal(rate, 0), signal(rate, 1)};
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + n > in[0].size()) at = 0;
        std::copy_n(in[0].begin() + static_cast<std::ptrdiff_t>(at), n, run.in[0].begin());
        std::copy_n(in[1].begin() + static_cast<std::ptrdiff_t>(at), n, run.in[1].begin());
        run.runConnected(n);
        benchmark::DoNotOptimize(run.out[0].data());
        at += n;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(Vst3FaceHop)
    ->ArgName("rate")
    ->Arg(48000)
    ->Arg(96000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Lv2FaceHop)
    ->ArgNames({"rate", "freewheel"})
    ->Args({48000, 1})
    ->Args({96000, 1})
    ->Args({48000, 0})
    ->Args({96000, 0})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
