// Turns a per-bin magnitude curve into the spectrum of a causal minimum-phase filter at most N/2
// taps long (real-cepstrum method, impulse response tapered by a caller-supplied half window).
// prepare() allocates; process() allocates nothing, never throws and writes the output only on ok.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "spectral/transforms/real_fft_plan.h"
#include "spectral/transforms/transform_status.h"

namespace zrv::spectral::transforms::v2 {

using transforms::TransformStatus;

template <typename T> class MinimumPhasePlan {
public:
    MinimumPhasePlan() = default;
    ~MinimumPhasePlan();
    MinimumPhasePlan(MinimumPhasePlan&& other) noexcept;
    MinimumPhasePlan& operator=(MinimumPhasePlan&& other) noexcept;
    MinimumPhasePlan(const MinimumPhasePlan&) = delete;
    MinimumPhasePlan& operator=(const MinimumPhasePlan&) = delete;

    // Only equal sizes are supported (size_mismatch otherwise). The plan is unchanged on failure.
    TransformStatus prepare(std::uint64_t size, std::uint64_t second_size);

    // magnitudes: N/2+1 linear gains (floored by +1e-6); window: N/2 taper values for the impulse
    // response; output: N/2+1 bins of the filter's frequency response.
    TransformStatus process(std::span<const T> magnitudes, std::span<const T> window,
                            std::span<std::complex<T>> output);

    std::uint64_t size() const noexcept { return size_; }

private:
    std::uint64_t size_ = 0;
    RealFftPlan<T> fft_;
    std::vector<T> magnitude_;
    std::vector<T> time_;
    std::vector<std::complex<T>> spectrum_;
};

extern template class MinimumPhasePlan<float>;

} // namespace zrv::spectral::transforms::v2
