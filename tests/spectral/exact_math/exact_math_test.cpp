/*
 * Compares the array functions bit for bit with the scalar library calls, on chosen edge values
 * and on random bit patterns. Each test runs twice, once with the scalar path forced and once on
 * the eight-lane path, which is skipped where the processor lacks AVX2 and FMA. The fixture sets
 * the path before each test and restores the default afterwards. The helpers gather mismatches in
 * a Differences value, and a test passes when its count is 0.
 */
#include "spectral/exact_math/exact_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "spectral/transforms/cpu_features.h"
#include "tests/spectral/exact_math/exact_math_test_support.h"

namespace zrv::spectral::exact_math::testing {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Values at the edges of each function's paths: zeros, subnormals, the limits of the unreduced and
// reduced ranges, near overflow and underflow, infinities and NaNs of both signs.
std::vector<float> edgeValues() {
    std::vector<float> v = {0.0f,
                            -0.0f,
                            inf,
                            -inf,
                            nan,
                            -nan,
                            1.0f,
                            -1.0f,
                            2.0f,
                            0.5f,
                            -0.5f,
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            88.0f,
                            88.72f,
                            88.73f,
                            -103.0f,
                            -104.0f,
                            0x1p-12f,
                            0x1p-29f,
                            0x1p-54f,
                            0x1p53f,
                            119.99f,
                            120.0f,
                            0.78539f,
                            -0.78540f,
                            3.14159265f,
                            -1.5707963f,
                            1e30f,
                            std::bit_cast<float>(0x7fa00000u)};
    // Bit patterns around the thresholds, both signs.
    for (const std::uint32_t edge :
         {0x3ed413d7u, 0x3e95f61fu, 0x3f800000u, 0x31000000u, 0x24800000u, 0x5a000000u, 0x42b00000u,
          0x3f490fdbu, 0x39800000u, 0x42f00000u, 0x00800000u, 0x3f330000u, 0x3f3504f3u})
        for (std::int32_t d = -3; d <= 3; ++d)
            for (const std::uint32_t sign : {0u, 0x80000000u})
                v.push_back(std::bit_cast<float>((edge + static_cast<std::uint32_t>(d)) | sign));
    // Thirteen thresholds with seven offsets and two signs add 182 values to the 33 listed first.
    // A negative offset wraps in unsigned arithmetic and so steps down, for example from 1.0 to
    // the float just below it; the OR then sets the sign bit.
    return v;
}

// Draws raw bit patterns rather than real numbers, so all magnitudes occur, and about one value in
// 256 is an infinity or a NaN. The fixed seed repeats the same inputs on each run.
std::vector<float> randomBits(std::size_t n, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<float> v(n);
    for (float& x : v)
        x = std::bit_cast<float>(static_cast<std::uint32_t>(generator()));
    return v;
}

// The vector path where the processor has it, else the scalar calls; both must give the library's bits.
class ExactMath : public ::testing::TestWithParam<bool> {
protected:
    // The parameter is true for the scalar path. That run is never skipped, so each processor
    // tests at least one path.
    void SetUp() override {
        if (!GetParam() && !transforms::processor_has_avx2_fma()) GTEST_SKIP() << "no AVX2/FMA";
        transforms::detail::force_scalar_math(GetParam());
    }
    // The forced path outlasts the fixture object, so it is reset here; otherwise a scalar run
    // would leave later tests on the scalar path.
    void TearDown() override { transforms::detail::force_scalar_math(false); }
};
INSTANTIATE_TEST_SUITE_P(Paths, ExactMath, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Scalar" : "EightLane"; });

TEST_P(ExactMath, EveryFunctionGivesTheLibraryBitsAtEdgesAndRandomInputs) {
    const std::vector<float> edges = edgeValues();
    const std::vector<float> random = randomBits(1 << 18, 7);
    std::vector<float> a, b;
    for (const Function f : {Function::log1p, Function::exp, Function::log, Function::sin, Function::cos}) {
        // A fresh result for each function keeps the first reported mismatch tied to the function
        // that failed, while edge and random inputs share it.
        Differences d;
        compare(f, edges, a, b, d);
        compare(f, random, a, b, d);
        EXPECT_EQ(d.count, 0u) << d.first;
    }
}

TEST_P(ExactMath, PowGivesTheLibraryBitsForUsedExponentsAndRandomPairs) {
    // Edge values come first in the list, which the pairing by index further down relies on.
    std::vector<float> bases = edgeValues();
    const std::vector<float> random = randomBits(1 << 16, 11);
    bases.insert(bases.end(), random.begin(), random.end());
    std::vector<float> out;
    Differences d;
    for (const float y : used_exponents)
        compare_pow(bases, y, out, d);
    // Special exponents and bases meet in the pairs too.
    std::vector<float> x(bases.size()), y(bases.size());
    std::mt19937 generator(3);
    const std::vector<float> edges = edgeValues();
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = bases[i];
        // Every fourth exponent is an edge value. As the bases begin with the edge values, some
        // pairs have an edge on both sides, such as an infinite base with a zero exponent; the
        // remaining exponents are random bit patterns.
        y[i] = i % 4 == 0 ? edges[generator() % edges.size()]
                          : std::bit_cast<float>(static_cast<std::uint32_t>(generator()));
    }
    compare_pow(x, y, out, d);
    EXPECT_EQ(d.count, 0u) << d.first;
}

TEST_P(ExactMath, WorksInPlaceAndOnShortTails) {
    // Lengths that leave 0 ... 7 values to the scalar tail, computed in place.
    for (std::size_t n = 0; n <= 19; ++n) {
        std::vector<float> v(n), expected(n);
        for (std::size_t i = 0; i < n; ++i) {
            v[i] = 0.37f * static_cast<float>(i) + 0.01f;
            // The expected value is taken before the call below, which overwrites its own input.
            expected[i] = std::log1p(v[i]);
        }
        // Source and destination are the same vector, so a group must be read before its results
        // are stored, and the tail must not read values already replaced.
        log1p(v, v);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE(same(v[i], expected[i])) << n << " " << i;
    }
}

} // namespace
} // namespace zrv::spectral::exact_math::testing
