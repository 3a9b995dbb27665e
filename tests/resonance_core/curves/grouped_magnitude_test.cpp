// Grouped evaluation: statuses, disabled nodes, how group ends combine sections, the NaN repair.
#include "resonance_core/curves/curve.h"
#include "resonance_core/curves/grouped_magnitude.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace zrv::ferrin::curves {
namespace {

// Magnitudes are never negative, so an output element that still holds -7 was not written.
constexpr float sentinel = -7.0f;

// A section whose response is `gain` at every frequency.
RawStage constantGain(double gain) { return {gain, 0.0, 0.0, 1.0, 0.0, 0.0}; }

// 0/0 at omega = 0 only: numerator and denominator both vanish at z = 1.
constexpr RawStage zeroOverZeroAtDc{1.0, -1.0, 0.0, 1.0, -1.0, 0.0};

// Appends the sections in the order given, using count as the write index; the bool of each pair
// marks that section as the last of its group. The list has to fit the curve's fixed storage; the
// tests here pass at most three sections.
Curve makeCurve(std::initializer_list<std::pair<RawStage, bool>> sections) {
    Curve curve;
    for (const auto& [stage, end] : sections) {
        curve.stages[curve.count] = stage;
        curve.groupEnd[curve.count] = end;
        ++curve.count;
    }
    return curve;
}

TEST(GroupedMagnitude, GroupEndsDecideHowSectionsCombine) {
    struct Case {
        const char* name;
        Curve curve;
        float expected;
    };
    // Sections multiply within a group and each group end adds the product to a sum; sections
    // after the last group end then scale that sum. With gains 2 | 3 | 0.5 and no end on the last,
    // the result is (2 + 3) × 0.5 = 2.5. Without any group end the sum stays 0, so the result is 0
    // whatever the gains are.
    const Case cases[] = {
        {"empty curve", Curve{}, 0.0f},
        {"single group multiplies", makeCurve({{constantGain(2), false}, {constantGain(3), true}}), 6.0f},
        {"two groups add", makeCurve({{constantGain(2), true}, {constantGain(3), true}}), 5.0f},
        {"trailing section scales the sum",
         makeCurve({{constantGain(2), true}, {constantGain(3), true}, {constantGain(0.5), false}}), 2.5f},
        {"two trailing sections",
         makeCurve({{constantGain(2), true}, {constantGain(3), false}, {constantGain(0.5), false}}), 3.0f},
        {"no group end", makeCurve({{constantGain(2), false}, {constantGain(3), false}}), 0.0f},
        {"lone section without group end", makeCurve({{constantGain(2), false}}), 0.0f},
        {"negative gains count by magnitude", makeCurve({{constantGain(-2), true}}), 2.0f},
    };
    const std::vector<float> freqs{0.0f, 100.0f, 9000.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out(freqs.size(), sentinel);
        const MagnitudeReport r = evaluateGroupedMagnitude(c.curve, InternalType::peak, freqs, 48000.0f, out, {});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.written, freqs.size());
        // A result of 0, as in the empty curve, is a valid value and must not be counted as a
        // repair.
        EXPECT_EQ(r.repairedStages, 0);
        for (const float v : out) EXPECT_FLOAT_EQ(v, c.expected);
    }
}

TEST(GroupedMagnitude, RefusedInputsWriteNothing) {
    const Curve peak = generate(InternalType::peak, {1000.0f, 3.0f, 1.0f, 48000.0f});
    Curve tooLong = peak;
    // Only the count is raised, the stages stay those of the peak, so the refusal has to come from
    // the count alone.
    tooLong.count = 10;
    struct Case {
        const char* name;
        const Curve* curve;
        std::size_t frequencies;
        std::size_t outputs;
        bool flat;
        std::int32_t status;
    };
    // The length check comes before the section count check, and both come before the flat
    // shortcut: a flat node with mismatched spans still gives 1, and one with ten sections still
    // gives 2.
    const Case cases[] = {
        {"longer output", &peak, 3, 4, false, 1},
        {"shorter output", &peak, 3, 2, false, 1},
        {"mismatch wins over flat", &peak, 3, 2, true, 1},
        {"ten sections", &tooLong, 3, 3, false, 2},
        {"ten sections, flat", &tooLong, 3, 3, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> freqs(c.frequencies, 1000.0f);
        std::vector<float> out(c.outputs, sentinel);
        const MagnitudeReport r = evaluateGroupedMagnitude(*c.curve, InternalType::peak, freqs, 48000.0f, out,
                                                           {c.flat, 0.0f});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.written, 0u);
        for (const float v : out) EXPECT_EQ(v, sentinel);
    }
}

TEST(GroupedMagnitude, EmptySpansSucceed) {
    const Curve peak = generate(InternalType::peak, {1000.0f, 3.0f, 1.0f, 48000.0f});
    // Two empty spans have equal lengths, so this is no mismatch: status 0 with nothing written.
    const MagnitudeReport r = evaluateGroupedMagnitude(peak, InternalType::peak, {}, 48000.0f, {}, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.written, 0u);
}

