/*
 * Raises one context constant to a shaped power of x, taking its arguments in the order
 * convert_from_normalized passes to a range's forward hook.
 */
#include "resonance_core/primitives/forward_power_callback.h"

#include <cmath>

namespace zrv::ferrin::primitives {

bool forward_power_callback(void* context, float, float, float x, float& out) {
    if (!std::isfinite(x) || context == nullptr) return false;
    const float* k = static_cast<const float*>(context);
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(k[i])) return false;
    // With k = {1, 2, 1, 10}, x = 0.5 gives 10^2 = 100.
    const float r = std::pow(k[3], std::pow(x, k[0]) * k[1] + k[2]);
    if (!std::isfinite(r)) return false;
    out = r;
    return true;
}

} // namespace zrv::ferrin::primitives
