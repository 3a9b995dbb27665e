// Chooses between the two builds of the stream's overlap-add loop: AVX2 with FMA instructions
// when the processor has them, else the x86-64 baseline, where std::fma is a library call. Both
// round each fused multiply-add once, so the results are identical; only speed differs. The
// processor is queried once, at the first prepare; reading the choice never allocates or locks.
#pragma once

namespace zrv::spectral::stream::detail {

// True when the AVX2/FMA loop runs.
bool fma_path_active() noexcept;

// Test hook: while set, the baseline loop runs whatever the processor, so tests can compare both
// builds bit for bit. Production never calls it.
void force_baseline_path(bool force) noexcept;

} // namespace zrv::spectral::stream::detail
