// What the processor offers the vector paths of the real-time code. Each feature is queried once,
// on first use (callers make that first use in prepare); later reads never allocate or lock.
#pragma once

namespace zrv::spectral::transforms {

bool processor_has_avx2() noexcept;
// AVX2 together with FMA instructions, for the builds of the fused multiply-add loops.
bool processor_has_avx2_fma() noexcept;

} // namespace zrv::spectral::transforms
