// Bit-reversal permutation of the real FFT's work arrays. Pure data movement, so it is the same
// on every lane path. Internal to this library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrv::spectral::transforms::detail {

// destination[j] = source[reverse[j]] for j < n; the arrays must not overlap. n is a power of two
// and reverse is the plan's bit-reversal table for n.
void bit_reverse_copy(const float* source, float* destination, std::size_t n,
                      const std::uint32_t* reverse) noexcept;

// data[j] = old data[reverse[j]] for j < n.
void bit_reverse_in_place(float* data, std::size_t n, const std::uint32_t* reverse) noexcept;

} // namespace zrv::spectral::transforms::detail
