// Bin frequency axis, oversampled design rate, frequency correction, bandwidth and band edges.
#include "resonance_core/curves/band_edges.h"
#include "resonance_core/curves/frequency_axis.h"
#include "resonance_core/curves/frequency_correction.h"
#include "resonance_core/curves/harmonic_limit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace zrv::ferrin::curves {
namespace {

// Checks the bin frequency axis, the correction weight laid over the same bins, and the band edges
// derived from a bell's q. The builders fill spans owned by the caller, and their output is
// compared with the single-bin functions frequencyAt and frequencyCorrectionAt, so both routes
// must agree. Each test uses its own buffers and can run alone.
TEST(FrequencyAxis, RunsFromZeroToJustBelowNyquist) {
    std::vector<float> axis(4, -1.0f);
    // Four bins divide 0 to 24 kHz into steps of 6 kHz. Nyquist itself would be bin 4, one past
    // the end.
    buildFrequencyAxis(48000.0, axis);
    EXPECT_EQ(axis, (std::vector<float>{0.0f, 6000.0f, 12000.0f, 18000.0f}));

    std::vector<float> bins(2049);
    buildFrequencyAxis(96000.0, bins);
    for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{2048}})
        EXPECT_EQ(bins[i], frequencyAt(i, bins.size(), 96000.0)) << i;
    EXPECT_NEAR(bins[2048], 48000.0 * 2048.0 / 2049.0, 0.01);
    buildFrequencyAxis(48000.0, {}); // nothing to write
}

TEST(FrequencyAxis, VirtualRateScalesByTheFactor) {
    EXPECT_EQ(virtualRate(48000.0f, 4), 192000.0f);
    EXPECT_EQ(virtualRate(44100.0f, 1), 44100.0f);
}

TEST(FrequencyCorrection, IsALimitedPowerLawTimesThePresenceBell) {
    const std::size_t n = 2049;
    const double fs = 48000.0;
    // An omega of zero puts the presence bell at unity gain, so the table holds the bare power
    // law.
    std::vector<float> zeros(n, 0.0f);
    std::vector<float> out(n, -1.0f);
    ASSERT_TRUE(buildFrequencyCorrection(fs, zeros, out));
    EXPECT_EQ(out[0], 0.0f);
    // Bin i lies at i·(2000/(24000/2049)) ... bin 171 ≈ 2003 Hz.
    EXPECT_NEAR(out[171], std::pow(harmonicLimit(171.0f / 170.75f, sourceCapScale()), 0.87f), 1e-3f);
    EXPECT_NEAR(out[171], 0.902f, 2e-3f);
    for (std::size_t i = 2; i < n; ++i) ASSERT_GT(out[i], out[i - 1]) << i;
    EXPECT_EQ(out[700], frequencyCorrectionAt(700, n, fs, 0.0f));

    // At the bell's own omega the weighting picks up its gain of 3.
    const float omega8k = static_cast<float>(2.0 * std::numbers::pi * 8000.0 / fs);
    // Omega is an argument separate from the bin index, so bin 700 can be weighted with the 8 kHz
    // bell gain.
    EXPECT_NEAR(frequencyCorrectionAt(700, n, fs, omega8k) / out[700], 3.0f, 1e-4f);
    // The power law is zero at bin 0, and the bell only multiplies it, so DC stays at zero.
    EXPECT_EQ(frequencyCorrectionAt(0, n, fs, omega8k), 0.0f);
}

TEST(FrequencyCorrection, MismatchedSpansWriteNothing) {
    std::vector<float> omegas(3, 0.0f);
    std::vector<float> out(4, -1.0f);
    EXPECT_FALSE(buildFrequencyCorrection(48000.0, omegas, out));
    // The -1 fill shows that the size check comes before the first write. Two empty spans do match
    // and count as success.
    EXPECT_EQ(out, std::vector<float>(4, -1.0f));
    EXPECT_TRUE(buildFrequencyCorrection(48000.0, {}, {}));
}

TEST(BandEdges, BandwidthFollowsTheBellQuality) {
    struct Case {
        float q;
        float octaves;
    };
    // acosh(1 + 1/(2q²))/ln 2.
    const Case cases[] = {{std::numbers::sqrt2_v<float>, 1.0f}, {0.7071068f, 1.8999f}, {0.5f, 2.5431f},
                          {4.0f, 0.3597f}};
    // For q = √2 the argument is 1 + 1/4 = 1.25, and acosh(1.25) = ln 2, hence exactly one octave.
    for (const Case& c : cases) EXPECT_NEAR(qBandwidth(c.q), c.octaves, 2e-4f) << c.q;
}

TEST(BandEdges, EdgesSitSymmetricInOctavesAndStayBelowNyquist) {
    const BandEdges e = bandEdges(1000.0f, std::numbers::sqrt2_v<float>, 48000.0f);
    EXPECT_NEAR(e.bandwidthOctaves, 1.0f, 1e-5f);
    // Each edge lies half the bandwidth away, so one octave gives a ratio of 2^0.5 and edges near
    // 707 Hz and 1414 Hz.
    EXPECT_NEAR(e.edgeRatio, std::numbers::sqrt2_v<float>, 1e-5f);
    EXPECT_NEAR(e.lower, 1000.0f / std::numbers::sqrt2_v<float>, 0.01f);
    EXPECT_NEAR(e.upper, 1000.0f * std::numbers::sqrt2_v<float>, 0.01f);

    const BandEdges clipped = bandEdges(20000.0f, 0.5f, 48000.0f);
    // The unclipped edge would be 20000 · 2.414, about 48.3 kHz, so it is held at Nyquist, half
    // the sample rate.
    EXPECT_EQ(clipped.upper, 24000.0f);
    EXPECT_GT(clipped.lower, 0.0f);
    EXPECT_LT(clipped.lower, 20000.0f);
}

} // namespace
} // namespace zrv::ferrin::curves
