/*
 * Checks ScalarMathOperators::magnitude and temporal_accumulate against std::hypot and std::fma,
 * mostly by bit pattern and not within a tolerance. The wide sweeps take their inputs from
 * awkwardFloats and run twice, with detail::force_baseline_path off and then on, so both paths
 * must give the same bits. That switch outlives a call, so it is turned off again before results
 * are compared. Other cases pin down overflow, single rounding and refused lengths.
 */
#include "resonance_core/frame/scalar_math_operators.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

#include "resonance_core/frame/vector_path.h"

namespace zrv::ferrin::frame {
namespace {

TEST(ScalarMathOperators, MagnitudeIsHypotWithoutOverflow) {
    // Squaring 3e30 gives 9e60, far past the float maximum of about 3.4e38, so a plain float
    // sqrt(re*re + im*im) would return infinity here.
    const std::vector<std::complex<float>> in{{3.0f, 4.0f}, {-0.0f, 0.0f}, {3e30f, -4e30f}};
    std::vector<float> out(3, -1.0f);
    ASSERT_TRUE(ScalarMathOperators::magnitude(in, out, nullptr));
    EXPECT_EQ(out[0], 5.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 5e30f);
}

// Bit patterns spread over every exponent, plus the values at the edges of the float range.
std::vector<float> awkwardFloats() {
    std::vector<float> v{0.0f,
                         -0.0f,
                         1.0f,
                         -3.0f,
                         std::numeric_limits<float>::denorm_min(),
                         -std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::min(),
                         std::numeric_limits<float>::max(),
                         -std::numeric_limits<float>::max(),
                         1e-30f,
                         7e25f};
    // The fixed seed and the wrapping 32-bit arithmetic repeat the same sequence on each run, so a
    // failing index can be reproduced.
    std::uint32_t seed = 7u;
    while (v.size() < 20001) {
        seed = seed * 1664525u + 1013904223u;
        const float f = std::bit_cast<float>(seed);
        // Infinities and NaNs are skipped, so the list is finite and ends at exactly 20001 values.
        if (std::isfinite(f)) v.push_back(f);
    }
    return v;
}

TEST(ScalarMathOperators, MagnitudeGivesTheBitsOfHypot) {
    const std::vector<float> parts = awkwardFloats();
    std::vector<std::complex<float>> finite;
    // This makes 20000 pairs. The stride 7919 shares no factor with 20001, so each real part meets
    // a different element: i = 3 takes index 23757 % 20001 = 3756.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        finite.emplace_back(parts[i], parts[(i * 7919) % parts.size()]);
    // A single infinite or NaN part anywhere in the span: hypot's own rules apply to every bin.
    std::vector<std::complex<float>> withInfinity = finite;
    // hypot of an infinity and a NaN is infinity, whereas the NaN beside 2 in withNan must stay
    // NaN.
    withInfinity[5] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    std::vector<std::complex<float>> withNan = finite;
    withNan[6] = {std::numeric_limits<float>::quiet_NaN(), 2.0f};

    for (const bool baseline : {false, true})
        for (const auto* in : {&finite, &withInfinity, &withNan}) {
            // Lengths leaving 0 ... 3 bins after the four-bin loop, so the paired loop and its tail are
            // covered.
            for (const std::size_t length : {in->size(), in->size() - 1, in->size() - 2, in->size() - 3}) {
                std::vector<float> out(length, -1.0f);
                detail::force_baseline_path(baseline);
                const bool done = ScalarMathOperators::magnitude(std::span(in->data(), length), out, nullptr);
                detail::force_baseline_path(false);
                ASSERT_TRUE(done);
                for (std::size_t i = 0; i < length; ++i) {
                    const float expected = std::hypot((*in)[i].real(), (*in)[i].imag());
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(expected))
                        << (*in)[i].real() << ", " << (*in)[i].imag() << ", baseline " << baseline;
                }
            }
        }
}

TEST(ScalarMathOperators, AccumulateIsTheSameOnEveryProcessorPath) {
    const std::vector<float> values = awkwardFloats();
    // 20001 / 3 = 6667, so the three slices use up the whole list, with the hand-picked edge
    // values all in a.
    const std::size_t n = values.size() / 3;
    const std::vector<float> a(values.begin(), values.begin() + n),
        b(values.begin() + n, values.begin() + 2 * n), c(values.begin() + 2 * n, values.begin() + 3 * n);
    for (const bool baseline : {false, true}) {
        detail::force_baseline_path(baseline);
        // The operator adds the product to what out already holds, so out must start as a copy of
        // c.
        std::vector<float> out = c;
        ASSERT_TRUE(ScalarMathOperators::temporal_accumulate(a, b, out, nullptr));
        detail::force_baseline_path(false);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]),
                      std::bit_cast<std::uint32_t>(std::fma(a[i], b[i], c[i])))
                << "baseline " << baseline << ", index " << i;
    }
}

TEST(ScalarMathOperators, AccumulateRoundsOnce) {
    // a*b = 1 + 2^-11 + 2^-24 is not a float; a separate multiply would lose the 2^-24.
    const float a = 1.0f + std::ldexp(1.0f, -12);
    // The second element is an exact case, 2 * 0.5 + 3 = 4, next to the one that depends on
    // rounding.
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
    // Here the output matches the first operand and only the second is longer, so comparing one
    // pair of lengths would not be enough.
    EXPECT_FALSE(ScalarMathOperators::temporal_accumulate(two, three, two, nullptr));
    EXPECT_FALSE(ScalarMathOperators::temporal_accumulate(three, two, two, nullptr));
    EXPECT_EQ(two, (std::vector<float>{7.0f, 7.0f}));
}

} // namespace
} // namespace zrv::ferrin::frame
