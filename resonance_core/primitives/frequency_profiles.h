// Two fixed per-bin curves: the base selectivity profile (0.5 rising to 0.8) and the sensitivity
// frequency exponents (about 6.68 at 0 Hz falling to 1.3). Pure; nothing is written on failure.
#pragma once

#include <span>

namespace zrv::ferrin::primitives {

// Needs 2 … 2^31−1 values.
bool generate_base_selectivity_profile(std::span<float> out);

// Needs 2 … 2^31−1 values and a positive sampleRate; the bins span 0 … Nyquist.
bool generate_sensitivity_frequency_exponents(double sampleRate, std::span<float> out);

} // namespace zrv::ferrin::primitives
