/*
 * Turns a filter type and its parameters into a list of second-order sections plus the marks that
 * tell the evaluator how to combine them. The pass family is built from damping tables and a
 * corner bell, while the other types call a section design or compute coefficients in place. Every
 * design goes through one Builder, which appends sections in order. Group marks refer to section
 * positions, so they must be set after the sections they close. One group means a plain cascade;
 * band reject alone uses two groups and a trailing section.
 */
#include "resonance_core/curves/curve.h"

#include "resonance_core/curves/band_edges.h"
#include "resonance_core/curves/section_designs.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace zrv::ferrin::curves {
namespace {

// Reciprocal qualities of the Butterworth-like cascades, as 1/q of the section qualities
// 0.707; 0.54, 1.31; 0.51, 0.6, 0.9, 2.56.
constexpr double order2Damping[] = {1.4144271570014144};
constexpr double order4Damping[] = {1.8518518518518516, 0.7633587786259541};
constexpr double order8Damping[] = {1.9607843137254901, 1.6666666666666667, 1.1111111111111112, 0.390625};
// The order-4 pair with each damping used twice, so each side of the band reject is the order-4
// response squared.
constexpr double bandRejectDamping[] = {1.8518518518518516, 1.8518518518518516, 0.7633587786259541,
                                        0.7633587786259541};

// Amplitude decibels to a linear ratio: 6 dB gives about 1.995 and -6 dB about 0.501. The result
// is above zero for ordinary gains, which the peak and shelf designs need because they work with
// its square root.
float decibelsToGain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

class Builder {
public:
    // There is no bounds check here. The largest design is band reject with 4 + 4 + 1 = 9
    // sections, which exactly fills the array, so a longer one needs a larger maxCurveStages.
    void add(const RawStage& stage) { curve_.stages[curve_.count++] = stage; }
    void markGroupEnd(std::uint64_t index) { curve_.groupEnd[index] = true; }
    Curve& curve() { return curve_; }

private:
    Curve curve_{};
};

void addPassFamily(Builder& builder, InternalType type, const Parameters& p) {
    const auto index = static_cast<unsigned>(type);
    // Relies on the numbering of InternalType: 0 to 3 are low-pass and 4 to 7 high-pass, with the
    // low two bits selecting the slope. highPass24 is 6, so lowPass is false and order is 2.
    // Renumbering the enum breaks this.
    const bool lowPass = index < 4;
    const unsigned order = index & 3u;
    const double fs = p.sampleRate;
    const double f = p.frequency;
    double resonanceQ = 0.5;
    const auto addSections = [&](const auto& damping) {
        for (const double r : damping)
            builder.add(lowPass ? lowPassSection(fs, f, r) : highPassSection(fs, f, r));
    };
    switch (order) {
    case 0: {
        // One-pole section with its pole at exp(-2πf/fs). The low-pass numerator 1 - pole gives
        // gain 1 at DC, and the high-pass numerator gives 0 at DC and 1 at Nyquist.
        const double pole = std::exp(-2.0 * std::numbers::pi * f / fs);
        if (lowPass) {
            builder.add({1.0 - pole, 0.0, 0.0, 1.0, -pole, 0.0});
        } else {
            const double half = (1.0 + pole) / 2.0;
            builder.add({half, -half, 0.0, 1.0, -pole, 0.0});
        }
        resonanceQ = 0.5;
        break;
    }
    case 1:
        addSections(order2Damping);
        resonanceQ = 1.0;
        break;
    case 2:
        addSections(order4Damping);
        resonanceQ = 2.0;
        break;
    default:
        addSections(order8Damping);
        resonanceQ = 4.0;
        break;
    }
    // q only sets the height of the corner bell: 0.707 is flat, above lifts, below dips.
    const float bellGain = (p.q - 0.707f) * 0.5f + 1.0f;
    // A bell gain of 1 makes the numerator and denominator of peak equal, so q 0.707 leaves the
    // cascade unchanged; q 2.707 doubles the corner. The bell narrows as the slope steepens, from
    // quality 0.5 to 4.
    builder.add(peak(fs, f, resonanceQ, bellGain));
}

void addSecondOrderQ(Builder& builder, bool highPass, const Parameters& p) {
    const float w = p.frequency * 6.2831855f / p.sampleRate;
    const float s = std::sin(w);
    const float c = std::cos(w);
    // The square root of q takes the place of a usual quality: q 4 gives sin(w) / 4, the damping
    // of a quality of 2. Since q is a divisor here, it must be above zero.
    const float alpha = static_cast<float>(static_cast<double>(s) / static_cast<double>(2.0f * std::sqrt(p.q)));
    if (highPass) {
        const float edge = (1.0f + c) / 2.0f;
        builder.add({edge, -(1.0f + c), edge, 1.0f + alpha, -2.0f * c, 1.0f - alpha});
    } else {
        const float edge = (1.0f - c) / 2.0f;
        builder.add({edge, 1.0f - c, edge, 1.0f + alpha, -2.0f * c, 1.0f - alpha});
    }
}

// Bilinear notch with a fixed quality of 6, whatever the node's q. Its numerator is zero at the
// centre frequency, and the response returns to 1 at DC and Nyquist.
RawStage notch(double sampleRate, double frequency) {
    const double c = 1.0 / std::tan(std::numbers::pi * frequency / sampleRate);
    const double cc = c * c;
    const double d = 1.0 / (1.0 + c / 6.0 + cc);
    const double edge = d * (1.0 + cc);
    const double middle = 2.0 * d * (1.0 - cc);
    return {edge, middle, edge, 1.0, middle, d * (1.0 - c / 6.0 + cc)};
}

} // namespace

