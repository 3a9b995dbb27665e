/*
 * Gives each bin an attack and a release time that grow with the fourth root of 2000 Hz over its
 * frequency, soft-limits both and turns them into per-frame decay factors. The checks all run
 * before the loop, so a refusal comes before the first write.
 */
#include "resonance_core/primitives/temporal_coefficients.h"

#include <algorithm>
#include <cmath>

namespace zrv::ferrin::primitives {
namespace {

bool isPositive(float value) { return std::isfinite(value) && value > 0.0f; }
bool isPositive(double value) { return std::isfinite(value) && value > 0.0; }

// The float 0.1 widened: each coefficient decays to this fraction (−20 dB) over its time.
constexpr double tenPercent = static_cast<double>(0.1f);

// Solves coef^frames = 0.1: at 0.09375 frames per ms, 21.33 ms is 2 frames and gives about 0.316.
// The floor keeps a time that underflowed to 0 from dividing by zero.
double decayPerFrame(float limitedMs, double framesPerMs) {
    return std::pow(tenPercent, 1.0 / (std::fmax(static_cast<double>(limitedMs), 1e-9) * framesPerMs));
}

} // namespace

bool generate_temporal_coefficients(TemporalDesign d, std::span<TemporalCoefficients> out) {
    if (!isPositive(d.attackMs) || !isPositive(d.releaseMs) || d.bins < 0 ||
        out.size() != static_cast<std::size_t>(d.bins) || d.windowLength <= 0 || d.overlap <= 0 ||
        !isPositive(d.sampleRate) || d.mode > 1 || !(d.sampleRate * 0.5 > 0.0))
        return false;
    const float frameRate = static_cast<float>(d.overlap * (d.sampleRate / d.windowLength));
    if (!std::isfinite(frameRate)) return false;
    const double perMs = static_cast<double>(frameRate) * 0.001;
    if (!(perMs > 0.0)) return false;
    const float attackCap = 4.0f * d.attackMs;
    if (!isPositive(attackCap)) return false;

    const std::size_t n = out.size();
    // Must precede the check of x, which is 0 for zero bins and would be refused.
    if (n == 0) return true;
    // x / (i + 1) = 2000 Hz / frequency of bin i + 1.
    const float x = static_cast<float>(d.bins * (2000.0 / (d.sampleRate * 0.5)));
    if (!isPositive(x)) return false;
    const float root = std::pow(x, 0.25f);
    if (!std::isfinite(root)) return false;
    const float m = d.mode == 0 ? 1.0f : 4.0f;
    // g is largest at i = 0, where it equals root, so finite times here mean finite times in the
    // whole loop.
    if (!std::isfinite(d.attackMs * 0.25f * root * m) || !std::isfinite(0.25f * d.releaseMs * root * m))
        return false;

    for (std::size_t i = 0; i < n; ++i) {
        const float g = std::pow(x / (static_cast<float>(i) + 1.0f), 0.25f);
        const float ta = d.attackMs * 0.25f * g * m;
        const float taLimited = ta * std::fabs(1.0f / (ta / attackCap + 1.0f));
        const double attackCoef = decayPerFrame(taLimited, perMs);
        // The release cap is releaseMs itself: at 2000 Hz in mode 1, tr equals releaseMs and is
        // limited to half of it.
        const float tr = g * (0.25f * d.releaseMs) * m;
        const float trLimited = tr * std::fabs(1.0f / (tr / d.releaseMs + 1.0f));
        const double releaseCoef = decayPerFrame(trLimited, perMs);
        // The rates are subtracted in double before narrowing, which keeps them accurate when a
        // coefficient is close to 1.
        out[i] = {static_cast<float>(attackCoef), static_cast<float>(1.0 - attackCoef), static_cast<float>(releaseCoef),
                  static_cast<float>(1.0 - releaseCoef)};
    }
    return true;
}

} // namespace zrv::ferrin::primitives
