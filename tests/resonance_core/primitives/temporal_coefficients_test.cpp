/*
 * Tests a table of attack and release coefficients, one set per bin, for a decay that advances
 * once per frame. Each expected time is scaled by the fourth root of 2 kHz over the bin frequency
 * and passed through a soft limiter; the test turns the coefficient back into milliseconds to
 * compare. Further tests cover the order over bins and modes, the empty table and the refusal of
 * invalid designs before the first write.
 */
#include "resonance_core/primitives/temporal_coefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zrv::ferrin::primitives {
namespace {

constexpr TemporalCoefficients untouched{-1.0f, -2.0f, -3.0f, -4.0f};
// The bin count in the design must equal the length of the output span, so tests with shorter
// tables change it as well.
constexpr TemporalDesign stageDesign{54.45f, 66.06f, 0, 48000.0, 2048, 4, 2049};

// Milliseconds for the coefficient to decay to 10 %, at `framesPerMs` frames per millisecond.
double decayTimeMs(float coef, double framesPerMs) { return std::log(0.1) / (std::log(coef) * framesPerMs); }

TEST(TemporalCoefficients, EachCoefficientFallsToTenPercentOverItsLimitedTime) {
    std::vector<TemporalCoefficients> out(2049, untouched);
    ASSERT_TRUE(generate_temporal_coefficients(stageDesign, out));
    const double framesPerMs = 4.0 * 48000.0 / 2048.0 * 0.001; // 93.75 frames per second
    const double x = 2049.0 * 2000.0 / 24000.0;                  // 2 kHz over the bin frequency, times i+1
    // Bin 170 lies next to 2 kHz, where g is almost 1. The first and last bins give the longest
    // and shortest times, and i + 1 keeps the ratio finite at bin 0.
    for (const std::size_t i : {std::size_t{0}, std::size_t{5}, std::size_t{170}, std::size_t{2048}}) {
        SCOPED_TRACE(i);
        const double g = std::pow(x / (i + 1.0), 0.25);
        const double ta = 54.45 * 0.25 * g;
        const double tr = 66.06 * 0.25 * g;
        // At bin 0, g ≈ 3.61 and ta ≈ 49.2 ms; the limit of 4·54.45 = 217.8 ms brings that down to
        // about 40.1 ms. Release has the tighter limit of 66.06 ms, so its 59.7 ms falls to about
        // 31.4 ms.
        EXPECT_NEAR(decayTimeMs(out[i].attackCoef, framesPerMs), ta / (ta / (4.0 * 54.45) + 1.0), 1e-3 * ta);
        EXPECT_NEAR(decayTimeMs(out[i].releaseCoef, framesPerMs), tr / (tr / 66.06 + 1.0), 1e-3 * tr);
        EXPECT_FLOAT_EQ(out[i].attackRate, 1.0f - out[i].attackCoef);
        EXPECT_FLOAT_EQ(out[i].releaseRate, 1.0f - out[i].releaseCoef);
    }
}

TEST(TemporalCoefficients, LowBinsAndModeOneAreSlower) {
    TemporalDesign slow = stageDesign;
    slow.mode = 1;
    std::vector<TemporalCoefficients> normal(2049), longer(2049);
    ASSERT_TRUE(generate_temporal_coefficients(stageDesign, normal));
    ASSERT_TRUE(generate_temporal_coefficients(slow, longer));
    const double framesPerMs = 0.09375;
    for (std::size_t i = 0; i < normal.size(); ++i) {
        if (i > 0) {
            ASSERT_LE(normal[i].attackCoef, normal[i - 1].attackCoef) << i;
            ASSERT_LE(normal[i].releaseCoef, normal[i - 1].releaseCoef) << i;
        }
        // The limiter t / (t/L + 1) keeps rising with t, so a longer time before limiting still
        // gives a strictly larger coefficient after it.
        ASSERT_GT(longer[i].attackCoef, normal[i].attackCoef) << i;
        ASSERT_GT(longer[i].releaseCoef, normal[i].releaseCoef) << i;
        // The limiter keeps attack below 4× its time and release below its time.
        ASSERT_LT(decayTimeMs(longer[i].attackCoef, framesPerMs), 4.0 * 54.45) << i;
        ASSERT_LT(decayTimeMs(longer[i].releaseCoef, framesPerMs), 66.06) << i;
    }
    // The loop's ≤ would also accept a flat table; this strict comparison of the two ends rules
    // that out.
    EXPECT_GT(normal[0].attackCoef, normal[2048].attackCoef);
}

TEST(TemporalCoefficients, EmptyTableSucceeds) {
    TemporalDesign d = stageDesign;
    // Zero bins with an empty span agree in length, so this is a success with nothing to write,
    // not a mismatch.
    d.bins = 0;
    EXPECT_TRUE(generate_temporal_coefficients(d, {}));
}

TEST(TemporalCoefficients, RefusesInvalidDesignsBeforeWriting) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        TemporalDesign design;
        std::size_t length;
    };
    // Starts from a valid four-bin design and applies one change, so each row has its own reason
    // to fail. The first row changes nothing and differs only in the span length of 5.
    const auto with = [](auto change) {
        TemporalDesign d = stageDesign;
        d.bins = 4;
        change(d);
        return d;
    };
    const Case cases[] = {
        {"length differs from bins", with([](TemporalDesign&) {}), 5},
        {"bins negative", with([](TemporalDesign& d) { d.bins = -1; }), 4},
        {"attack 0", with([](TemporalDesign& d) { d.attackMs = 0; }), 4},
        {"attack NaN", with([nan](TemporalDesign& d) { d.attackMs = nan; }), 4},
        {"attack cap overflows", with([](TemporalDesign& d) { d.attackMs = 3e38f; }), 4},
        {"release negative", with([](TemporalDesign& d) { d.releaseMs = -1; }), 4},
        {"release NaN", with([nan](TemporalDesign& d) { d.releaseMs = nan; }), 4},
        {"mode 2", with([](TemporalDesign& d) { d.mode = 2; }), 4},
        {"sample rate 0", with([](TemporalDesign& d) { d.sampleRate = 0; }), 4},
        {"half of the sample rate underflows",
         with([](TemporalDesign& d) { d.sampleRate = std::numeric_limits<double>::denorm_min(); }), 4},
        {"sample rate infinite",
         with([](TemporalDesign& d) { d.sampleRate = std::numeric_limits<double>::infinity(); }), 4},
        {"window 0", with([](TemporalDesign& d) { d.windowLength = 0; }), 4},
        {"overlap 0", with([](TemporalDesign& d) { d.overlap = 0; }), 4},
        {"frame rate underflows to 0", with([](TemporalDesign& d) { d.sampleRate = 1e-300; }), 4},
        {"release time overflows", with([](TemporalDesign& d) {
             d.releaseMs = 3e38f;
             // The low rate makes g large: 4·2000 / 0.0005 = 1.6e7, whose fourth root is about 63.
             // A quarter of 3e38 times 63 is near 4.7e39, beyond the float range, although 3e38
             // itself fits.
             d.sampleRate = 1e-3;
         }), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TemporalCoefficients> out(c.length, untouched);
        EXPECT_FALSE(generate_temporal_coefficients(c.design, out));
        for (const auto& v : out) EXPECT_EQ(v.attackCoef, untouched.attackCoef);
    }
}

} // namespace
} // namespace zrv::ferrin::primitives
