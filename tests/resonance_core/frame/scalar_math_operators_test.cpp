#include "resonance_core/frame/scalar_math_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace zrv::ferrin::frame {
namespace {

TEST(ScalarMathOperators, MagnitudeIsHypotWithoutOverflow) {
    const std::vector<std::complex<float>> in{{3.0f, 4.0f}, {-0.0f, 0.0f}, {3e30f, -4e30f}};
    std::vector<float> out(3, -1.0f);
    ASSERT_TRUE(ScalarMathOperators::magnitude(in, out, nullptr));
    EXPECT_EQ(out[0], 5.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 5e30f);
}

TEST(ScalarMathOperators, AccumulateRoundsOnce) {
    // a*b = 1 + 2^-11 + 2^-24 is not a float; a separate multiply would lose the 2^-24.
    const float a = 1.0f + std::ldexp(1.0f, -12);
    const std::vector<float> va{a, 2.0f}, vb{a, 0.5f};
    std::vector<float> out{-1.0f, 3.0f};
    ASSERT_TRUE(ScalarMathOperators::temporal_accumulate(va, vb, out, nullptr));
    EXPECT_EQ(out[0], std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24));
    EXPECT_EQ(out[1], 4.0f);
}

TEST(ScalarMathOperators, LengthMismatchLeavesOutputAlone) {
    const std::vector<std::complex<float>> in(3);
    std::vector<float> two{7.0f, 7.0f};
    EXPECT_FALSE(ScalarMathOperators::magnitude(in, two, nullptr));
    const std::vector<float> three(3, 1.0f);
    EXPECT_FALSE(ScalarMathOperators::temporal_accumulate(three, three, two, nullptr));
    EXPECT_FALSE(ScalarMathOperators::temporal_accumulate(two, three, two, nullptr));
    EXPECT_FALSE(ScalarMathOperators::temporal_accumulate(three, two, two, nullptr));
    EXPECT_EQ(two, (std::vector<float>{7.0f, 7.0f}));
}

} // namespace
} // namespace zrv::ferrin::frame
