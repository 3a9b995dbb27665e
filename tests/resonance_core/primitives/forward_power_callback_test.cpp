/*
 * Checks that the callback evaluates k[3]^(x^k[0] · k[1] + k[2]) from the four floats behind its
 * context pointer. The first test maps valid inputs; the second passes bad inputs, constants or
 * results and expects false with the output left as it was. Both preload the output with −1, which
 * no case here yields, so a missing or unwanted write shows up.
 */
#include "resonance_core/primitives/forward_power_callback.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace zrv::ferrin::primitives {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(ForwardPowerCallback, MapsThroughTheFourConstants) {
    // Logarithmic 20 … 20000 Hz: e^(t·ln 1000 + ln 20).
    std::array<float, 4> frequency{1.0f, 6.9077549f, 2.99573231f, 2.71828175f};
    std::array<float, 4> tens{1.0f, 1.0f, 0.0f, 10.0f};
    // With k[0] = 2 the input is squared before scaling: 1.5² = 2.25, and 10^2.25 is about
    // 177.828.
    std::array<float, 4> squared{2.0f, 1.0f, 0.0f, 10.0f};
    struct Case {
        std::array<float, 4>* k;
        float x;
        float expected;
    };
    const Case cases[] = {
        {&tens, 2.0f, 100.0f},       {&frequency, 0.0f, 20.0f},   {&frequency, 0.5f, 632.456f},
        {&frequency, 1.0f, 20000.0f}, {&squared, 1.5f, 177.828f}, {&tens, -1.0f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        float out = -1.0f;
        // The range bounds are not used; NaN there must not matter.
        ASSERT_TRUE(forward_power_callback(c.k->data(), nan, nan, c.x, out));
        EXPECT_NEAR(out, c.expected, 2e-6f * c.expected + 1e-6f);
    }
}

TEST(ForwardPowerCallback, FailsWithoutWritingOnBadInputOrResult) {
    struct Case {
        const char* name;
        std::array<float, 4> k;
        float x;
        bool nullContext;
    };
    // The last two rows pass finite values in and fail only on the result: 10^100 exceeds the
    // float range, and (−10)^0.5 has no real value.
    const Case cases[] = {
        {"null context", {1, 1, 0, 10}, 2.0f, true},
        {"NaN input", {1, 1, 0, 10}, nan, false},
        {"infinite input", {1, 1, 0, 10}, inf, false},
        {"NaN power", {nan, 1, 0, 10}, 2.0f, false},
        {"infinite scale", {1, inf, 0, 10}, 2.0f, false},
        {"NaN offset", {1, 1, nan, 10}, 2.0f, false},
        {"infinite base", {1, 1, 0, inf}, 2.0f, false},
        {"result overflows", {1, 100, 0, 10}, 1.0f, false},
        {"result NaN", {1, 1, 0, -10}, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<float, 4> k = c.k;
        float out = -1.0f;
        EXPECT_FALSE(forward_power_callback(c.nullContext ? nullptr : k.data(), 0.0f, 1.0f, c.x, out));
        EXPECT_EQ(out, -1.0f);
    }
}

} // namespace
} // namespace zrv::ferrin::primitives
