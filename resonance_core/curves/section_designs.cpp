/*
 * Computes coefficients for single second-order sections. The peak and shelf designs start from
 * the sine and cosine of the corner and leave a0 unnormalised; the pass sections start from its
 * tangent and scale everything so that a0 is 1. Callers that divide by a0 or skip it must allow
 * for both forms.
 */
#include "resonance_core/curves/section_designs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zrv::ferrin::curves {
namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

// Sine-based designs floor the frequency at 2 Hz so sin w / q never collapses to zero.
double angular(double sampleRate, double frequency) {
    // A request for 0.5 Hz is designed as 2 Hz; there is no upper limit here.
    return std::max(2.0, frequency) * twoPi / sampleRate;
}

double tangent(double sampleRate, double frequency) { return std::tan(std::numbers::pi * frequency / sampleRate); }

} // namespace

RawStage peak(double sampleRate, double frequency, double q, float gain) {
    const double w = angular(sampleRate, frequency);
    const double alpha = std::sin(w) * 0.5 / q;
    // The square root splits the gain between numerator and denominator, so the centre reaches a *
    // a, the full gain. Gain must be above zero because alpha is divided by a.
    const double a = std::sqrt(gain);
    const double cosTerm = -2.0 * std::cos(w);
    return {1.0 + alpha * a, cosTerm, 1.0 - alpha * a, 1.0 + alpha / a, cosTerm, 1.0 - alpha / a};
}

RawStage highShelf(double sampleRate, double frequency, double q, float gain) {
    const double w = angular(sampleRate, frequency);
    const double a = std::sqrt(gain);
    const double beta = std::sqrt(a) * std::sin(w) / q;
    const double c = std::cos(w);
    // The gain is a * a at Nyquist and 1 at DC.
    return {a * ((a + 1.0) + (a - 1.0) * c + beta),
            -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
            a * ((a + 1.0) + (a - 1.0) * c - beta),
            (a + 1.0) - (a - 1.0) * c + beta,
            2.0 * ((a - 1.0) - (a + 1.0) * c),
            (a + 1.0) - (a - 1.0) * c - beta};
}

RawStage lowShelf(double sampleRate, double frequency, double q, float gain) {
    const double w = angular(sampleRate, frequency);
    const double a = std::sqrt(gain);
    const double beta = std::sqrt(a) * std::sin(w) / q;
    const double c = std::cos(w);
    // Mirror of highShelf with the cosine terms' signs swapped: the gain is a * a at DC and 1 at
    // Nyquist.
    return {a * ((a + 1.0) - (a - 1.0) * c + beta),
            2.0 * a * ((a - 1.0) - (a + 1.0) * c),
            a * ((a + 1.0) - (a - 1.0) * c - beta),
            (a + 1.0) + (a - 1.0) * c + beta,
            -2.0 * ((a - 1.0) + (a + 1.0) * c),
            (a + 1.0) + (a - 1.0) * c - beta};
}

RawStage highPassSection(double sampleRate, double frequency, double reciprocalQ) {
    const double k = tangent(sampleRate, frequency);
    const double kk = k * k;
    // Scales the section so a0 is 1. The numerator d, -2d, d sums to zero, which blocks DC, and
    // the gain at Nyquist is 1.
    const double d = 1.0 / (k * reciprocalQ + 1.0 + kk);
    return {d, -2.0 * d, d, 1.0, 2.0 * d * (kk - 1.0), d * (1.0 - k * reciprocalQ + kk)};
}

RawStage lowPassSection(double sampleRate, double frequency, double reciprocalQ) {
    // Works with the cotangent, so the frequency has to be above zero; the 2 Hz floor of the sine
    // designs doesn't apply. The gain is 1 at DC and 0 at Nyquist.
    const double c = 1.0 / tangent(sampleRate, frequency);
    const double cc = c * c;
    const double d = 1.0 / (c * reciprocalQ + 1.0 + cc);
    return {d, 2.0 * d, d, 1.0, 2.0 * d * (1.0 - cc), d * (1.0 - c * reciprocalQ + cc)};
}

RawStage highPass2(double sampleRate, double frequency, double q) {
    return highPassSection(sampleRate, frequency, 1.0 / q);
}

RawStage lowPass2(double sampleRate, double frequency, double q) {
    return lowPassSection(sampleRate, frequency, 1.0 / q);
}

} // namespace zrv::ferrin::curves
