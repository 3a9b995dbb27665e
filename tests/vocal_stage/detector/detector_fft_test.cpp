/*
 * Compares the in-place fft with a slow reference that evaluates the transform sum directly in
 * long double. Each FftCase fills one input signal by index, and the parameterised test sends it
 * forward and inverse through both routes and compares them bin by bin. A separate round trip
 * confirms that the two directions cancel, including the 1/kFftSize scale.
 */
#include "vocal_stage/detector_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace {

using zrv::sonvex::detail::fft;
using zrv::sonvex::detail::kFftSize;
using Signal = std::vector<std::complex<double>>;

// Forward uses the negative exponent without scaling, inverse the positive one with a division by
// kFftSize; fft must follow the same convention to pass.
Signal naiveDft(const Signal& x, bool inverse) {
    const long double sign = inverse ? 1.0L : -1.0L;
    std::vector<std::complex<long double>> twiddle(kFftSize);
    for (std::size_t m = 0; m < kFftSize; ++m) {
        const long double a = sign * 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(m) /
                              static_cast<long double>(kFftSize);
        twiddle[m] = {std::cos(a), std::sin(a)};
    }
    Signal out(kFftSize);
    for (std::size_t k = 0; k < kFftSize; ++k) {
        std::complex<long double> acc = 0;
        for (std::size_t n = 0; n < kFftSize; ++n) {
            // The twiddles repeat every kFftSize steps, so reducing k * n modulo kFftSize finds
            // the equivalent angle in one precomputed turn and keeps large angles away from cos
            // and sin.
            acc += std::complex<long double>(x[n].real(), x[n].imag()) * twiddle[(k * n) % kFftSize];
        }
        if (inverse) acc /= static_cast<long double>(kFftSize);
        out[k] = {static_cast<double>(acc.real()), static_cast<double>(acc.imag())};
    }
    return out;
}

struct FftCase {
    const char* name;
    std::function<std::complex<double>(std::size_t)> fill;
};

class DetectorFft : public ::testing::TestWithParam<FftCase> {};

TEST_P(DetectorFft, MatchesTheDirectTransformBothWays) {
    Signal x(kFftSize);
    for (std::size_t i = 0; i < kFftSize; ++i)
        x[i] = GetParam().fill(i);
    for (const bool inverse : {false, true}) {
        Signal y = x;
        fft(y.data(), inverse);
        const Signal ref = naiveDft(x, inverse);
        double peak = 0.0;
        for (const auto& v : ref)
            peak = std::max(peak, std::abs(v));
        for (std::size_t k = 0; k < kFftSize; ++k) {
            // The tolerance scales with the largest reference bin: the forward cosine peaks at
            // 1024, giving about 1e-9, while the inverse impulse has bins of 1/2048 and falls back
            // to the floor of 1e-12.
            ASSERT_NEAR(y[k].real(), ref[k].real(), 1e-12 * std::max(1.0, peak))
                << "bin " << k << " inverse " << inverse;
            ASSERT_NEAR(y[k].imag(), ref[k].imag(), 1e-12 * std::max(1.0, peak))
                << "bin " << k << " inverse " << inverse;
        }
    }
}

// A round trip alone would miss an error that both directions share, such as swapped signs, so it
// only complements the direct comparison.
TEST(DetectorFft, InverseUndoesForward) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Signal x(kFftSize);
    for (auto& v : x)
        v = {u(rng), u(rng)};
    Signal y = x;
    fft(y.data(), false);
    fft(y.data(), true);
    for (std::size_t i = 0; i < kFftSize; ++i) {
        ASSERT_NEAR(y[i].real(), x[i].real(), 1e-13);
        ASSERT_NEAR(y[i].imag(), x[i].imag(), 1e-13);
    }
}

std::complex<double> noise(std::size_t i) {
    // Deterministic pseudo-random values without shared state.
    const double a = std::sin(static_cast<double>(i) * 12.9898) * 43758.5453;
    const double b = std::sin(static_cast<double>(i) * 78.233) * 12345.6789;
    // Taking the fraction and subtracting 0.5 puts both parts in -0.5 ... 0.5; i = 0 gives -0.5
    // for each.
    return {a - std::floor(a) - 0.5, b - std::floor(b) - 0.5};
}

INSTANTIATE_TEST_SUITE_P(
    Signals, DetectorFft,
    ::testing::Values(FftCase{"ImpulseAtZero",
                              [](std::size_t i) { return std::complex<double>(i == 0 ? 1.0 : 0.0, 0.0); }},
                      FftCase{"ImpulseAtThree",
                              [](std::size_t i) { return std::complex<double>(i == 3 ? 1.0 : 0.0, 0.0); }},
                      FftCase{"CosineAtBin5",
                              [](std::size_t i) {
                                  // The literal 2048 must equal kFftSize for five whole cycles to
                                  // fit; otherwise the tone would not sit on bin 5.
                                  return std::complex<double>(std::cos(2.0 * std::numbers::pi * 5.0 *
                                                                       static_cast<double>(i) / 2048.0),
                                                              0.0);
                              }},
                      FftCase{"ComplexNoise", noise}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
