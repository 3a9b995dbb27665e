// The in-place radix-2 butterfly passes behind RealFftPlan::execute, one entry point per lane
// width. Both run the same multiplies, adds and subtracts per butterfly in the same order (no
// fused multiply-add), so their results are bit-identical. Internal to this library.
#pragma once

#include <cstddef>

namespace zrv::spectral::transforms::detail {

// re/im: n values in bit-reversed order (n a power of two, n >= 2); twiddle_cos/twiddle_sin: the
// n-1 per-stage twiddles (forward sign). inverse conjugates the twiddles and scales by 1/n. The
// forward transform takes every imaginary input as +0 without reading `im`. Returns true when the
// first `check` results of both arrays are finite; `check` is n/2 or n.
bool butterflies_four_lane(float* re, float* im, const float* twiddle_cos, const float* twiddle_sin,
                           std::size_t n, bool inverse, std::size_t check) noexcept;

// Requires a processor with AVX2. With `real_out` (inverse only, n >= 64) the last pass stores the real
// parts of the results there instead of into re and leaves the imaginary parts unstored (still checked).
bool butterflies_eight_lane(float* re, float* im, const float* twiddle_cos, const float* twiddle_sin,
                            std::size_t n, bool inverse, std::size_t check, float* real_out = nullptr) noexcept;

} // namespace zrv::spectral::transforms::detail
