// Sensitivity composition: channel weights per direction, the plain product, the soft cap.
#include "resonance_core/curves/harmonic_limit.h"
#include "resonance_core/curves/sensitivity.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace zrv::ferrin::curves {
namespace {

// The composed values are clamped at 0 from below, so -7 can only be left over from before the
// call.
constexpr float sentinel = -7.0f;

// A neutral starting point: unity curves, exponents of 1 and weights of 0.5 give a product of 1 in
// both directions, so a test changes only the part it is about.
struct Fixture {
    explicit Fixture(std::size_t n) : exponents(n, 1.0f) {
        for (auto& c : curves) c.assign(n, 1.0f);
    }
    SensitivityInputs inputs(std::uint32_t direction, bool plain = false) const {
        SensitivityInputs in;
        for (std::size_t k = 0; k < sensitivityCurveCount; ++k) in.curves[k] = curves[k];
        in.weights = weights;
        in.exponents = exponents;
        in.plainProduct = plain;
        in.direction = direction;
        return in;
    }
    std::array<std::vector<float>, sensitivityCurveCount> curves;
    // One value for each of the seven curves. If sensitivityCurveCount grew, the missing entries
    // would become 0, not 0.5, and those curves would drop out of direction 1.
    std::array<float, sensitivityCurveCount> weights{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    std::vector<float> exponents;
};

TEST(HarmonicLimit, SaturatesTowardTheCap) {
    const float cap = sourceCapScale();
    EXPECT_NEAR(cap, 7.943283f, 1e-6f);
    EXPECT_NEAR(20.0 * std::log10(cap), 18.0, 1e-5);
    EXPECT_FLOAT_EQ(harmonicLimit(1.0f, cap), 1.0f / (1.0f / cap + 1.0f));
    EXPECT_EQ(harmonicLimit(0.0f, cap), 0.0f);
    // The limit is x / (x / cap + 1), which falls short of the cap by about cap² / x for large x:
    // 63.1 / 1e6 = 6.3e-5 here, inside the tolerance yet still measurably below the cap.
    EXPECT_NEAR(harmonicLimit(1e6f, cap), cap, 1e-4f);
    EXPECT_LT(harmonicLimit(1e6f, cap), cap);
}

TEST(ComposeSensitivity, UnityCurvesGiveTheLimitedUnityRaisedToTheExponent) {
    Fixture f(4);
    f.exponents = {1.0f, 1.3f, 4.8f, 6.68f};
    std::vector<float> out(4, sentinel);
    for (const std::uint32_t direction : {0u, 1u}) {
        ASSERT_EQ(composeSensitivity(f.inputs(direction), out), 0);
        // Exact equality requires composeSensitivity to limit first and raise to the exponent
        // second, in float; the reverse order gives other values for exponents other than 1.
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], std::pow(harmonicLimit(1.0f, sourceCapScale()), f.exponents[i])) << i;
    }
    EXPECT_NEAR(out[0], 0.8882f, 1e-4f);
}

TEST(ComposeSensitivity, WeightsPlaceACurveOnItsChannels) {
    // One curve doubles every bin; its weight decides which direction sees it.
    struct Case {
        float weight;
        float factorDirection0;
        float factorDirection1;
    };
    // The share of a curve is min(1, 2 × (1 - weight)) in direction 0 and min(1, 2 × weight) in
    // direction 1, and the factor is 1 + share × (curve - 1). At weight 0.25 the shares are 1 and
    // 0.5, so a curve of 2 gives 2 and 1.5.
    const Case cases[] = {
        {0.5f, 2.0f, 2.0f}, {0.0f, 2.0f, 1.0f}, {1.0f, 1.0f, 2.0f}, {0.25f, 2.0f, 1.5f}, {0.75f, 1.5f, 2.0f},
    };
    const float cap = sourceCapScale();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        Fixture f(3);
        f.curves[2].assign(3, 2.0f);
        f.weights[2] = c.weight;
        std::vector<float> out(3, sentinel);
        ASSERT_EQ(composeSensitivity(f.inputs(0), out), 0);
        EXPECT_FLOAT_EQ(out[1], harmonicLimit(c.factorDirection0, cap));
        ASSERT_EQ(composeSensitivity(f.inputs(1), out), 0);
        EXPECT_FLOAT_EQ(out[1], harmonicLimit(c.factorDirection1, cap));
    }
}

TEST(ComposeSensitivity, PlainProductIgnoresWeightsAndDirection) {
    Fixture f(2);
    f.curves[0] = {2.0f, 0.5f};
    f.curves[6] = {3.0f, 0.5f};
    f.weights.fill(0.0f);
    std::vector<float> out(2, sentinel);
    // Direction 7 would be refused on the weighted path; here it is accepted, and the products are
    // simply 2 × 3 = 6 and 0.5 × 0.5 = 0.25.
    ASSERT_EQ(composeSensitivity(f.inputs(7, true), out), 0);
    const float cap = sourceCapScale();
    EXPECT_FLOAT_EQ(out[0], harmonicLimit(6.0f, cap));
    EXPECT_FLOAT_EQ(out[1], harmonicLimit(0.25f, cap));
}

TEST(ComposeSensitivity, NegativeProductsClampToZero) {
    Fixture f(1);
    f.curves[3] = {-4.0f};
    std::vector<float> out(1, sentinel);
    ASSERT_EQ(composeSensitivity(f.inputs(0, true), out), 0);
    // The clamp has to precede the power, since a negative base with a fractional exponent would
    // give NaN.
    EXPECT_EQ(out[0], 0.0f);
}

TEST(ComposeSensitivity, RefusedInputsWriteNothing) {
    struct Case {
        const char* name;
        std::size_t curveIndex; // curve given a different length; 7 = the exponents
        std::uint32_t direction;
        bool plain;
        int status;
    };
    const Case cases[] = {
        {"first curve short", 0, 0, false, 1}, {"last curve short", 6, 1, false, 1},
        {"exponents short", 7, 0, false, 1},   {"mismatch on the plain path", 3, 0, true, 1},
        {"direction 2", 99, 2, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(3);
        // An index of 99 matches neither condition, so the direction case keeps all lengths equal
        // and reaches the direction check.
        if (c.curveIndex < sensitivityCurveCount) f.curves[c.curveIndex].resize(2);
        if (c.curveIndex == sensitivityCurveCount) f.exponents.resize(2);
        std::vector<float> out(3, sentinel);
        EXPECT_EQ(composeSensitivity(f.inputs(c.direction, c.plain), out), c.status);
        for (const float v : out) EXPECT_EQ(v, sentinel);
    }
}

} // namespace
} // namespace zrv::ferrin::curves
