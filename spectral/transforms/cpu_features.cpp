/*
 * Two cached processor checks and one switchable query: exact_vector_math_active combines the FMA
 * check with an atomic flag read afresh on each call, so force_scalar_math takes effect at once
 * without touching the cached results.
 */
#include "spectral/transforms/cpu_features.h"

#include <atomic>

namespace zrv::spectral::transforms {

bool processor_has_avx2() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

bool processor_has_avx2_fma() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    return has;
}

namespace {
// Relaxed access is enough because the flag publishes no other data.
std::atomic<bool> scalar_math_forced{false};
} // namespace

bool exact_vector_math_active() noexcept {
    return !scalar_math_forced.load(std::memory_order_relaxed) && processor_has_avx2_fma();
}

void detail::force_scalar_math(bool force) noexcept {
    scalar_math_forced.store(force, std::memory_order_relaxed);
}

} // namespace zrv::spectral::transforms
