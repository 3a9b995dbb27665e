// Test hook for the FFT butterfly dispatch: lets tests run the 4-lane path on a machine that has
// AVX2 so both paths can be compared bit for bit. Not a user setting; production never calls it.
#pragma once

namespace zrv::spectral::transforms::detail {

// While set, every plan runs the 4-lane butterflies regardless of the processor.
void force_four_lane_path(bool force) noexcept;

// True when execute() would currently take the 8-lane (AVX2) path.
bool eight_lane_path_active() noexcept;

} // namespace zrv::spectral::transforms::detail
