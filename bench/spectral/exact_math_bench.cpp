// Time of each exact vector port against the scalar library call over 2049 values (one spectrum's
// bins at a 4096-point transform), with inputs in the ranges the resonance core passes.
#include "spectral/exact_math/exact_math.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "spectral/transforms/cpu_features.h"

namespace {

namespace exact = zrv::spectral::exact_math;
using zrv::spectral::transforms::detail::force_scalar_math;

constexpr std::size_t kBins = 2049;

// The generator restarts from seed 1 on every call, so the vector run and the scalar run of a
// function time identical values.
std::vector<float> inputs(float low, float high) {
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> d(low, high);
    std::vector<float> v(kBins);
    for (float& x : v)
        x = d(generator);
    return v;
}

// Arg 0: the vector port; arg 1: the scalar calls through the test hook.
template <typename Run> void timed(benchmark::State& state, Run run) {
    const bool scalar = state.range(0) == 1;
    // Without AVX2 and FMA the vector run is skipped before the hook is touched; the scalar run
    // needs neither and still goes ahead.
    if (!scalar && !zrv::spectral::transforms::processor_has_avx2_fma()) {
        state.SkipWithError("no AVX2/FMA");
        return;
    }
    force_scalar_math(scalar);
    for (auto _ : state) {
        run();
        // Makes the compiler treat the output arrays as read, so it cannot drop the writes being
        // timed.
        benchmark::ClobberMemory();
    }
    // The hook's setting outlives the call, so it is cleared here rather than left on after a
    // scalar run.
    force_scalar_math(false);
    // An item is one value, not one call: each iteration counts 2049, which makes the rates of the
    // functions comparable.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBins));
}

void BM_Log1p(benchmark::State& state) {
    const auto in = inputs(0.0f, 8.0f);
    std::vector<float> out(kBins);
    timed(state, [&] { exact::log1p(in, out); });
}
void BM_Exp(benchmark::State& state) {
    const auto in = inputs(-10.0f, 3.0f);
    std::vector<float> out(kBins);
    timed(state, [&] { exact::exp(in, out); });
}
void BM_Log(benchmark::State& state) {
    // The lower bound stays above zero, where the logarithm would not be finite.
    const auto in = inputs(1e-6f, 2.0f);
    std::vector<float> out(kBins);
    timed(state, [&] { exact::log(in, out); });
}
void BM_Pow(benchmark::State& state) {
    // Bases are positive, and the smallest result is about 0.01^4 = 1e-8, still a normal float.
    const auto in = inputs(0.01f, 1.0f);
    std::vector<float> out(kBins);
    timed(state, [&] { exact::pow(in, 4.0f, out); });
}
void BM_Sincos(benchmark::State& state) {
    const auto in = inputs(-6.0f, 6.0f);
    std::vector<float> s(kBins), c(kBins);
    timed(state, [&] { exact::sincos(in, s, c); });
}

BENCHMARK(BM_Log1p)->ArgName("scalar")->Arg(0)->Arg(1);
BENCHMARK(BM_Exp)->ArgName("scalar")->Arg(0)->Arg(1);
BENCHMARK(BM_Log)->ArgName("scalar")->Arg(0)->Arg(1);
BENCHMARK(BM_Pow)->ArgName("scalar")->Arg(0)->Arg(1);
BENCHMARK(BM_Sincos)->ArgName("scalar")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
