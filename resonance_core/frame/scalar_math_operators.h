// Plain scalar implementations of the spectral frame's vector operators: hypotf magnitudes and a
// fused multiply-add accumulate. Allocation-free, never throw; the context is ignored.
#pragma once

#include <complex>
#include <span>

namespace zrv::ferrin::frame {

struct ScalarMathOperators {
    // out[i] = hypotf(re, im); false if the lengths differ.
    static bool magnitude(std::span<const std::complex<float>> in, std::span<float> out,
                          void* context) noexcept;
    // magnitude() for input known to be finite, without looking at it first: the same results.
    static bool finite_magnitude(std::span<const std::complex<float>> in, std::span<float> out) noexcept;

    // out[i] = fmaf(a[i], b[i], out[i]), one rounding; false unless all three lengths agree.
    static bool temporal_accumulate(std::span<const float> a, std::span<const float> b, std::span<float> out,
                                    void* context) noexcept;
};

} // namespace zrv::ferrin::frame
