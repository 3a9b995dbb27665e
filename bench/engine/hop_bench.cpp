// One analysis hop of the stage chain (detector and vocal stage, 48 kHz stereo, Amount +100) against a
// bound for the same work built from reference parts, side by side in one run: FFTW for the eight
// 4096-point float transforms (two analyses, two minimum-phase pairs, two resyntheses) and the six
// 2048-point double transforms of the detector's control ticks, the system's vector maths library
// (libmvec) for the per-bin maths calls, and the frame's own frequency smoother loop (a serial chain,
// so nothing shorter exists). Everything else the hop does is left out of the bound. Each iteration
// times one second of audio through the chain and then the bound for the same number of hops.
#include "engine/stage.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <immintrin.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

extern "C" {
__m256 _ZGVdN8v_expf(__m256);
__m256 _ZGVdN8v_logf(__m256);
__m256 _ZGVdN8vv_powf(__m256, __m256);
}

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kFft = 4096;
constexpr std::size_t kBins = kFft / 2 + 1;
constexpr std::size_t kHop = 512;
constexpr std::int32_t kBlock = 512;

// A voiced phrase stand-in: a gliding harmonic series with a narrow resonance and noise; the channels
// differ, so nothing is shared between them.
std::vector<std::vector<float>> voice(std::size_t length) {
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    std::vector<std::vector<float>> channels(2, std::vector<float>(length));
    double phase = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += 2.0 * std::numbers::pi * (170.0 + 30.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t)) / kRate;
        double v = 0.0;
        for (int h = 1; h <= 16; ++h)
            v += 0.15 / h * std::sin(h * phase);
        v += 0.2 * std::sin(2.0 * std::numbers::pi * 3150.0 * t);
        channels[0][i] = static_cast<float>(v) + noise(generator);
        channels[1][i] = static_cast<float>(0.8 * v + 0.05 * std::sin(2.0 * std::numbers::pi * 5200.0 * t)) +
                         noise(generator);
    }
    return channels;
}

// The frame's two-channel zero-phase smoother, as it runs there: one dependency chain per channel.
void smooth(const float* gain, const float* feedback, float* a, float* b, std::size_t n) {
    float y0 = gain[0] * a[0], y1 = gain[0] * b[0];
    a[0] = y0;
    b[0] = y1;
    for (std::size_t k = 1; k < n; ++k) {
        y0 = gain[k] * a[k] - y0 * feedback[k];
        y1 = gain[k] * b[k] - y1 * feedback[k];
        a[k] = y0;
        b[k] = y1;
    }
    for (std::size_t k = n - 1; k-- > 0;) {
        y0 = gain[k] * a[k] - y0 * feedback[k];
        y1 = gain[k] * b[k] - y1 * feedback[k];
        a[k] = y0;
        b[k] = y1;
    }
}

// The frame's per-bin maths calls of one channel: log1p of the level, exp and log1p of the weighting,
// exp of the gain and pow of the depth's exponent (log stands in for log1p, which libmvec lacks).
[[gnu::target("avx2,fma")]] void vectorMaths(float* x, std::size_t n) {
    const __m256 scale = _mm256_set1_ps(0.5f);
    const __m256 exponent = _mm256_set1_ps(4.0f);
    for (std::size_t k = 0; k + 8 <= n; k += 8) {
        __m256 v = _mm256_loadu_ps(x + k);
        v = _ZGVdN8v_logf(_mm256_add_ps(v, _mm256_set1_ps(1.0f)));
        v = _ZGVdN8v_expf(_mm256_mul_ps(v, scale));
        v = _ZGVdN8v_logf(v);
        v = _ZGVdN8v_expf(_mm256_mul_ps(v, scale));
        v = _ZGVdN8vv_powf(v, exponent);
        _mm256_storeu_ps(x + k, v);
    }
}

