/*
 * Compresses a value toward a cap: an input equal to the cap comes out halved.
 */
#include "resonance_core/curves/harmonic_limit.h"

#include <cmath>

namespace zrv::ferrin::curves {

float harmonicLimit(float value, float cap) { return value * std::fabs(1.0f / (value / cap + 1.0f)); }

float sourceCapScale() { return std::exp(2.0723267f); }

} // namespace zrv::ferrin::curves
