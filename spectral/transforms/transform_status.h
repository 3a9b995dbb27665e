// Result of every real-FFT and minimum-phase operation. Processing calls report failures only
// through this code; they never throw.
#pragma once

#include <cstdint>

namespace zrv::spectral::transforms {

enum class TransformStatus : std::uint32_t {
    ok = 0,
    not_prepared = 1,
    invalid_argument = 2,
    size_mismatch = 3,
    missing_window = 4,
    non_finite_input = 5,
    not_hermitian = 6,
    non_finite_output = 7,
};

} // namespace zrv::spectral::transforms
