/*
 * Pins the conversion from six display controls to the scalars the core works with, at the ends of
 * the scales and at one working setting. The conversion either accepts all six controls and fills
 * the output, or returns false and leaves the output as it was. The expected numbers also fix the
 * shape of each curve, so changing a constant or an exponent shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "resonance_core/primitives/display_controls.h"

namespace zrv::ferrin::primitives {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(TransformDisplayControls, AllZerosGiveTheLowerEnds) {
    CoreControlScalars s;
    ASSERT_TRUE(transform_display_controls({0, 0, 0, 0, 0, 0}, s));
    // Detection also accepts negative values down to -18, so 0 is the middle of its scale and not
    // its lower end.
    EXPECT_NEAR(s.detectionScale, 281.838f, 0.01f); // 10^(49/20)
    EXPECT_EQ(s.detailShape, 0.0f);
    EXPECT_EQ(s.baselineShape, 0.0f);
    EXPECT_NEAR(s.attackMs, 25.0f, 1e-4f);
    EXPECT_NEAR(s.releaseMs, 10.0f, 1e-5f);
    EXPECT_EQ(s.mix, 0.0f);
}

TEST(TransformDisplayControls, UpperEndsAndTheStageSettings) {
    CoreControlScalars s;
    ASSERT_TRUE(transform_display_controls({18, 10, 10, 10, 10, 100}, s));
    // The result is about 3162278, so the allowance of 30 is roughly one part in 100000, in line
    // with single precision.
    EXPECT_NEAR(s.detectionScale, std::pow(10.0f, 130.0f / 20.0f), 30.0f);
    EXPECT_FLOAT_EQ(s.detailShape, 1.0f);
    EXPECT_NEAR(s.attackMs, 60000.0f, 0.1f);
    EXPECT_NEAR(s.releaseMs, 30000.0f, 0.05f);
    EXPECT_FLOAT_EQ(s.mix, 1.0f);

    ASSERT_TRUE(transform_display_controls({9, 6, 6.5f, 1, 3, 0}, s));
    // The detection points fit 49 + 4.5 * d decibels: 0 gives 49, 9 gives 89.5 and 18 gives 130,
    // each then divided by 20 as a power of ten.
    EXPECT_NEAR(s.detectionScale, 29853.8f, 1.0f); // 10^4.475
    EXPECT_FLOAT_EQ(s.detailShape, 0.6f);
    EXPECT_FLOAT_EQ(s.baselineShape, 0.65f);
    // Attack moves geometrically between its ends: 25 * 2400^(1/10) = 54.45.
    EXPECT_NEAR(s.attackMs, 54.45f, 0.01f);
    // Release bends differently. A plain geometric path would give 10 * 3000^(3/10), about 110 ms,
    // so the attack formula can't be reused here.
    EXPECT_NEAR(s.releaseMs, 66.06f, 0.01f);
    EXPECT_EQ(s.mix, 0.0f);
}

TEST(TransformDisplayControls, RefusesAnythingOutOfRangeAndLeavesTheOutputAlone) {
    const DisplayRawControls valid{9, 6, 6.5f, 1, 3, 0};
    struct Case {
        const char* name;
        float DisplayRawControls::*field;
        float value;
        bool accepted;
    };
    // Each case changes one field of an accepted set, so a refusal can only come from that field.
    // Limits are inclusive, and -0 counts as 0 because the two compare equal. NaN is false in each
    // ordered comparison, so a check written as "below minimum or above maximum" would let it
    // through.
    const Case cases[] = {
        {"detection 18.5", &DisplayRawControls::detection, 18.5f, false},
        {"detection -18.5", &DisplayRawControls::detection, -18.5f, false},
        {"detection -18", &DisplayRawControls::detection, -18.0f, true},
        {"detection NaN", &DisplayRawControls::detection, nan, false},
        {"detection inf", &DisplayRawControls::detection, inf, false},
        {"detail -0.1", &DisplayRawControls::detail, -0.1f, false},
        {"detail -0", &DisplayRawControls::detail, -0.0f, true},
        {"detail 10.1", &DisplayRawControls::detail, 10.1f, false},
        {"baseline NaN", &DisplayRawControls::baseline, nan, false},
        {"attack 11", &DisplayRawControls::attack, 11.0f, false},
        {"release 10.5", &DisplayRawControls::release, 10.5f, false},
        {"release -0", &DisplayRawControls::release, -0.0f, true},
        {"mix 100.5", &DisplayRawControls::mixPercent, 100.5f, false},
        {"mix -1", &DisplayRawControls::mixPercent, -1.0f, false},
        {"mix NaN", &DisplayRawControls::mixPercent, nan, false},
    };
    for (const Case& c : cases) {
        DisplayRawControls controls = valid;
        controls.*c.field = c.value;
        // Prefilled with -1, which neither of the fields checked below can get from an accepted
        // input, so a partial write is visible.
        CoreControlScalars s{-1, -1, -1, -1, -1, -1};
        EXPECT_EQ(transform_display_controls(controls, s), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(s.detectionScale, -1.0f) << c.name;
            EXPECT_EQ(s.mix, -1.0f) << c.name;
        }
    }
}

} // namespace
} // namespace zrv::ferrin::primitives
