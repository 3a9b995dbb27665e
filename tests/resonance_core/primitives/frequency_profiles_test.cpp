/*
 * Tests two generators that fill a caller's span with one value per bin, the first bin at 0 Hz and
 * the last at the Nyquist frequency. Expected values come from closed forms at the ends and the
 * middle, and a pass over neighbouring bins checks the direction of each curve. Refused calls must
 * return false and leave the span as it was.
 */
#include "resonance_core/primitives/frequency_profiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zrv::ferrin::primitives {
namespace {

TEST(BaseSelectivity, RisesLogarithmicallyFromHalfToPointEight) {
    std::vector<float> two(2);
    ASSERT_TRUE(generate_base_selectivity_profile(two));
    EXPECT_NEAR(two[0], 0.5f, 1e-6f);
    EXPECT_NEAR(two[1], 0.8f, 1e-6f);

    std::vector<float> bins(2049);
    ASSERT_TRUE(generate_base_selectivity_profile(bins));
    EXPECT_NEAR(bins[0], 0.5f, 1e-6f);
    EXPECT_NEAR(bins[2048], 0.8f, 1e-6f);
    // The curve is 0.8·log10 of a line from 10^0.625 to 10, so the ends give 0.8·0.625 = 0.5 and
    // 0.8·1 = 0.8. Halfway the line is at about 7.11 and the result near 0.681, above the 0.65 of
    // a straight ramp.
    const double lo = std::pow(10.0, 0.625);
    EXPECT_NEAR(bins[1024], 0.8 * std::log10(lo + 0.5 * (10.0 - lo)), 1e-6);
    for (std::size_t i = 1; i < bins.size(); ++i) ASSERT_GT(bins[i], bins[i - 1]) << i;
    EXPECT_GT(bins[1] - bins[0], bins[2048] - bins[2047]); // steepest at the low bins
}

TEST(BaseSelectivity, NeedsTwoValues) {
    std::vector<float> one(1, -1.0f);
    EXPECT_FALSE(generate_base_selectivity_profile(one));
    EXPECT_EQ(one[0], -1.0f);
    EXPECT_FALSE(generate_base_selectivity_profile({}));
}

TEST(SensitivityExponents, FallFromAboutSixPointSevenToOnePointThree) {
    std::vector<float> bins(2049);
    ASSERT_TRUE(generate_sensitivity_frequency_exponents(48000.0, bins));
    EXPECT_NEAR(bins[0], 8.3 - 7.0 / (1.0 + std::exp(1.2)), 1e-5);
    EXPECT_NEAR(bins[0], 6.680f, 1e-3f);
    EXPECT_NEAR(bins[2048], 1.3f, 1e-5f);
    // Equal neighbours are allowed because the logistic saturates: far above 120 Hz its remaining
    // term is too small to change a float near 1.3.
    for (std::size_t i = 1; i < bins.size(); ++i) ASSERT_LE(bins[i], bins[i - 1]) << i;

    // 201 values at 48 kHz put bin 1 on 120 Hz, the midpoint of the logistic.
    std::vector<float> coarse(201);
    // The spacing is 24000 / 200 = 120 Hz. At the midpoint the logistic is one half, so the
    // exponent is 8.3 − 3.5 = 4.8.
    ASSERT_TRUE(generate_sensitivity_frequency_exponents(48000.0, coarse));
    EXPECT_NEAR(coarse[1], 4.8f, 1e-5f);
}

TEST(SensitivityExponents, RefusesBadRatesAndLengths) {
    struct Case {
        double rate;
        std::size_t n;
    };
    const Case cases[] = {
        {48000.0, 1},
        {48000.0, 0},
        {0.0, 8},
        {-48000.0, 8},
        {std::numeric_limits<double>::quiet_NaN(), 8},
        {std::numeric_limits<double>::infinity(), 8},
        {std::numeric_limits<double>::denorm_min(), 8}, // half of it is 0 as a float
        {1e300, 8},                                    // Nyquist overflows the float range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.n);
        std::vector<float> out(c.n, -1.0f);
        EXPECT_FALSE(generate_sensitivity_frequency_exponents(c.rate, out));
        for (const float v : out) EXPECT_EQ(v, -1.0f);
    }
}

} // namespace
} // namespace zrv::ferrin::primitives
