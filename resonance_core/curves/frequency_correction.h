// A fixed per-bin weighting that rises with frequency: a limited power law of the bin frequency
// times the response of an 8 kHz bell at the caller's per-bin omega. Pure, any thread.
#pragma once

#include <cstddef>
#include <span>

namespace zrv::ferrin::curves {

float frequencyCorrectionAt(std::size_t index, std::size_t count, double sampleRate, float omega);

// false (nothing written) when the spans differ in length.
bool buildFrequencyCorrection(double sampleRate, std::span<const float> omegas, std::span<float> out);

} // namespace zrv::ferrin::curves
