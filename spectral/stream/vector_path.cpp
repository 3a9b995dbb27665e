#include "spectral/stream/vector_path.h"

#include <atomic>

namespace zrv::spectral::stream::detail {
namespace {

std::atomic<bool> force_baseline{false};

bool processor_has_fma() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
}

} // namespace

bool fma_path_active() noexcept {
    return !force_baseline.load(std::memory_order_relaxed) && processor_has_fma();
}

void force_baseline_path(bool force) noexcept {
    force_baseline.store(force, std::memory_order_relaxed);
}

} // namespace zrv::spectral::stream::detail
