/*
 * Combines a process-wide override with the processor check; while the override is set, the check
 * is skipped.
 */
#include "spectral/stream/vector_path.h"

#include "spectral/transforms/cpu_features.h"

#include <atomic>

namespace zrv::spectral::stream::detail {
namespace {

// Relaxed order is enough because the flag publishes no other data.
std::atomic<bool> force_baseline{false};

} // namespace

bool fma_path_active() noexcept {
    return !force_baseline.load(std::memory_order_relaxed) && spectral::transforms::processor_has_avx2_fma();
}

void force_baseline_path(bool force) noexcept {
    force_baseline.store(force, std::memory_order_relaxed);
}

} // namespace zrv::spectral::stream::detail
