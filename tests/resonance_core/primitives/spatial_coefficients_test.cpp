/*
 * Tests the per-bin pair of a recursive smoother that runs across frequency: inputGain = 1 − e and
 * feedback = −e, with e = exp(−2π·z/binScale) and z a soft-capped width. A larger z means less
 * smoothing. The tests fix the DC bin, the reference bin, the trend on both sides of the reference
 * and the zero-width limit, then check that an invalid design is refused before the first write.
 */
#include "resonance_core/primitives/spatial_coefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace zrv::ferrin::primitives {
namespace {

// Both values lie outside the valid ranges, 0 to 1 for the gain and −1 to 0 for the feedback, so
// no computed pair can pass for an untouched one.
constexpr SpatialCoefficient untouched{-5.0f, 5.0f};

// n = 24 bins at 48 kHz puts the reference frequency (1 kHz) exactly on bin 1.
constexpr SpatialDesign referenceOnBinOne{2049.0f, 100.0f, 1000.0f, 48000.0f, 0.5f, 1600.0f};

TEST(SpatialCoefficients, DcIsNeverSmoothed) {
    std::vector<SpatialCoefficient> out(3, untouched);
    ASSERT_TRUE(generate_spatial_coefficients(referenceOnBinOne, std::span(out).first(1)));
    EXPECT_EQ(out[0].inputGain, 1.0f);
    EXPECT_EQ(out[0].feedback, 0.0f);
    // Equality treats −0 and +0 as the same, so the sign is checked separately: feedback is −e
    // with e = 0.
    EXPECT_TRUE(std::signbit(out[0].feedback));
    // The span covers one element of three, so the next one shows that nothing is written past its
    // end.
    EXPECT_EQ(out[1].inputGain, untouched.inputGain);
    EXPECT_TRUE(generate_spatial_coefficients(referenceOnBinOne, {}));
}

TEST(SpatialCoefficients, ReferenceBinIsTheSoftCappedWidth) {
    // At the reference x = 1, so the exponent has no effect: e = exp(−2π·z/binScale),
    // z = width/(width/cap + 1).
    const double z = 100.0 / (100.0 / 1600.0 + 1.0);
    // Here z = 100 / 1.0625 ≈ 94.1, which gives e ≈ 0.749 and an input gain near 0.251.
    const double e = std::exp(-2.0 * std::numbers::pi * z / 2049.0);
    for (const float exponent : {0.0f, 0.5f, 0.99f}) {
        SpatialDesign d = referenceOnBinOne;
        d.exponent = exponent;
        std::vector<SpatialCoefficient> out(24, untouched);
        ASSERT_TRUE(generate_spatial_coefficients(d, out));
        EXPECT_NEAR(out[1].inputGain, 1.0 - e, 1e-6) << exponent;
        EXPECT_NEAR(out[1].feedback, -e, 1e-6) << exponent;
    }
}

TEST(SpatialCoefficients, SmoothingGrowsAboveTheReferenceWithTheExponent) {
    // 2049 bins at 48 kHz: the reference sits near bin 85.
    const SpatialDesign base{2049.0f, 200.0f, 1000.0f, 48000.0f, 0.0f, 1600.0f};
    SpatialDesign tilted = base;
    tilted.exponent = 0.6f;
    std::vector<SpatialCoefficient> flat(2049), rising(2049);
    ASSERT_TRUE(generate_spatial_coefficients(base, flat));
    ASSERT_TRUE(generate_spatial_coefficients(tilted, rising));
    for (std::size_t i = 1; i < 2049; ++i) {
        ASSERT_GE(rising[i].inputGain, 0.0f) << i;
        ASSERT_LE(rising[i].inputGain, 1.0f) << i;
        ASSERT_GE(rising[i].feedback, -1.0f) << i;
        ASSERT_LE(rising[i].feedback, 0.0f) << i;
        // In y[i] = inputGain·x[i] − feedback·y[i−1] this relation gives unit gain for a constant
        // input, so smoothing leaves a flat spectrum at its level.
        ASSERT_NEAR(rising[i].inputGain - rising[i].feedback, 1.0f, 1e-6f) << i;
        if (i <= 85) {
            ASSERT_EQ(rising[i].feedback, flat[i].feedback) << i; // below the reference x is 1/f for both
        } else {
            ASSERT_EQ(flat[i].feedback, flat[86].feedback) << i; // exponent 0: constant above the reference
            // Bin 85 lies near 996 Hz and bin 86 near 1007 Hz, so the first comparison already
            // spans the reference. A feedback closer to −1 keeps more of the previous bin.
            ASSERT_LT(rising[i].feedback, rising[i - 1].feedback) << i;
        }
    }
    // Light smoothing at the lowest bins.
    EXPECT_GT(flat[1].inputGain, 0.9f);
}

TEST(SpatialCoefficients, ZeroWidthHoldsThePreviousBin) {
    std::vector<SpatialCoefficient> out(8);
    ASSERT_TRUE(generate_spatial_coefficients({2049.0f, 0.0f, 1000.0f, 48000.0f, 0.5f, 1600.0f}, out));
    // Width 0 makes z = 0 and e = 1. The loop starts at bin 1 because DC keeps its own unsmoothed
    // pair.
    for (std::size_t i = 1; i < out.size(); ++i) {
        EXPECT_EQ(out[i].inputGain, 0.0f);
        EXPECT_EQ(out[i].feedback, -1.0f);
    }
}

TEST(SpatialCoefficients, RefusesInvalidDesignsBeforeWriting) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Case {
        const char* name;
        SpatialDesign design;
    };
    // Finite fields can still be refused for what is derived from them: 3e38 over half of 1e-3 is
    // far above the float limit of about 3.4e38.
    const Case cases[] = {
        {"sample rate 0", {2049, 100, 1000, 0, 0.5f, 1600}},
        {"half of the sample rate underflows", {2049, 100, 1000, tiny, 0.5f, 1600}},
        {"scale overflows", {2049, 100, 3e38f, 1e-3f, 0.5f, 1600}},
        {"bin scale 0", {0, 100, 1000, 48000, 0.5f, 1600}},
        {"negative width", {2049, -1, 1000, 48000, 0.5f, 1600}},
        {"NaN width", {2049, nan, 1000, 48000, 0.5f, 1600}},
        {"infinite reference", {2049, 100, inf, 48000, 0.5f, 1600}},
        {"negative exponent", {2049, 100, 1000, 48000, -0.1f, 1600}},
        {"cap 0", {2049, 100, 1000, 48000, 0.5f, 0}},
        {"infinite cap", {2049, 100, 1000, 48000, 0.5f, inf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SpatialCoefficient> out(4, untouched);
        EXPECT_FALSE(generate_spatial_coefficients(c.design, out));
        for (const auto& v : out) EXPECT_EQ(v.inputGain, untouched.inputGain);
    }
}

} // namespace
} // namespace zrv::ferrin::primitives
