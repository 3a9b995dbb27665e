// Whole-array log1pf, expf, logf, powf and sincosf with the C library's results bit for bit: the
// eight-lane build (eight_lane_math.h) where the processor has AVX2 and FMA, the scalar calls
// elsewhere or while a test forces them. Allocation-free, never throw, any thread. `out` may be
// `in`; the lengths must agree.
#pragma once

#include <span>

namespace zrv::spectral::exact_math {

void log1p(std::span<const float> in, std::span<float> out) noexcept;
void exp(std::span<const float> in, std::span<float> out) noexcept;
void log(std::span<const float> in, std::span<float> out) noexcept;
// x[i] raised to the one exponent y, or to y[i].
void pow(std::span<const float> x, float y, std::span<float> out) noexcept;
void pow(std::span<const float> x, std::span<const float> y, std::span<float> out) noexcept;
void sincos(std::span<const float> in, std::span<float> sine, std::span<float> cosine) noexcept;

} // namespace zrv::spectral::exact_math
