/*
 * Pins calibratedAngle, which maps values 0 to 1 onto -135 to 135, by table, by symmetry about 0.5
 * and by slope, using a straight-line knee as the reference for a bent one.
 */
#include "editor/skin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zrv::monodial::editor {
namespace {

// The knee is the angle at value 0.7; 135 * (2 * 0.7 - 1) = 54 makes the curve a straight line.
constexpr double arcKnee = 54.0;
constexpr double rotorKnee = 44.7673;

TEST(CalibratedAngle, ArcAndRotorAnglesForKnownValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value, arc, rotor;
    } cases[] = {
        {0.5, 0.0, 0.0},          {0.6, 27.0, 20.8557},    {0.7, 54.0, 44.7673},  {0.75, 67.5, 57.8676},
        {0.85, 94.5, 86.4051},    {0.25, -67.5, -57.8676}, {0.0, -135.0, -135.0}, {1.0, 135.0, 135.0},
        {0.3, -54.0, -44.7673},   {-3.0, -135.0, -135.0},  {7.0, 135.0, 135.0}, // clamped
        {std::nan(""), 0.0, 0.0}, {inf, 0.0, 0.0},         {-inf, 0.0, 0.0},    // count as the centre
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(calibratedAngle(c.value, arcKnee), c.arc, 1e-9) << c.value;
        // Looser tolerance, as the rotor angles are listed to four decimals.
        EXPECT_NEAR(calibratedAngle(c.value, rotorKnee), c.rotor, 5e-5) << c.value;
    }
}

TEST(CalibratedAngle, ArcKneeIsLinearAndTheCurveIsOddAboutTheCentre) {
    for (int i = 0; i <= 1000; ++i) {
        const double v = i / 1000.0;
        EXPECT_NEAR(calibratedAngle(v, arcKnee), 135.0 * (2.0 * v - 1.0), 1e-9) << v;
        EXPECT_NEAR(calibratedAngle(v, rotorKnee), -calibratedAngle(1.0 - v, rotorKnee), 1e-9) << v;
    }
}

TEST(CalibratedAngle, RotorCurveRisesMonotonicallyBelowTheArc) {
    double previous = calibratedAngle(0.5, rotorKnee);
    for (int i = 1; i <= 500; ++i) {
        const double v = 0.5 + i / 1000.0;
        const double a = calibratedAngle(v, rotorKnee);
        EXPECT_GT(a, previous) << v;
        // The slack covers rounding at 1.0, where both curves reach 135.
        EXPECT_LE(a, calibratedAngle(v, arcKnee) + 1e-9) << v;
        previous = a;
    }
    // The end slopes of the shape-preserving cubic: 96.53... at the centre, 173.47... at the end.
    const double h = 1e-7;
    // Slopes are per unit of 2v - 1, so v moves h / 2. Secants are 44.7673 / 0.4 = 111.918 and
    // 90.2327 / 0.6 = 150.388, giving 1.4 * 111.918 - 0.4 * 150.388 = 96.530.
    EXPECT_NEAR((calibratedAngle(0.5 + h / 2, rotorKnee) - calibratedAngle(0.5, rotorKnee)) / h,
                96.53041666666664, 1e-3);
    // Steps backwards because values above 1 clamp to 135.
    EXPECT_NEAR((calibratedAngle(1.0, rotorKnee) - calibratedAngle(1.0 - h / 2, rotorKnee)) / h,
                173.46958333333336, 1e-3);
}

} // namespace
} // namespace zrv::monodial::editor
