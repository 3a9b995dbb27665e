/*
 * Turns a quality into a bell width in octaves, then spreads half that width to each side of the
 * centre as one frequency ratio. At q 1 the width is about 1.388 octaves and the ratio about
 * 1.618, so 1000 Hz gives roughly 618 and 1618 Hz.
 */
#include "resonance_core/curves/band_edges.h"

#include <cmath>
#include <numbers>

namespace zrv::ferrin::curves {

float qBandwidth(float q) {
    const float x = (q + q) * q;
    const float y = (1.0f + x) / x;
    const double yd = y;
    // 2y squared times 0.25 is y squared, so root is sqrt(y² - 1) and the logarithm below is
    // acosh(y).
    const double twoY = 2.0 * yd;
    const double root = std::sqrt(twoY * twoY * 0.25 - 1.0);
    return static_cast<float>(std::log(yd + root) * 100000.0 / std::numbers::ln2 / 100000.0);
}

BandEdges bandEdges(float frequency, float q, float sampleRate) {
    const float bandwidth = qBandwidth(q);
    const float ratio = std::pow(2.0f, 0.5f * bandwidth);
    float upper = frequency * ratio;
    float lower = frequency / ratio;
    if (static_cast<double>(upper) > static_cast<double>(sampleRate) * 0.5) upper = sampleRate / 2.0f;
    if (lower < 0.0f) lower = 0.0f;
    return {bandwidth, ratio, lower, upper};
}

} // namespace zrv::ferrin::curves
