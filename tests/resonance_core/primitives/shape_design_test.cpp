/*
 * Tests the step that turns two shape controls in 0 to 1 and a mode of 0 or 1 into smoothing
 * widths, an exponent and fixed caps. Accepted controls are compared with closed forms; refused
 * ones must return false and leave the caller's design alone. Each test starts from the same
 * negative sentinel design, whose values no valid design takes.
 */
#include "resonance_core/primitives/shape_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zrv::ferrin::primitives {
namespace {

constexpr ShapeDesign untouched{-1.0f, -2.0f, -3.0f, -4.0f, -5.0f, -6.0f};

// Widths are compared relative to their size. The exponent needs an absolute bound because its
// expected value can be 0, where a relative one would allow no error. Caps and the reference are
// chosen constants and must match exactly.
void expectDesign(const ShapeDesign& d, const ShapeDesign& e) {
    EXPECT_NEAR(d.detailWidth, e.detailWidth, 1e-5 * e.detailWidth);
    EXPECT_NEAR(d.baselineWidth, e.baselineWidth, 1e-5 * e.baselineWidth);
    EXPECT_NEAR(d.widthExponent, e.widthExponent, 1e-6);
    EXPECT_EQ(d.detailCap, e.detailCap);
    EXPECT_EQ(d.baselineCap, e.baselineCap);
    EXPECT_EQ(d.referenceHz, e.referenceHz);
}

TEST(DesignShape, MapsControlsLogarithmicallyOntoWidths) {
    // Shape 0.5 with hi = 800 gives 0.5^0.7 ≈ 0.616 and 15·53.3^0.616 ≈ 173. Mode 1 raises hi to
    // 1200.
    const auto detail = [](double shape, double hi) { return 15.0 * std::pow(hi / 15.0, std::pow(shape, 0.7)); };
    struct Case {
        ShapeControls controls;
        ShapeDesign expected;
    };
    // Negative zero counts as 0 and is accepted. Mode changes the upper detail width and the
    // detail cap, but neither baseline value.
    const Case cases[] = {
        {{0.0f, 0.0f, 0}, {15.0f, 9.0f, 0.99f, 1600.0f, 360.0f, 1000.0f}},
        {{1.0f, 1.0f, 1}, {1200.0f, 180.0f, 0.0f, 2400.0f, 360.0f, 1000.0f}},
        {{1.0f, 1.0f, 0}, {800.0f, 180.0f, 0.0f, 1600.0f, 360.0f, 1000.0f}},
        {{-0.0f, -0.0f, 1}, {15.0f, 9.0f, 0.99f, 2400.0f, 360.0f, 1000.0f}},
        {{0.5f, 0.5f, 0},
         {static_cast<float>(detail(0.5, 800.0)), static_cast<float>(9.0 * std::pow(20.0, 0.25)),
          static_cast<float>(1.0 - 0.01 * std::pow(100.0, std::pow(0.5, 0.7))), 1600.0f, 360.0f, 1000.0f}},
        {{0.6f, 0.65f, 1},
         {static_cast<float>(detail(0.6, 1200.0)), static_cast<float>(9.0 * std::pow(20.0, 0.65 * 0.65)),
          static_cast<float>(1.0 - 0.01 * std::pow(100.0, std::pow(0.6, 0.7))), 2400.0f, 360.0f, 1000.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.controls.detailShape << " " << c.controls.baselineShape << " "
                                        << c.controls.mode);
        ShapeDesign d = untouched;
        ASSERT_TRUE(design_shape(c.controls, d));
        expectDesign(d, c.expected);
    }
}

TEST(DesignShape, RefusesControlsOutsideTheirRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Values just past either end are refused rather than clamped, and so is a mode above 1.
    const ShapeControls cases[] = {
        {1.0001f, 0.0f, 0}, {0.0f, 1.0001f, 0}, {-0.0001f, 0.5f, 0}, {0.5f, -0.0001f, 0}, {nan, 0.5f, 0},
        {0.5f, nan, 0},     {inf, 0.5f, 0},     {0.5f, -inf, 1},     {0.5f, 0.5f, 2},     {0.5f, 0.5f, 0xFFFFFFFFu},
    };
    for (const ShapeControls& c : cases) {
        SCOPED_TRACE(testing::Message() << c.detailShape << " " << c.baselineShape << " " << c.mode);
        ShapeDesign d = untouched;
        EXPECT_FALSE(design_shape(c, d));
        EXPECT_EQ(d.detailWidth, untouched.detailWidth);
        EXPECT_EQ(d.referenceHz, untouched.referenceHz);
    }
}

} // namespace
} // namespace zrv::ferrin::primitives
