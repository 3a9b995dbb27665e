// Magnitudes of generated curves against closed-form expectations.
#include "resonance_core/curves/band_edges.h"
#include "resonance_core/curves/curve.h"
#include "resonance_core/curves/grouped_magnitude.h"
#include "resonance_core/curves/internal_type.h"
#include "resonance_core/curves/section_designs.h"
#include "resonance_core/curves/stage_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace zrv::ferrin::curves {
namespace {

// Generates equaliser curves and compares their magnitudes with values worked out on paper, such
// as a bilinear low-pass formula, octave slopes and corner gains. Most tests describe a curve by
// type and Parameters, then go through magnitudeAt, which designs the stages and evaluates the
// grouped response at a single frequency. The structural tests read count, groupEnd and the stage
// coefficients directly, while the last ones call the section designs and stageResponse without
// building a curve. The tests share no mutable state, so their order does not matter.
constexpr float designRate = 192000.0f; // 4x oversampled 48 kHz, as the assets design them

// Designs a fresh curve on each call and evaluates a one-point grid. The status check is
// non-fatal, so the caller still gets a value after a failure.
float magnitudeAt(InternalType type, const Parameters& p, float hz) {
    const Curve curve = generate(type, p);
    const float f[] = {hz};
    // Seeded with a value no magnitude can take, so an output left unwritten fails the caller's
    // comparison.
    float out[] = {-1.0f};
    const MagnitudeReport report = evaluateGroupedMagnitude(curve, type, f, p.sampleRate, out, {false, p.gainDb});
    EXPECT_EQ(report.status, 0);
    return out[0];
}

// Takes a linear amplitude ratio: 2 gives 6.0206 dB and 0.5 gives -6.0206 dB.
double db(double gain) { return 20.0 * std::log10(gain); }

// |H| of the bilinear 2nd-order low-pass with damping r: 1/sqrt((1-W²)² + (rW)²),
// W = tan(ω/2)/tan(π fc/Fs).
double analyticLowPass(double hz, double cornerHz, double fs, double r) {
    const double w = std::tan(std::numbers::pi * hz / fs) / std::tan(std::numbers::pi * cornerHz / fs);
    // At the corner W = 1, so the first term vanishes and the gain is 1/r. With r = 1/0.707 that
    // is 0.707, or -3.01 dB.
    return 1.0 / std::sqrt((1.0 - w * w) * (1.0 - w * w) + r * r * w * w);
}

TEST(CurveShapes, StageCountsAndSingleGroup) {
    struct Case {
        InternalType type;
        std::uint64_t count;
    };
    const Case cases[] = {
        {InternalType::lowPass6, 2},   {InternalType::lowPass12, 2},  {InternalType::lowPass24, 3},
        {InternalType::lowPass48, 5},  {InternalType::highPass6, 2},  {InternalType::highPass12, 2},
        {InternalType::highPass24, 3}, {InternalType::highPass48, 5}, {InternalType::peak, 1},
        {InternalType::highShelf, 1},  {InternalType::lowShelf, 1},   {InternalType::tilt, 2},
        {InternalType::bandPass, 1},   {InternalType::bandShelf, 4},  {InternalType::highPassQ, 1},
        {InternalType::lowPassQ, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const Curve curve = generate(c.type, {1000.0f, 3.0f, 1.0f, designRate});
        // Fatal on purpose: count indexes the group and padding checks below, which would only
        // produce noise if it were wrong.
        ASSERT_EQ(curve.count, c.count);
        // Only the last used stage closes a group. For count 3 the flag is set at index 2 and
        // clear everywhere else.
        for (std::size_t j = 0; j < maxCurveStages; ++j) EXPECT_EQ(curve.groupEnd[j], j + 1 == c.count) << j;
        // Slots past count must hold the identity section, whose response is 1 at every frequency,
        // rather than stale or zero coefficients.
        for (std::size_t j = c.count; j < maxCurveStages; ++j) {
            const RawStage& s = curve.stages[j];
            EXPECT_TRUE(s.b0 == 1 && s.b1 == 0 && s.b2 == 0 && s.a0 == 1 && s.a1 == 0 && s.a2 == 0) << j;
        }
    }
}

TEST(CurveShapes, BandRejectHasTwoGroupsAndATrailingNotch) {
    const Curve curve = generate(InternalType::bandReject, {1000.0f, 0.0f, 1.0f, designRate});
    ASSERT_EQ(curve.count, 9u);
    // Stages 0 to 3 and 4 to 7 form the two groups. The ninth stage, at index 8, carries no end
    // flag, so code walking the groups must not expect the last used stage to close one.
    for (std::size_t j = 0; j < maxCurveStages; ++j) EXPECT_EQ(curve.groupEnd[j], j == 3 || j == 7) << j;
}

TEST(CurveShapes, ImpossibleTypesThrow) {
    for (const int raw : {17, 18, 127, 255}) {
        SCOPED_TRACE(raw);
        try {
            (void)generate(static_cast<InternalType>(raw), {1000.0f, 0.0f, 1.0f, designRate});
            // FAIL returns from the test body rather than throwing, so the handler below does not
            // swallow it.
            FAIL() << "no exception";
        } catch (const std::invalid_argument& e) {
            // Wrapped in std::string so that the text is compared, not two char pointers.
            EXPECT_EQ(std::string(e.what()), "Unknown internal curve constructor");
        }
    }
}

TEST(CurveShapes, ZeroDecibelBellIsFlat) {
    const Parameters p{1000.0f, 0.0f, 1.0f, 48000.0f};
    // The points run from DC to 10 Hz under the 24 kHz Nyquist limit, where a numerator and
    // denominator that fail to cancel would show up.
    for (const float hz : {0.0f, 20.0f, 500.0f, 1000.0f, 2000.0f, 12000.0f, 23990.0f})
        EXPECT_NEAR(magnitudeAt(InternalType::peak, p, hz), 1.0f, 1e-6f) << hz;
}

TEST(CurveShapes, BellReachesItsGainAtTheCentre) {
    for (const float gainDb : {-12.0f, -3.0f, 6.0f, 12.0f}) {
        const Parameters p{2500.0f, gainDb, 2.0f, designRate};
        EXPECT_NEAR(db(magnitudeAt(InternalType::peak, p, 2500.0f)), gainDb, 1e-3) << gainDb;
        // 40 Hz lies about six octaves below the centre, so the bell must have returned to unity
        // whatever the sign of its gain.
        EXPECT_NEAR(db(magnitudeAt(InternalType::peak, p, 40.0f)), 0.0, 0.05) << gainDb;
    }
}

// At q = 0.707 the resonance bell has gain (0.707 − 0.707)·0.5 + 1 = 1, so the curve's two stages
// reduce to the plain low-pass.
TEST(CurveShapes, LowPass12AtFlatQIsAPlainSecondOrderLowPass) {
    const Parameters p{1000.0f, 0.0f, 0.707f, designRate};
    for (const float hz : {0.0f, 100.0f, 700.0f, 1000.0f, 1500.0f, 4000.0f, 20000.0f, 80000.0f}) {
        const double expected = analyticLowPass(hz, 1000.0, designRate, 1.0 / 0.707);
        // Dividing by the expected value makes the tolerance relative. At 80 kHz the expected gain
        // is only about 2e-5, so an absolute tolerance of 1e-4 would accept even a zero output.
        EXPECT_NEAR(magnitudeAt(InternalType::lowPass12, p, hz) / expected, 1.0, 1e-4) << hz;
    }
    EXPECT_NEAR(db(magnitudeAt(InternalType::lowPass12, p, 1000.0f)), -3.01, 0.01);
}

TEST(CurveShapes, PassResonanceLiftsTheCornerByTheQExcess) {
    // q = 2.707: bell gain (2.707 − 0.707)·0.5 + 1 = 2, +6.02 dB on top of the flat response.
    for (const InternalType type : {InternalType::lowPass6, InternalType::lowPass12, InternalType::lowPass24,
                                    InternalType::lowPass48, InternalType::highPass6, InternalType::highPass12,
                                    InternalType::highPass24, InternalType::highPass48}) {
        SCOPED_TRACE(static_cast<int>(type));
        const float flat = magnitudeAt(type, {1000.0f, 0.0f, 0.707f, designRate}, 1000.0f);
        const float lifted = magnitudeAt(type, {1000.0f, 0.0f, 2.707f, designRate}, 1000.0f);
        // Dividing by the flat response removes each family's own corner level and leaves just the
        // bell gain, so one expectation serves every order.
        EXPECT_NEAR(db(lifted / flat), 6.0206, 1e-3);
        const float dipped = magnitudeAt(type, {1000.0f, 0.0f, 0.207f, designRate}, 1000.0f);
        // The same rule below the flat point cuts instead of lifting: (0.207 − 0.707)·0.5 + 1 =
        // 0.75.
        EXPECT_NEAR(dipped / flat, 0.75f, 1e-5f);
    }
}

TEST(CurveShapes, PassFamiliesPassAndStopWithTheirOrderSlope) {
    struct Case {
        InternalType type;
        bool lowPass;
        double slopeDbPerOctave;
    };
    const Case cases[] = {
        {InternalType::lowPass6, true, 6},    {InternalType::lowPass12, true, 12},
        {InternalType::lowPass24, true, 24},  {InternalType::lowPass48, true, 48},
        {InternalType::highPass6, false, 6},  {InternalType::highPass12, false, 12},
        {InternalType::highPass24, false, 24}, {InternalType::highPass48, false, 48},
    };
    const Parameters p{1000.0f, 0.0f, 0.707f, designRate};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // Both probes sit far inside the pass band, and 60 kHz is still below the 96 kHz Nyquist
        // limit of designRate.
        const float passHz = c.lowPass ? 10.0f : 60000.0f;
        EXPECT_NEAR(magnitudeAt(c.type, p, passHz), 1.0f, 0.01f);
        // An octave deep in the stop band.
        const float nearHz = c.lowPass ? 8000.0f : 125.0f;
        // The near point is three octaves from the corner and the far point four, on the stop side
        // in both cases, so near over far is above 1 and the slope comes out positive.
        const float farHz = c.lowPass ? 16000.0f : 62.5f;
        const double slope = db(magnitudeAt(c.type, p, nearHz) / magnitudeAt(c.type, p, farHz));
        // The tolerance scales with the order because bilinear warping steepens the low-pass side.
        // From 8 to 16 kHz the tangent grows by 2.035 instead of 2, which gives lowPass12 about
        // 12.3 dB rather than 12.
        EXPECT_NEAR(slope, c.slopeDbPerOctave, 0.1 * c.slopeDbPerOctave);
    }
}

TEST(CurveShapes, TiltSwingsAboutTheGainEitherSide) {
    for (const float gainDb : {6.0f, -6.0f}) {
        const Parameters p{1000.0f, gainDb, 0.707f, designRate};
        // Low frequencies move against the sign of the gain and high ones with it, so a 6 dB tilt
        // spans 12 dB in total and pivots at 0 dB on its frequency.
        EXPECT_NEAR(db(magnitudeAt(InternalType::tilt, p, 20.0f)), -gainDb, 0.05) << gainDb;
        EXPECT_NEAR(db(magnitudeAt(InternalType::tilt, p, 40000.0f)), gainDb, 0.05) << gainDb;
        EXPECT_NEAR(db(magnitudeAt(InternalType::tilt, p, 1000.0f)), 0.0, 0.05) << gainDb;
    }
}

TEST(CurveShapes, ShelvesMoveOnlyTheirSide) {
    const Parameters p{1000.0f, 9.0f, 0.707f, designRate};
    // The tolerance is tight at 0 Hz, where the shelf sits on its plateau, and looser at 60 kHz,
    // which is only near the other one.
    EXPECT_NEAR(db(magnitudeAt(InternalType::lowShelf, p, 0.0f)), 9.0, 1e-3);
    EXPECT_NEAR(db(magnitudeAt(InternalType::lowShelf, p, 60000.0f)), 0.0, 0.02);
    EXPECT_NEAR(db(magnitudeAt(InternalType::highShelf, p, 0.0f)), 0.0, 1e-3);
    EXPECT_NEAR(db(magnitudeAt(InternalType::highShelf, p, 60000.0f)), 9.0, 0.02);
    // Half the gain at the shelf frequency.
    EXPECT_NEAR(db(magnitudeAt(InternalType::highShelf, p, 1000.0f)), 4.5, 0.05);
}

TEST(CurveShapes, BandRejectIsSmallAtTheCentreAndNearOneFarAway) {
    const Parameters p{1000.0f, 0.0f, 1.0f, designRate};
    // 1e-3 is 60 dB down. The 1200 Hz check further on asks for more than 6 dB of cut off-centre,
    // which a needle-thin notch alone would not guarantee.
    EXPECT_LT(magnitudeAt(InternalType::bandReject, p, 1000.0f), 1e-3f);
    EXPECT_NEAR(magnitudeAt(InternalType::bandReject, p, 20.0f), 1.0f, 0.01f);
    EXPECT_NEAR(magnitudeAt(InternalType::bandReject, p, 50000.0f), 1.0f, 0.01f);
    EXPECT_LT(magnitudeAt(InternalType::bandReject, p, 1200.0f), 0.5f);
}

TEST(CurveShapes, BandShelfLiftsTheBandBetweenItsEdges) {
    const Parameters p{2000.0f, 8.0f, 0.5f, designRate};
    EXPECT_NEAR(db(magnitudeAt(InternalType::bandShelf, p, 2000.0f)), 8.0, 1.0);
    // About half the lift at each edge.
    const BandEdges edges = bandEdges(p.frequency, p.q, p.sampleRate);
    EXPECT_NEAR(db(magnitudeAt(InternalType::bandShelf, p, edges.lower)), 4.0, 0.5);
    EXPECT_NEAR(db(magnitudeAt(InternalType::bandShelf, p, edges.upper)), 4.0, 0.5);
    EXPECT_NEAR(db(magnitudeAt(InternalType::bandShelf, p, 0.0f)), 0.0, 1e-3);
    EXPECT_NEAR(db(magnitudeAt(InternalType::bandShelf, p, 80000.0f)), 0.0, 0.05);
}

TEST(CurveShapes, BandPassPeaksAtUnityAtTheCentre) {
    const Parameters p{3000.0f, 0.0f, 2.0f, designRate};
    // The peak is normalised to 1 and not to q, although q is 2 here.
    EXPECT_NEAR(magnitudeAt(InternalType::bandPass, p, 3000.0f), 1.0f, 1e-4f);
    EXPECT_NEAR(magnitudeAt(InternalType::bandPass, p, 0.0f), 0.0f, 1e-6f);
    EXPECT_LT(magnitudeAt(InternalType::bandPass, p, 300.0f), 0.1f);
}

TEST(CurveShapes, QPassFiltersTakeTheirDampingFromTheRootOfQ) {
    // The corner gain of these sections is the effective quality √q.
    for (const float q : {0.25f, 1.0f, 4.0f}) {
        const Parameters p{5000.0f, 0.0f, q, designRate};
        // q = 0.25 gives 0.5 and q = 4 gives 2, unlike lowPass2 and highPass2, whose corner gain
        // is q itself.
        EXPECT_NEAR(magnitudeAt(InternalType::lowPassQ, p, 5000.0f), std::sqrt(q), 2e-4f) << q;
        EXPECT_NEAR(magnitudeAt(InternalType::highPassQ, p, 5000.0f), std::sqrt(q), 2e-4f) << q;
        EXPECT_NEAR(magnitudeAt(InternalType::lowPassQ, p, 10.0f), 1.0f, 1e-3f) << q;
        EXPECT_NEAR(magnitudeAt(InternalType::highPassQ, p, 95000.0f), 1.0f, 1e-3f) << q;
    }
}

TEST(CurveShapes, StandaloneDesignsMatchTheirClosedForms) {
    const double fs = 48000.0;
    // 2nd-order pass sections at the corner: |H| = q.
    for (const double q : {0.5, 0.707, 2.0}) {
        // stageResponse takes radians per sample, so 3 kHz at 48 kHz becomes 2π/16, about 0.393.
        const float omega = static_cast<float>(2.0 * std::numbers::pi * 3000.0 / fs);
        EXPECT_NEAR(magnitude(stageResponse(lowPass2(fs, 3000.0, q), omega)), q, 1e-5) << q;
        EXPECT_NEAR(magnitude(stageResponse(highPass2(fs, 3000.0, q), omega)), q, 1e-5) << q;
    }
    // A zero linear gain gives A = 0: a silent shelf, except the high shelf's 0/0 at DC that the
    // grouped evaluation repairs.
    for (const float omega : {0.0f, 0.1f, 3.0f})
        EXPECT_EQ(magnitude(stageResponse(lowShelf(fs, 1000.0, 0.707, 0.0f), omega)), 0.0f) << omega;
    for (const float omega : {0.1f, 3.0f})
        EXPECT_EQ(magnitude(stageResponse(highShelf(fs, 1000.0, 0.707, 0.0f), omega)), 0.0f) << omega;
    // NaN is the expected result of the bare section here, so callers of stageResponse have to
    // handle this point themselves.
    EXPECT_TRUE(std::isnan(stageResponse(highShelf(fs, 1000.0, 0.707, 0.0f), 0.0f).re));
    // The 2 Hz floor of the sine designs keeps a 0 Hz bell well defined.
    const RawStage bell = peak(fs, 0.0, 1.0, 2.0f);
    // A strict comparison, because a sine of exactly zero would leave no bandwidth term on top of
    // 1 in a0.
    EXPECT_TRUE(std::isfinite(bell.a0) && bell.a0 > 1.0);
}

TEST(CurveShapes, StageResponseIsTheTransferFunctionOnTheUnitCircle) {
    // a0 is deliberately not 1, so a response that skips the division by a0 is caught.
    const RawStage s{0.3, -0.2, 0.1, 1.2, 0.4, -0.25};
    for (const float omega : {0.0f, 0.5f, 1.7f, 3.1415927f}) {
        const double w = omega;
        const double nre = s.b0 + s.b1 * std::cos(w) + s.b2 * std::cos(2 * w);
        // The minus signs come from z⁻¹ = cos ω − j·sin ω on the unit circle.
        const double nim = -s.b1 * std::sin(w) - s.b2 * std::sin(2 * w);
        const double dre = s.a0 + s.a1 * std::cos(w) + s.a2 * std::cos(2 * w);
        const double dim = -s.a1 * std::sin(w) - s.a2 * std::sin(2 * w);
        const double den = dre * dre + dim * dim;
        const Complex32 h = stageResponse(s, omega);
        // The quotient is expanded by the conjugate of the denominator, which leaves the real den
        // = |D|² underneath.
        EXPECT_NEAR(h.re, (nre * dre + nim * dim) / den, 1e-6) << omega;
        EXPECT_NEAR(h.im, (nim * dre - nre * dim) / den, 1e-6) << omega;
    }
    EXPECT_EQ(magnitude({3.0f, -4.0f}), 5.0f);
}

TEST(CurveShapes, PublicMenuMapsOntoInternalTypes) {
    const InternalType expected[] = {InternalType::lowShelf, InternalType::peak, InternalType::bandShelf,
                                     InternalType::highShelf, InternalType::bandReject, InternalType::tilt};
    // The loop reads six entries, so a total size of six bytes also fixes each entry at one byte.
    static_assert(sizeof(publicMenuTypes) == 6);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(publicMenuTypes[i], expected[i]) << i;
    // Pins the raw numbers as well as the names, so renumbering the enum fails here even if the
    // table still matches.
    EXPECT_EQ(static_cast<int>(publicMenuTypes[4]), 14);
    EXPECT_EQ(static_cast<int>(publicMenuTypes[5]), 11);
}

} // namespace
} // namespace zrv::ferrin::curves
