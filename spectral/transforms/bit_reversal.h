// Bit-reversal permutation of the real FFT's work arrays. Pure data movement, so it is the same
// on every lane path. Internal to this library.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

namespace zrv::spectral::transforms::detail {

// destination[j] = source[reverse[j]] for j < n; the arrays must not overlap. n is a power of two
// and reverse is the plan's bit-reversal table for n.
void bit_reverse_copy(const float* source, float* destination, std::size_t n,
                      const std::uint32_t* reverse) noexcept;

// The Hermitian extension of bins[0 ... n/2] in bit-reversed order: with m = reverse[j], entry j
// of re/im is bin m for m <= n/2 and the conjugate of bin n-m otherwise.
void hermitian_bit_reverse(const std::complex<float>* bins, float* re, float* im, std::size_t n,
                           const std::uint32_t* reverse) noexcept;

} // namespace zrv::spectral::transforms::detail
