// What the processor offers the vector paths of the real-time code. Each feature is queried once,
// on first use (callers make that first use in prepare); later reads never allocate or lock.
#pragma once

namespace zrv::spectral::transforms {

bool processor_has_avx2() noexcept;
// AVX2 together with FMA instructions, for the builds of the fused multiply-add loops.
bool processor_has_avx2_fma() noexcept;

// True when the eight-lane exact maths (spectral/exact_math) run: AVX2 with FMA, unless a test
// or benchmark has forced the scalar library calls.
bool exact_vector_math_active() noexcept;

namespace detail {
// Test and benchmark hook: while set, the exact maths make the scalar library calls, so both can
// be compared. Production never calls it.
void force_scalar_math(bool force) noexcept;
} // namespace detail

} // namespace zrv::spectral::transforms