TEST(GroupedMagnitude, FlatNodeIsOneEverywhere) {
    // A band reject has its notch at 1000 Hz, one of the frequencies asked for, so an output of
    // exactly 1 there shows that the flat flag bypasses the curve. The 12 dB passed along must
    // have no effect either.
    const Curve curve = generate(InternalType::bandReject, {1000.0f, 0.0f, 1.0f, 48000.0f});
    const std::vector<float> freqs{0.0f, 1000.0f, 20000.0f};
    std::vector<float> out(freqs.size(), sentinel);
    const MagnitudeReport r = evaluateGroupedMagnitude(curve, InternalType::bandReject, freqs, 48000.0f, out,
                                                       {true, 12.0f});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.written, 3u);
    for (const float v : out) EXPECT_EQ(v, 1.0f);
}

TEST(GroupedMagnitude, NaNAtTheFirstFrequencyIsRepairedWithTheDcValue) {
    struct Case {
        InternalType type;
        float gainDb;
        // The value that stands in for the failed section alone, before the other sections
        // multiply it. The factor 0.115129255 is ln(10)/20, so exp(6 × 0.115129255) turns 6 dB
        // into about 1.995, and the negated gain of tilt gives about 0.501.
        float expected;
    };
    // Shelf-like types carry their low-frequency gain; tilt's low shelf has the negated gain.
    const Case cases[] = {
        {InternalType::peak, 6.0f, 1.0f},
        {InternalType::highShelf, 6.0f, 1.0f},
        {InternalType::lowShelf, 6.0f, std::exp(6.0f * 0.115129255f)},
        {InternalType::lowShelf, -12.0f, std::exp(-12.0f * 0.115129255f)},
        {InternalType::tilt, 6.0f, std::exp(-6.0f * 0.115129255f)},
    };
    const Curve curve = makeCurve({{zeroOverZeroAtDc, false}, {constantGain(2), true}});
    // 0 Hz appears twice so that the same failing section is met once at index 0, where it is
    // repaired, and once at index 1, where it is not.
    const std::vector<float> freqs{0.0f, 0.0f, 1000.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        std::vector<float> out(freqs.size(), sentinel);
        const MagnitudeReport r = evaluateGroupedMagnitude(curve, c.type, freqs, 48000.0f, out, {false, c.gainDb});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.written, 3u);
        // The count is of repaired sections, not of NaN outputs, so the second 0 Hz entry adds
        // nothing to it.
        EXPECT_EQ(r.repairedStages, 1);
        EXPECT_FLOAT_EQ(out[0], 2.0f * c.expected);
        // Only the first frequency is repaired; a later NaN is left for the asset checks to catch.
        EXPECT_TRUE(std::isnan(out[1]));
        // Away from DC the numerator and denominator of the first section are equal, so it
        // contributes 1 and only the gain of 2 remains.
        EXPECT_FLOAT_EQ(out[2], 2.0f);
    }
}

TEST(GroupedMagnitude, RepairCountsEverySectionThatFails) {
    // Each failing section is replaced on its own before the product is formed: 1 × 1 × 3 = 3.
    // Replacing the finished product instead would lose the gain of 3.
    const Curve curve = makeCurve({{zeroOverZeroAtDc, false}, {zeroOverZeroAtDc, false}, {constantGain(3), true}});
    std::vector<float> out(1, sentinel);
    const std::vector<float> freqs{0.0f};
    const MagnitudeReport r = evaluateGroupedMagnitude(curve, InternalType::peak, freqs, 48000.0f, out, {});
    EXPECT_EQ(r.repairedStages, 2);
    EXPECT_FLOAT_EQ(out[0], 3.0f);
}

TEST(GroupedMagnitude, DegenerateDesignsAreRepairedAtDc) {
    // A 0 Hz Q high-pass is (1 − z⁻¹)²/(1 − z⁻¹)²: 0/0 at DC. A −1000 dB high shelf has A = 0.
    struct Case {
        InternalType type;
        Parameters p;
    };
    const Case cases[] = {
        {InternalType::highPassQ, {0.0f, 0.0f, 1.0f, 48000.0f}},
        {InternalType::highShelf, {1000.0f, -1000.0f, 0.707f, 48000.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const Curve curve = generate(c.type, c.p);
        const std::vector<float> freqs{0.0f, 12000.0f};
        std::vector<float> out(freqs.size(), sentinel);
        const MagnitudeReport r = evaluateGroupedMagnitude(curve, c.type, freqs, 48000.0f, out, {false, c.p.gainDb});
        EXPECT_EQ(r.repairedStages, 1);
        // Neither type takes its gain at DC, so the replacement is exactly 1 even for the shelf at
        // -1000 dB.
        EXPECT_EQ(out[0], 1.0f);
    }
}

} // namespace
} // namespace zrv::ferrin::curves
