/*
 * Exercises the path from a normalized position to a display value. A range is either bound from
 * the captured table by id or built by hand, then convert_from_normalized yields the raw value and
 * map_normalized_to_display_raw turns that into what is shown. The second step either rounds to
 * the step and clamps, only clamps, or hands over to a display callback, depending on the range.
 * Faults come back as a status, and the output is written only on success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "resonance_core/primitives/forward_power_callback.h"
#include "resonance_core/primitives/normalized_range.h"
#include "vocal_stage/bound_captured_range.h"
#include "vocal_stage/range_ids.h"

namespace zrv::ferrin::primitives {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// Lies outside the results expected here, so finding it afterwards proves that the output was not
// written.
constexpr float sentinel = -12345.0f;

// Uses EXPECT because ASSERT needs a void function. On failure the test carries on with a default
// range.
NormalizedRange bound(std::uint32_t id) {
    NormalizedRange range;
    EXPECT_TRUE(make_bound_captured_range(id, range)) << std::hex << id;
    return range;
}

// Leaves the callback fields at their defaults; tests that need callbacks set the flag and pointer
// afterwards.
NormalizedRange plain(float minimum, float maximum, float step = 0.0f, float skew = 1.0f, bool symmetric = false) {
    NormalizedRange range;
    range.minimum = minimum;
    range.maximum = maximum;
    range.step = step;
    range.skew = skew;
    range.symmetric = symmetric;
    return range;
}

TEST(BoundCapturedRange, RefusesTheUnbindableEntryAndUnknownIdsWithoutTouchingTheRange) {
    // The first id is in the table but marked unbound; the other two are not found. Both kinds of
    // refusal look the same to the caller.
    for (std::uint32_t id : {0x62797073u, 0x12345678u, 0u}) {
        NormalizedRange range = plain(-7.0f, 7.0f, 0.5f);
        EXPECT_FALSE(make_bound_captured_range(id, range)) << std::hex << id;
        EXPECT_EQ(range.minimum, -7.0f);
        EXPECT_EQ(range.maximum, 7.0f);
        EXPECT_EQ(range.step, 0.5f);
    }
}

TEST(BoundCapturedRange, PlainEntryCopiesTheRecord) {
    const NormalizedRange range = bound(range_ids[13]);
    EXPECT_EQ(range.minimum, 0.0f);
    EXPECT_EQ(range.maximum, 3.0f);
    EXPECT_EQ(range.step, 1.0f);
    EXPECT_EQ(range.skew, 1.0f);
    EXPECT_FALSE(range.symmetric);
    EXPECT_FALSE(range.hasForward);
    // Flag and pointer are checked separately because a set flag with a null pointer is an error
    // status, not a plain range.
    EXPECT_EQ(range.forward, nullptr);
    EXPECT_EQ(range.forwardContext, nullptr);
    EXPECT_FALSE(range.hasDisplay);
    EXPECT_EQ(range.display, nullptr);
    EXPECT_EQ(range.displayContext, nullptr);
}

TEST(BoundCapturedRange, PowerEntryMapsLogarithmicallyAndIsClampedNotQuantized) {
    const NormalizedRange range = bound(0x52976EDD);
    ASSERT_TRUE(range.hasForward);
    EXPECT_EQ(range.forward, &forward_power_callback);
    ASSERT_NE(range.forwardContext, nullptr);

    struct Case {
        float normalized;
        float expected;
    };
    // The curve is 20 * 1000^n: 0.5 gives 20 * 31.623 = 632.456 and 0.25 gives 20 * 5.6234 =
    // 112.468. Positions -1 and 2 land on the ends; unclamped, -1 would give 0.02.
    const Case cases[] = {{0.0f, 20.0f}, {0.5f, 632.456f}, {1.0f, 20000.0f}, {-1.0f, 20.0f}, {2.0f, 20000.0f},
                          {0.25f, 112.468f}};
    for (const Case& c : cases) {
        float value = 0.0f;
        ASSERT_EQ(convert_from_normalized(range, c.normalized, value), RangeStatus::ok);
        EXPECT_NEAR(value, c.expected, c.expected * 2e-5f) << c.normalized;
        float display = 0.0f;
        ASSERT_EQ(map_normalized_to_display_raw(range, c.normalized, display), RangeStatus::ok);
        EXPECT_GE(display, 20.0f);
        EXPECT_LE(display, 20000.0f);
        // Rounding in the power function may carry the raw value slightly past an end, so the
        // display value is clamped again. Exact equality shows that no step rounding happens on
        // this path.
        EXPECT_EQ(display, std::fmin(std::fmax(value, 20.0f), 20000.0f)) << c.normalized;
    }
}

TEST(MapNormalizedToDisplayRaw, StepsRoundHalfUpAndClamp) {
    const NormalizedRange range = bound(range_ids[13]); // 0 ... 3, step 1
    struct Case {
        float normalized;
        float display;
    };
    // The position is clamped, scaled and rounded: 0.5 * 3 = 1.5 goes up to 2, 0.49 * 3 = 1.47
    // goes down to 1, and 0.2 * 3 = 0.6 goes up to 1.
    const Case cases[] = {{0.5f, 2.0f}, {0.49f, 1.0f}, {-3.0f, 0.0f}, {7.0f, 3.0f}, {0.0f, 0.0f}, {1.0f, 3.0f},
                          {0.1f, 0.0f}, {0.2f, 1.0f}};
    for (const Case& c : cases) {
        float display = sentinel;
        EXPECT_EQ(map_normalized_to_display_raw(range, c.normalized, display), RangeStatus::ok);
        EXPECT_EQ(display, c.display) << c.normalized;
    }
}

// The position is raised to 1 / skew before scaling. A symmetric range does this to the distance
// from the centre and keeps the sign: 0.875 becomes 2 * 0.875 - 1 = 0.75, then sqrt(0.75). With
// skew 1 this cancels out, so 0.75 of 0 to 8 is still 6.
TEST(ConvertFromNormalized, SkewShapesPlainAndSymmetricMappings) {
    struct Case {
        NormalizedRange range;
        float normalized;
        float expected;
    };
    const Case cases[] = {
        {plain(-10.0f, 30.0f), 0.25f, 0.0f},
        {plain(0.0f, 100.0f, 0.0f, 2.0f), 0.25f, 50.0f},      // sqrt(0.25)
        {plain(0.0f, 100.0f, 0.0f, 0.5f), 0.5f, 25.0f},       // 0.5^2
        {plain(-1.0f, 1.0f, 0.0f, 2.0f, true), 0.5f, 0.0f},   // centre stays put
        {plain(-1.0f, 1.0f, 0.0f, 2.0f, true), 0.875f, std::sqrt(0.75f)},
        {plain(-1.0f, 1.0f, 0.0f, 2.0f, true), 0.125f, -std::sqrt(0.75f)},
        {plain(0.0f, 8.0f, 0.0f, 1.0f, true), 0.75f, 6.0f},
    };
    for (const Case& c : cases) {
        float value = sentinel;
        ASSERT_EQ(convert_from_normalized(c.range, c.normalized, value), RangeStatus::ok);
        EXPECT_NEAR(value, c.expected, 1e-5f) << c.normalized;
    }
}

bool failingCallback(void*, float, float, float, float&) { return false; }
// Reports success with an unusable value, so the result has to be checked for being finite even
// when the callback returns true.
bool infiniteCallback(void*, float, float, float, float& value) {
    value = inf;
    return true;
}
// Reads its factor through the context, which must outlive the range that points to it.
bool doublingDisplay(void* context, float, float, float value, float, float& display) {
    display = value * *static_cast<float*>(context);
    return true;
}
bool failingDisplay(void*, float, float, float, float, float&) { return false; }

TEST(ConvertFromNormalized, ReportsEachFaultAndLeavesTheOutputAlone) {
    NormalizedRange missingForward = plain(0.0f, 1.0f);
    missingForward.hasForward = true;
    // Copies the range with hasForward already set, so only the pointer differs between the three.
    NormalizedRange failing = missingForward;
    failing.forward = &failingCallback;
    NormalizedRange infinite = missingForward;
    infinite.forward = &infiniteCallback;

    struct Case {
        const char* name;
        NormalizedRange range;
        float normalized;
        RangeStatus status;
    };
    // The order of checks matters when several faults meet: input first, then the range fields,
    // then the callback, then the result. A NaN step is refused even by the conversion that does
    // not round. In the last case both ends are finite, but their distance of 6e38 exceeds the
    // largest float, so the fault shows only in the result.
    const Case cases[] = {
        {"NaN input", plain(0.0f, 1.0f), nan, RangeStatus::nonFiniteInput},
        {"infinite input", plain(0.0f, 1.0f), -inf, RangeStatus::nonFiniteInput},
        {"skew 0", plain(0.0f, 1.0f, 0.0f, 0.0f), 0.5f, RangeStatus::invalidRange},
        {"negative skew", plain(0.0f, 1.0f, 0.0f, -1.0f), 0.5f, RangeStatus::invalidRange},
        {"NaN skew", plain(0.0f, 1.0f, 0.0f, nan), 0.5f, RangeStatus::invalidRange},
        {"infinite skew", plain(0.0f, 1.0f, 0.0f, inf), 0.5f, RangeStatus::invalidRange},
        {"infinite minimum", plain(-inf, 1.0f), 0.5f, RangeStatus::invalidRange},
        {"NaN maximum", plain(0.0f, nan), 0.5f, RangeStatus::invalidRange},
        {"NaN step", plain(0.0f, 1.0f, nan), 0.5f, RangeStatus::invalidRange},
        {"input checked first", plain(0.0f, 1.0f, 0.0f, 0.0f), nan, RangeStatus::nonFiniteInput},
        {"forward missing", missingForward, 0.5f, RangeStatus::missingForward},
        {"forward fails", failing, 0.5f, RangeStatus::callbackFailed},
        {"forward overflows", infinite, 0.5f, RangeStatus::nonFiniteResult},
        {"span overflows", plain(-3e38f, 3e38f), 0.5f, RangeStatus::nonFiniteResult},
    };
    for (const Case& c : cases) {
        float value = sentinel;
        EXPECT_EQ(convert_from_normalized(c.range, c.normalized, value), c.status) << c.name;
        EXPECT_EQ(value, sentinel) << c.name;
        float display = sentinel;
        // The display mapping passes on the status of the conversion, so both functions must agree
        // on each case.
        EXPECT_EQ(map_normalized_to_display_raw(c.range, c.normalized, display), c.status) << c.name;
        EXPECT_EQ(display, sentinel) << c.name;
    }
}

TEST(MapNormalizedToDisplayRaw, UsesTheDisplayCallbackWhenPresent) {
    float factor = 2.0f;
    NormalizedRange range = plain(0.0f, 10.0f, 1.0f);
    range.hasDisplay = true;
    float display = sentinel;
    EXPECT_EQ(map_normalized_to_display_raw(range, 0.5f, display), RangeStatus::missingDisplay);
    EXPECT_EQ(display, sentinel);

    range.display = &failingDisplay;
    EXPECT_EQ(map_normalized_to_display_raw(range, 0.5f, display), RangeStatus::callbackFailed);
    EXPECT_EQ(display, sentinel);

    // The callback's value is taken as it is: neither quantized nor clamped.
    range.display = &doublingDisplay;
    range.displayContext = &factor;
    // Position 0.73 gives 7.3, doubled to 14.6. Rounding to the step before the call would give
    // 14, and clamping after it would give 10.
    EXPECT_EQ(map_normalized_to_display_raw(range, 0.73f, display), RangeStatus::ok);
    EXPECT_FLOAT_EQ(display, 14.6f);
}

// An empty or reversed range is accepted, not reported as invalid. For 5 to 1 the straight line
// would give 5 - 0.7 * 4 = 2.2, yet the minimum wins over both that and the smaller maximum.
TEST(MapNormalizedToDisplayRaw, DegenerateRangeGivesItsMinimum) {
    float display = sentinel;
    EXPECT_EQ(map_normalized_to_display_raw(plain(5.0f, 5.0f), 0.7f, display), RangeStatus::ok);
    EXPECT_EQ(display, 5.0f);
    EXPECT_EQ(map_normalized_to_display_raw(plain(5.0f, 1.0f), 0.7f, display), RangeStatus::ok);
    EXPECT_EQ(display, 5.0f);
}

} // namespace
} // namespace zrv::ferrin::primitives
