#include "resonance_core/frame/scalar_math_operators.h"

#include <cmath>

namespace zrv::ferrin::frame {

bool ScalarMathOperators::magnitude(std::span<const std::complex<float>> in, std::span<float> out,
                                    void*) noexcept {
    if (in.size() != out.size()) return false;
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = std::hypot(in[i].real(), in[i].imag());
    return true;
}

bool ScalarMathOperators::temporal_accumulate(std::span<const float> a, std::span<const float> b,
                                              std::span<float> out, void*) noexcept {
    if (a.size() != b.size() || a.size() != out.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::fma(a[i], b[i], out[i]);
    return true;
}

} // namespace zrv::ferrin::frame
