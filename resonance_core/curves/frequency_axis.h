// The core's bin frequency grid (n points from 0 Hz to (n-1)/n of Nyquist) and the oversampled
// design rate of the curves. Pure float arithmetic, any thread.
#pragma once

#include <cstddef>
#include <span>

namespace zrv::ferrin::curves {

// rate × factor, the factor converted to float first.
float virtualRate(float rate, int factor);

float frequencyAt(std::size_t index, std::size_t count, double sampleRate);

// out[i] = frequencyAt(i, out.size(), sampleRate).
void buildFrequencyAxis(double sampleRate, std::span<float> out);

} // namespace zrv::ferrin::curves
