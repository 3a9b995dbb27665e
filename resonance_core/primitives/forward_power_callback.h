// The forward mapping of the power (logarithmic) control ranges: k3^(x^k0·k1 + k2), with the four
// constants k0 … k3 read from `context` (four floats). Pure, any thread, never throws.
#pragma once

namespace zrv::ferrin::primitives {

// The two middle arguments (range minimum and maximum) are ignored. `out` is written only with a
// finite result; false for a null context or any non-finite input or result.
bool forward_power_callback(void* context, float minimum, float maximum, float x, float& out);

} // namespace zrv::ferrin::primitives
