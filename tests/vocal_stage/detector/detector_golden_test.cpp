// Bit-exact fingerprints of the detector: every published value, the smoothed value and pitch of every
// control tick, every resampled analysis frame, and the transform on fixed inputs. Speed work on the
// detector must leave all of them unchanged; the expected hashes were recorded from the plain scalar
// implementation. They depend on the platform's libm (cos, sin, exp, log, pow) like the detector does.
#include "tests/support/fnv1a.h"
#include "vocal_stage/detector_fft.h"
#include "vocal_stage/tessel_detector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using zrv::sonvex::TesselDetector;
using zrv::sonvex::detail::fft;
using zrv::sonvex::detail::FftKernel;
using zrv::sonvex::detail::kFftSize;

// Runs the body once per transform kernel (one the processor lacks runs its fallback) and restores the
// automatic choice.
template <typename Body> void forEachKernel(Body body) {
    for (const auto& [kernel, name] :
         {std::pair{FftKernel::Portable, "portable"}, std::pair{FftKernel::Sse2, "sse2"},
          std::pair{FftKernel::Avx2, "avx2"}, std::pair{FftKernel::Automatic, "automatic"}}) {
        SCOPED_TRACE(name);
        zrv::sonvex::detail::selectFftKernel(kernel);
        body();
    }
    zrv::sonvex::detail::selectFftKernel(FftKernel::Automatic);
}

constexpr double kPi = std::numbers::pi;

using zrv::testing::Fnv1a;

// Deterministic noise in -1 ... 1 from a 64-bit linear congruential generator.
struct Noise {
    std::uint64_t state;
    double next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(static_cast<std::int64_t>(state >> 11) - (std::int64_t{1} << 52)) /
               static_cast<double>(std::int64_t{1} << 52);
    }
};

// A sung vowel with vibrato (harmonics of about 200 Hz falling as 1/h), an inharmonic narrow band near
// 4.1 kHz that drives the output up, and noise; it dips below the gate and comes back, and a reference
// appears near the end so the gate, fast fall and reference paths all run.
struct Scene {
    double rate;
    Noise noiseLeft{0x9e3779b97f4a7c15ull};
    Noise noiseRight{0xd1b54a32d192ed03ull};

    struct Sample {
        float left, right, otherLeft, otherRight, refLeft, refRight;
    };

    Sample at(std::int64_t n) {
        const double t = static_cast<double>(n) / rate;
        const double phase = 2.0 * kPi * 200.0 * t + 0.15 * std::sin(2.0 * kPi * 5.0 * t);
        double voice = 0.0;
        for (int h = 1; h <= 28; ++h)
            voice += 0.1 / h * std::sin(h * phase + 0.3 * h);
        double band = 0.0;
        for (const double f : {4091.0, 4103.0, 4112.0})
            band += 0.015 * std::sin(2.0 * kPi * f * t + f);
        double level = 1.0;
        if (t >= 0.8 && t < 1.0) level = 1e-4;
        const double left = level * (voice + band + 0.004 * noiseLeft.next());
        const double right = level * (0.8 * voice + 1.1 * band + 0.004 * noiseRight.next());
        const double ref = t >= 1.25 ? 0.6 : 0.0;
        return {static_cast<float>(left),  static_cast<float>(right),      static_cast<float>(right),
                static_cast<float>(-left), static_cast<float>(ref * left), static_cast<float>(ref * right)};
    }
};

struct Fingerprint {
    std::uint64_t hash = 0;
    int publications = 0;
    int voicedTicks = 0;
    double maxValue = 0.0;
};

Fingerprint run(double rate) {
    TesselDetector d;
    d.prepare(rate);
    Fnv1a hash;
    hash.add(static_cast<std::int64_t>(d.resamplerDelay()));
    Scene scene{rate};
    Fingerprint out;
    const auto length = static_cast<std::int64_t>(1.4 * rate);
    for (std::int64_t n = 0; n < length; ++n) {
        const Scene::Sample x = scene.at(n);
        const float pair0[2] = {x.left, x.right};
        const float pair1[2] = {x.otherLeft, x.otherRight};
        const float pair3[2] = {x.refLeft, x.refRight};
        const std::int64_t before = d.analysisCount();
        double value = -1.0;
        if (d.push(pair0, pair1, pair0, pair3, value)) {
            hash.add(n);
            ++out.publications;
        }
        hash.add(value);
        out.maxValue = std::max(out.maxValue, value);
        const std::int64_t after = d.analysisCount();
        for (std::int64_t age = after - before - 1; age >= 0; --age) {
            for (const double v : d.analysisFrame(static_cast<std::int32_t>(age)))
                hash.add(v);
        }
        if ((after + 255) / 256 != (before + 255) / 256) {
            hash.add(d.lastPitch().frequency);
            hash.add(d.lastPitch().clarity);
            hash.add(d.smoothedValue());
            if (d.lastPitch().frequency > 0.0) ++out.voicedTicks;
        }
    }
    out.hash = hash.value;
    return out;
}

struct RateCase {
    double rate;
    std::uint64_t expected;
};

class DetectorGolden : public ::testing::TestWithParam<RateCase> {};

