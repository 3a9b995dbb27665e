// In-place 2048-point complex transform in double precision for the detector's control tick.
// Plain iterative radix-2 with recurrence twiddles; no tables, no allocation. Inverse scales by 1/2048.
#pragma once

#include <complex>
#include <cstddef>

namespace zrv::sonvex::detail {

inline constexpr std::size_t kFftSize = 2048;

void fft(std::complex<double>* data, bool inverse);

} // namespace zrv::sonvex::detail
