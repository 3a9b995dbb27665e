/*
 * Exercises MinimumPhasePlan<float>, which turns n/2 + 1 gains and an n/2-tap window into n/2 + 1
 * complex bins. Known filters are reduced to magnitudes and must come back with the right phase;
 * some results also go through a RealFftPlan of the same size so that they can be judged as taps.
 * Further tests compare the vector maths with the scalar maths bit by bit, and pin down the status
 * for bad input, the effect of a failed prepare or a move, and the absence of allocation. A plan
 * needs a successful prepare before process, and the lane path and scalar maths are switched by
 * free functions outside the plan.
 */
#include "spectral/transforms/minimum_phase_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "spectral/transforms/cpu_features.h"
#include "spectral/transforms/real_fft_plan.h"
#include "tests/spectral/transforms/fft_test_support.h"
#include "tests/support/allocation_counter.h"

namespace zrv::spectral::transforms::v2 {
namespace {

using test::on_each_path;
using cfloat = std::complex<float>;

// Falling half of a periodic Hann window of length n: 1 at 0, tapering toward 0 at n/2.
std::vector<float> falling_hann(std::size_t n) {
    // There are n/2 taps because that is the window length process accepts for size n. For n = 8
    // they are 1, 0.854, 0.5 and 0.146; for n = 2 the single tap is 1.
    std::vector<float> w(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i) {
        // Evaluation runs left to right, so i is part of a double before the division by n.
        // Grouping i / n first would be integer division and give 0 for each tap.
        w[i] = static_cast<float>(0.5 + 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
    }
    return w;
}

// Frequency response of the two-tap filter 1 - a z^-1, minimum phase for |a| < 1.
std::vector<cfloat> two_tap_response(std::size_t n, double a) {
    std::vector<cfloat> h(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        // z runs clockwise from 1 at bin 0 to -1 at bin n/2. With a = 0.5 the response therefore
        // goes from 1 - 0.5 = 0.5 to 1 + 0.5 = 1.5.
        const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * k / n);
        h[k] = cfloat(1.0 - a * z);
    }
    return h;
}

// Uses EXPECT because a fatal ASSERT cannot return from a function that yields a value. The
// inverse refuses nonzero imaginary parts in bins 0 and n/2, so an ok status also shows that the
// edges of the spectrum are real.
std::vector<float> impulse_response(std::size_t n, const std::vector<cfloat>& spectrum) {
    RealFftPlan<float> fft;
    EXPECT_EQ(fft.prepare(n), TransformStatus::ok);
    std::vector<float> h(n);
    EXPECT_EQ(fft.inverse(spectrum, h), TransformStatus::ok);
    return h;
}

TEST(MinimumPhasePlan, UnitMagnitudeGivesAFlatResponse) {
    // Size 2 is the smallest case: two bins and a single window tap.
    for (const std::size_t n : {std::size_t{2}, std::size_t{4}, std::size_t{64}, std::size_t{4096}}) {
        MinimumPhasePlan<float> plan;
        ASSERT_EQ(plan.prepare(n, n), TransformStatus::ok);
        const std::vector<float> ones(n / 2 + 1, 1.0f);
        std::vector<float> window = falling_hann(n);
        window[0] = 0.75f; // the first tap scales the whole flat response
        on_each_path([&](const std::string& path) {
            std::vector<cfloat> out(n / 2 + 1);
            // A failed ASSERT leaves just this lambda, so the remaining path and sizes still run.
            ASSERT_EQ(plan.process(ones, window, out), TransformStatus::ok);
            // The plan adds a floor of 1e-6 to the gains, so a gain of 1 becomes an impulse of
            // height 1.000001 at tap 0, which the window scales to about 0.750001 in each bin.
            const float expected = (1.0f + 1e-6f) * 0.75f;
            for (std::size_t k = 0; k <= n / 2; ++k) {
                EXPECT_NEAR(out[k].real(), expected, 2e-6f) << path << " N=" << n << " bin " << k;
                EXPECT_NEAR(out[k].imag(), 0.0f, 2e-6f) << path << " N=" << n << " bin " << k;
            }
        });
    }
}

// The two-tap filter 1 - 0.5 z^-1 is minimum phase, so its magnitude alone must give back its
// complex response (a maximum-phase or zero-phase result would differ in phase).
TEST(MinimumPhasePlan, RecoversTheMinimumPhaseFilterOfAMagnitude) {
    const std::size_t n = 512;
    const std::vector<cfloat> expected = two_tap_response(n, 0.5);
    std::vector<float> magnitude(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        // Takes off the floor that the plan adds, so that the logarithm sees the filter's true
        // magnitude. The smallest gain is 0.5, at bin 0, so the difference stays positive.
        magnitude[k] = std::abs(expected[k]) - 1e-6f;
    }
    // A flat window leaves the taps alone. falling_hann would shrink tap 1 by about 3.8e-5 of its
    // value, an error of 1.9e-5 that exceeds the 1e-5 tolerance below.
    const std::vector<float> ones(n / 2, 1.0f);
    MinimumPhasePlan<float> plan;
    ASSERT_EQ(plan.prepare(n, n), TransformStatus::ok);
    std::vector<cfloat> out(n / 2 + 1);
    ASSERT_EQ(plan.process(magnitude, ones, out), TransformStatus::ok);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        EXPECT_NEAR(out[k].real(), expected[k].real(), 2e-5f) << "bin " << k;
        EXPECT_NEAR(out[k].imag(), expected[k].imag(), 2e-5f) << "bin " << k;
    }
    const std::vector<float> h = impulse_response(n, out);
    // The maximum-phase filter with the same magnitude has the tap sizes swapped, 0.5 before 1, so
    // the order of these two values proves the phase.
    EXPECT_NEAR(h[0], 1.0f, 1e-5f);
    EXPECT_NEAR(h[1], -0.5f, 1e-5f);
}

// In a circular transform of length n, negative times land in taps n/2 to n - 1. One scan of that
// upper half therefore checks both causality and the length limit set by the window.
TEST(MinimumPhasePlan, ResponseIsCausalAndAtMostHalfTheTransformLong) {
    const std::size_t n = 1024;
    std::vector<float> magnitude(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        // A deep notch and a broad bump: a long, ringing minimum-phase response.
        const double f = static_cast<double>(k) / (n / 2);
        // With f from 0 to 1, sin(3f) is not negative, so the gain is at least 1 - 0.99 = 0.01 and
        // its logarithm is finite. At the notch, f = 0.3, it is about 0.64.
        magnitude[k] = static_cast<float>(1.0 + 0.8 * std::sin(3.0 * f) -
                                          0.99 * std::exp(-std::pow((f - 0.3) / 0.01, 2.0)));
    }
    MinimumPhasePlan<float> plan;
    ASSERT_EQ(plan.prepare(n, n), TransformStatus::ok);
    std::vector<cfloat> out(n / 2 + 1);
    ASSERT_EQ(plan.process(magnitude, falling_hann(n), out), TransformStatus::ok);
    const std::vector<float> h = impulse_response(n, out);
    for (std::size_t i = n / 2; i < n; ++i) {
        ASSERT_NEAR(h[i], 0.0f, 1e-6f) << "tap " << i;
    }
}

TEST(MinimumPhasePlan, EightLaneMathsGiveTheScalarCallsBits) {
    // Gains with runs of equal values (which the scalar path's logarithm reuses), zeros and a wide
    // range, at sizes whose bin count leaves a tail of 1 ... 7 for the scalar loop.
    if (!processor_has_avx2_fma()) GTEST_SKIP() << "no AVX2/FMA";
    // The bin counts are 9, 33 and 2049, so groups of eight leave one bin over at each size.
    for (const std::size_t n : {16u, 64u, 4096u}) {
        std::mt19937 generator(static_cast<unsigned>(n));
        std::uniform_real_distribution<float> gain(0.0f, 4.0f);
        std::vector<float> magnitude(n / 2 + 1);
        // Bins 0 to 2 and 7 to 9 get 1, and bin 11 is the first zero. Bin 0 is 1 although 11
        // divides it, because the first condition wins. Zeros are valid gains since the floor
        // lifts them above 0.
        for (std::size_t k = 0; k < magnitude.size(); ++k)
            magnitude[k] = k % 7 < 3 ? 1.0f : (k % 11 == 0 ? 0.0f : gain(generator));
        const std::vector<float> window = falling_hann(n);
        std::vector<cfloat> vector_result(n / 2 + 1), scalar_result(n / 2 + 1);
        MinimumPhasePlan<float> plan;
        ASSERT_EQ(plan.prepare(n, n), TransformStatus::ok);
        on_each_path([&](const std::string& path) {
            ASSERT_EQ(plan.process(magnitude, window, vector_result), TransformStatus::ok);
            detail::force_scalar_math(true);
            // The status is kept in a local so that scalar maths is switched off before the ASSERT
            // below, whose early return would otherwise leave it on for later tests.
            const TransformStatus scalar = plan.process(magnitude, window, scalar_result);
            detail::force_scalar_math(false);
            ASSERT_EQ(scalar, TransformStatus::ok);
            // memcmp also tells -0 from +0, which a comparison by value would let pass.
            EXPECT_EQ(std::memcmp(vector_result.data(), scalar_result.data(),
                                  vector_result.size() * sizeof(cfloat)),
                      0)
                << n << " " << path;
        });
    }
}

TEST(MinimumPhasePlan, RefusalsLeaveTheOutputUntouched) {
    constexpr std::size_t n = 16;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> good_magnitude(n / 2 + 1, 1.0f);
    const std::vector<float> good_window(n / 2, 1.0f);
    auto magnitude_with = [&](std::size_t k, float v) {
        std::vector<float> m = good_magnitude;
        m[k] = v;
        return m;
    };
    auto window_with = [&](std::size_t k, float v) {
        std::vector<float> w = good_window;
        w[k] = v;
        return w;
    };
    struct Case {
        const char* name;
        std::vector<float> magnitude;
        std::vector<float> window;
        std::size_t output_size;
        TransformStatus expected;
    };
    // Most rows break one rule. The row with both an empty window and a NaN gain fixes the order
    // of checks: the missing window is reported first. The last two rows fail in the logarithm: -1
    // plus the floor is negative, and -1e-6 plus the floor is 0.
    const Case cases[] = {
        {"short magnitudes", std::vector<float>(n / 2, 1.0f), good_window, n / 2 + 1,
         TransformStatus::invalid_argument},
        {"long output", good_magnitude, good_window, n / 2 + 2, TransformStatus::invalid_argument},
        {"empty window", good_magnitude, {}, n / 2 + 1, TransformStatus::missing_window},
        {"short window", good_magnitude, std::vector<float>(n / 2 - 1, 1.0f), n / 2 + 1,
         TransformStatus::invalid_argument},
        {"empty window before bad magnitudes",
         magnitude_with(0, nan),
         {},
         n / 2 + 1,
         TransformStatus::missing_window},
        {"NaN magnitude", magnitude_with(3, nan), good_window, n / 2 + 1, TransformStatus::non_finite_input},
        {"infinite window value", good_magnitude, window_with(7, inf), n / 2 + 1,
         TransformStatus::non_finite_input},
        {"negative magnitude", magnitude_with(n / 2, -1.0f), good_window, n / 2 + 1,
         TransformStatus::non_finite_output},
        {"magnitude cancelling the floor", magnitude_with(2, -1e-6f), good_window, n / 2 + 1,
         TransformStatus::non_finite_output},
    };
    MinimumPhasePlan<float> plan;
    ASSERT_EQ(plan.prepare(n, n), TransformStatus::ok);
    for (const Case& c : cases) {
        // The sentinel must survive even non_finite_output, which is found after computing has
        // begun, so results may not reach the caller before they have been checked.
        std::vector<cfloat> out(c.output_size, cfloat(-3.0f, 3.0f));
        EXPECT_EQ(plan.process(c.magnitude, c.window, out), c.expected) << c.name;
        for (const cfloat v : out) {
            EXPECT_EQ(v, cfloat(-3.0f, 3.0f)) << c.name;
        }
    }
    std::vector<cfloat> out(n / 2 + 1);
    // A negative gain is not refused as such: -1e-7 + 1e-6 = 9e-7 is still positive and has a
    // logarithm.
    EXPECT_EQ(plan.process(magnitude_with(1, -1e-7f), good_window, out), TransformStatus::ok);
    EXPECT_EQ(
        plan.process(std::span<const float>(static_cast<const float*>(nullptr), n / 2 + 1), good_window, out),
        TransformStatus::invalid_argument);
    // A null window of the full length is an invalid argument, whereas the zero-length window in
    // the table is a missing one.
    EXPECT_EQ(
        plan.process(good_magnitude, std::span<const float>(static_cast<const float*>(nullptr), n / 2), out),
        TransformStatus::invalid_argument);
}

TEST(MinimumPhasePlan, FailedPrepareKeepsThePreviousPlan) {
    MinimumPhasePlan<float> plan;
    const std::vector<float> magnitude(33, 1.0f);
    const std::vector<float> window(32, 1.0f);
    std::vector<cfloat> out(33);
    EXPECT_EQ(plan.process(magnitude, window, out), TransformStatus::not_prepared);
    ASSERT_EQ(plan.prepare(64, 64), TransformStatus::ok);
    // Both sizes are powers of two, so the disagreement between them is the reason for refusal.
    // The next call has equal sizes that are not a power of two.
    EXPECT_EQ(plan.prepare(512, 1024), TransformStatus::size_mismatch);
    EXPECT_EQ(plan.prepare(1000, 1000), TransformStatus::invalid_argument);
    EXPECT_EQ(plan.prepare(0, 0), TransformStatus::invalid_argument);
    EXPECT_EQ(plan.size(), 64u);
    // Buffers of 33 bins and 32 taps fit size 64 alone, so success here shows that the refused
    // calls changed neither the size nor the tables.
    EXPECT_EQ(plan.process(magnitude, window, out), TransformStatus::ok);
}

TEST(MinimumPhasePlan, MovedFromPlanIsUnprepared) {
    MinimumPhasePlan<float> source;
    ASSERT_EQ(source.prepare(64, 64), TransformStatus::ok);
    MinimumPhasePlan<float> target(std::move(source));
    const std::vector<float> magnitude(33, 1.0f);
    const std::vector<float> window(32, 1.0f);
    std::vector<cfloat> out(33);
    // Reading a moved-from plan is deliberate: it must report size 0 and refuse work, just like
    // one that was never prepared.
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(source.process(magnitude, window, out), TransformStatus::not_prepared);
    EXPECT_EQ(target.process(magnitude, window, out), TransformStatus::ok);
    MinimumPhasePlan<float> assigned;
    assigned = std::move(target);
    EXPECT_EQ(target.process(magnitude, window, out), TransformStatus::not_prepared);
    EXPECT_EQ(assigned.process(magnitude, window, out), TransformStatus::ok);
}

TEST(MinimumPhasePlan, ProcessDoesNotAllocate) {
    const std::size_t n = 4096;
    MinimumPhasePlan<float> plan;
    ASSERT_EQ(plan.prepare(n, n), TransformStatus::ok);
    std::vector<float> magnitude(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        magnitude[k] = 0.5f + 0.4f * std::cos(0.01f * static_cast<float>(k));
    }
    const std::vector<float> window = falling_hann(n);
    std::vector<cfloat> out(n / 2 + 1);
    // Counting starts after the plan, the window and the output exist. A window built inside the
    // call, as in the causality test, would be counted as an allocation.
    zrv::testing::AllocationScope scope;
    ASSERT_EQ(plan.process(magnitude, window, out), TransformStatus::ok);
    EXPECT_EQ(scope.count(), 0u);
}

} // namespace
} // namespace zrv::spectral::transforms::v2
