/*
 * Spaces points evenly from 0 Hz, dividing Nyquist by the number of points, so the last one stops
 * short of it: 5 points at 48000 Hz end at 19200 Hz.
 */
#include "resonance_core/curves/frequency_axis.h"

namespace zrv::ferrin::curves {

float virtualRate(float rate, int factor) { return rate * static_cast<float>(factor); }

float frequencyAt(std::size_t index, std::size_t count, double sampleRate) {
    const float nyquist = static_cast<float>(sampleRate * 0.5);
    return nyquist * ((1.0f / static_cast<float>(count)) * static_cast<float>(index));
}

void buildFrequencyAxis(double sampleRate, std::span<float> out) {
    if (out.empty()) return;
    const float nyquist = static_cast<float>(sampleRate * 0.5);
    const float step = 1.0f / static_cast<float>(out.size());
    // Multiplies in the same order as frequencyAt so the two round alike.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (static_cast<float>(i) * step) * nyquist;
}

} // namespace zrv::ferrin::curves