Curve generate(InternalType type, const Parameters& p) {
    const auto index = static_cast<unsigned>(type);
    // The enum has a byte underneath and can hold values without a name, so the range is checked
    // before any design is chosen.
    if (index > 16) throw std::invalid_argument("Unknown internal curve constructor");

    // Computed for every type, but only the band shelf and band reject designs read the edges.
    const BandEdges edges = bandEdges(p.frequency, p.q, p.sampleRate);
    const double fs = p.sampleRate;
    const double f = p.frequency;
    const double q = p.q;
    const double gainDb = p.gainDb;
    Builder builder;

    if (index <= 7) {
        addPassFamily(builder, type, p);
    } else {
        switch (type) {
        case InternalType::peak:
            builder.add(peak(fs, f, q, decibelsToGain(gainDb)));
            break;
        case InternalType::highShelf:
            builder.add(highShelf(fs, f, q, decibelsToGain(gainDb)));
            break;
        case InternalType::lowShelf:
            builder.add(lowShelf(fs, f, q, decibelsToGain(gainDb)));
            break;
        case InternalType::tilt:
            // The low shelf takes the negated gain, so the response pivots around the corner:
            // gainDb 6 puts the lows at -6 dB and the highs at +6 dB.
            builder.add(lowShelf(fs, f, q, decibelsToGain(-gainDb)));
            builder.add(highShelf(fs, f, q, decibelsToGain(gainDb)));
            break;
        case InternalType::bandPass: {
            const double c = 1.0 / std::tan(std::numbers::pi * f / fs);
            const double cc = c * c;
            const double d = 1.0 / (c / q + 1.0 + cc);
            // The numerator is the damping term c / q of the denominator, which gives gain 1 at
            // the centre and 0 at both DC and Nyquist.
            const double b0 = c * d / q;
            builder.add({b0, 0.0, -(c * d) / q, 1.0, 2.0 * d * (1.0 - cc), d * (1.0 - c / q + cc)});
            break;
        }
        case InternalType::bandShelf: {
            // Two shelves up at the lower edge and two down at the upper edge leave the band
            // between them lifted (or cut) by gainDb.
            constexpr double shelfQ = 0.841;
            // Each shelf carries half the gain because they come in pairs. For 6 dB, two +3 dB
            // shelves lift everything above the lower edge, and two -3 dB shelves bring it back to
            // 0 dB above the upper edge.
            const float up = decibelsToGain(gainDb * 0.5);
            const float down = decibelsToGain(-gainDb * 0.5);
            builder.add(highShelf(fs, edges.lower, shelfQ, up));
            builder.add(highShelf(fs, edges.lower, shelfQ, up));
            builder.add(highShelf(fs, edges.upper, shelfQ, down));
            builder.add(highShelf(fs, edges.upper, shelfQ, down));
            break;
        }
        case InternalType::bandReject:
            // (|high-pass above the band| + |low-pass below it|) × |notch|: two groups, then a
            // trailing section that scales their sum.
            for (const double r : bandRejectDamping) builder.add(highPassSection(fs, edges.upper, r));
            // Sections 0 to 3 are the high-pass and 4 to 7 the low-pass, so the marks depend on
            // bandRejectDamping having four entries.
            builder.markGroupEnd(3);
            for (const double r : bandRejectDamping) builder.add(lowPassSection(fs, edges.lower, r));
            builder.markGroupEnd(7);
            builder.add(notch(fs, f));
            // Returns before the general mark below. Marking section 8 would make the evaluator
            // add the notch magnitude to the sum instead of multiplying the sum by it.
            return builder.curve();
        case InternalType::highPassQ:
            addSecondOrderQ(builder, true, p);
            break;
        case InternalType::lowPassQ:
            addSecondOrderQ(builder, false, p);
            break;
        default:
            break;
        }
    }
    // The types that reach this point form a single group closed by their last section. Each has
    // added at least one section by now, so count - 1 can't wrap around.
    builder.markGroupEnd(builder.curve().count - 1);
    return builder.curve();
}

} // namespace zrv::ferrin::curves