struct Bound {
    std::vector<float> time = std::vector<float>(kFft), back = std::vector<float>(kFft);
    fftwf_complex* spectrum = fftwf_alloc_complex(kBins);
    fftw_complex* detector = fftw_alloc_complex(2048);
    fftw_complex* detectorOut = fftw_alloc_complex(2048);
    fftwf_plan forward = nullptr, inverse = nullptr;
    fftw_plan detectorPlan = nullptr;
    std::vector<float> gain = std::vector<float>(kBins, 0.3f), feedback = std::vector<float>(kBins, -0.6f);
    std::vector<float> a = std::vector<float>(kBins, 0.5f), b = std::vector<float>(kBins, 0.4f);

    Bound() {
        for (std::size_t j = 0; j < kFft; ++j)
            time[j] = j < kFft / 2 ? std::sin(0.01f * static_cast<float>(j)) : 0.0f;
        forward = fftwf_plan_dft_r2c_1d(int(kFft), time.data(), spectrum, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d(int(kFft), spectrum, back.data(), FFTW_MEASURE);
        detectorPlan = fftw_plan_dft_1d(2048, detector, detectorOut, FFTW_FORWARD, FFTW_MEASURE);
        for (std::size_t j = 0; j < kFft; ++j)
            time[j] = j < kFft / 2 ? std::sin(0.01f * static_cast<float>(j)) : 0.0f;
        for (int j = 0; j < 2048; ++j) {
            detector[j][0] = std::sin(0.02 * j);
            detector[j][1] = 0.0;
        }
    }
    ~Bound() {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftw_destroy_plan(detectorPlan);
        fftwf_free(spectrum);
        fftw_free(detector);
        fftw_free(detectorOut);
    }

    // Out of place from fixed inputs, so no values grow from hop to hop.
    void hop() {
        for (int i = 0; i < 4; ++i) {
            fftwf_execute(forward);
            fftwf_execute(inverse);
        }
        for (int i = 0; i < 6; ++i)
            fftw_execute(detectorPlan);
        for (int i = 0; i < 5; ++i)
            smooth(gain.data(), feedback.data(), a.data(), b.data(), kBins);
        for (std::size_t k = 0; k < kBins; ++k) {
            a[k] = std::fabs(a[k]) * 0.25f + 0.5f;
            b[k] = std::fabs(b[k]) * 0.25f + 0.4f;
        }
        vectorMaths(a.data(), kBins);
        vectorMaths(b.data(), kBins);
        benchmark::DoNotOptimize(back.data());
        benchmark::DoNotOptimize(detectorOut);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
};

void BM_HopAgainstBound(benchmark::State& state) {
    zrv::monodial::Stage stage;
    if (!stage.prepare(kRate, kBlock)) {
        state.SkipWithError("prepare failed");
        return;
    }
    const std::size_t length = static_cast<std::size_t>(kRate);
    const auto in = voice(length);
    std::vector<std::vector<float>> out(2, std::vector<float>(length));
    Bound bound;
    const double hops = static_cast<double>(length) / kHop;
    double chainSeconds = 0.0, boundSeconds = 0.0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        for (std::size_t start = 0; start < length; start += kBlock) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, length - start));
            const float* inputs[2] = {in[0].data() + start, in[1].data() + start};
            float* outputs[2] = {out[0].data() + start, out[1].data() + start};
            stage.process(inputs, outputs, n, 1.0);
        }
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
        auto middle = std::chrono::steady_clock::now();
        for (std::size_t h = 0; h < length / kHop; ++h)
            bound.hop();
        auto end = std::chrono::steady_clock::now();
        chainSeconds += std::chrono::duration<double>(middle - begin).count();
        boundSeconds += std::chrono::duration<double>(end - middle).count() * hops / double(length / kHop);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["hop_us"] = 1e6 * chainSeconds / (iterations * hops);
    state.counters["bound_us"] = 1e6 * boundSeconds / (iterations * hops);
    state.counters["hop_over_bound"] = chainSeconds / boundSeconds;
}
BENCHMARK(BM_HopAgainstBound)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