TEST_P(DetectorGolden, StereoVocalSceneIsBitExact) {
    forEachKernel([&] {
        const Fingerprint f = run(GetParam().rate);
        // The scene must exercise the scoring, not just silence.
        EXPECT_GT(f.maxValue, 0.1);
        EXPECT_GT(f.publications, 20);
        EXPECT_GT(f.voicedTicks, 100);
        EXPECT_EQ(f.hash, GetParam().expected) << std::hex << "0x" << f.hash;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Rates, DetectorGolden,
    ::testing::Values(RateCase{44100.0, 0x96b7c09b257f3ca0ull}, RateCase{44101.0, 0x84c52bf52900ee5dull},
                      RateCase{48000.0, 0x4768dba6d14470edull}, RateCase{88200.0, 0x722e2e9abbc34cc0ull},
                      RateCase{96000.0, 0xeb0659a0bab4dd3dull}),
    [](const auto& info) { return "Rate" + std::to_string(static_cast<int>(info.param.rate)); });

struct FftGoldenCase {
    const char* name;
    bool inverse;
    std::uint64_t expected;
};

class DetectorFftGolden : public ::testing::TestWithParam<FftGoldenCase> {};

// Complex noise over a wide dynamic range with exact and negative zeros, as a transform input.
std::vector<std::complex<double>> fixedInput() {
    Noise noise{12345};
    std::vector<std::complex<double>> x(kFftSize);
    for (std::size_t i = 0; i < kFftSize; ++i) {
        const double scale = std::ldexp(1.0, static_cast<int>(i % 41) - 20);
        double re = scale * noise.next();
        double im = scale * noise.next();
        if (i % 7 == 0) im = 0.0;
        if (i % 11 == 0) re = -0.0;
        x[i] = {re, im};
    }
    return x;
}

TEST_P(DetectorFftGolden, FixedInputIsBitExact) {
    forEachKernel([&] {
        std::vector<std::complex<double>> x = fixedInput();
        fft(x.data(), GetParam().inverse);
        Fnv1a hash;
        for (const auto& v : x) {
            hash.add(v.real());
            hash.add(v.imag());
        }
        EXPECT_EQ(hash.value, GetParam().expected) << std::hex << "0x" << hash.value;
    });
}

// The detector's entry points that skip the permutation or take real input must give fft()'s bits.
TEST_P(DetectorFftGolden, PermutedAndRealEntriesGiveTheSameBits) {
    forEachKernel([&] {
        const bool inverse = GetParam().inverse;
        const std::vector<std::complex<double>> input = fixedInput();
        std::vector<std::complex<double>> expected = input;
        fft(expected.data(), inverse);

        const std::uint16_t* reversed = zrv::sonvex::detail::bitReversal();
        std::vector<std::complex<double>> permuted(kFftSize);
        for (std::size_t i = 0; i < kFftSize; ++i)
            permuted[reversed[i]] = input[i];
        zrv::sonvex::detail::fftPermuted(permuted.data(), inverse);
        EXPECT_EQ(std::memcmp(permuted.data(), expected.data(), kFftSize * sizeof(expected[0])), 0);

        if (!inverse) {
            std::vector<double> real(kFftSize);
            std::vector<std::complex<double>> complex(kFftSize);
            for (std::size_t i = 0; i < kFftSize; ++i) {
                real[i] = input[i].real();
                complex[i] = {real[i], 0.0};
            }
            fft(complex.data(), false);
            std::vector<std::complex<double>> out(kFftSize);
            zrv::sonvex::detail::fftReal(real.data(), out.data());
            EXPECT_EQ(std::memcmp(out.data(), complex.data(), kFftSize * sizeof(out[0])), 0);
            std::vector<std::complex<double>> low(kFftSize);
            zrv::sonvex::detail::fftRealLowQuarter(real.data(), low.data());
            EXPECT_EQ(std::memcmp(low.data(), complex.data(), kFftSize / 4 * sizeof(low[0])), 0);
        }
    });
}

// The pitch's inverse gives fft()'s bits, once scaled, in the outputs it computes (0 ... 767), also on a
// sparse input like the pitch's, whose groups of +0 it skips; groups holding a -0 are not all +0.
TEST(DetectorFftInverseLow, GivesTheInverseBitsOnDenseAndSparseInputs) {
    forEachKernel([&] {
        std::vector<std::complex<double>> sparse = fixedInput();
        for (std::size_t i = 0; i < kFftSize; ++i) {
            const bool kept = (i >= 4 && i <= 149) || (i >= 1899 && i <= 2044);
            if (!kept) sparse[i] = i % 97 == 0 ? std::complex<double>{-0.0, 0.0} : std::complex<double>{};
        }
        for (const auto& input : {fixedInput(), sparse}) {
            std::vector<std::complex<double>> expected = input;
            fft(expected.data(), true);
            const std::uint16_t* reversed = zrv::sonvex::detail::bitReversal();
            std::vector<std::complex<double>> low(kFftSize);
            for (std::size_t i = 0; i < kFftSize; ++i)
                low[reversed[i]] = input[i];
            zrv::sonvex::detail::inverseLowUnscaled(low.data());
            for (std::size_t i = 0; i < 768; ++i) {
                low[i] = {low[i].real() * zrv::sonvex::detail::kInverseScale,
                          low[i].imag() * zrv::sonvex::detail::kInverseScale};
            }
            EXPECT_EQ(std::memcmp(low.data(), expected.data(), 768 * sizeof(low[0])), 0);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Directions, DetectorFftGolden,
                         ::testing::Values(FftGoldenCase{"Forward", false, 0x081b90c15e91dd77ull},
                                           FftGoldenCase{"Inverse", true, 0xf4658aa80d01a616ull}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
