// Polyphase resampler design of the detector: a Kaiser-windowed (beta 10) sinc that takes any host rate
// to 48 kHz with a delay of `halfLength` input samples. Built during preparation; allocates.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zrv::sonvex {

inline constexpr std::int32_t kAnalysisRate = 48000;
inline constexpr std::int32_t kInterpolatedPhases = 1024;

struct DetectorResampler {
    std::int32_t rate = 0;
    std::int32_t halfLength = 0;
    std::int32_t tapsPerPhase = 0;
    std::int32_t phases = 0; // phase resolution: 48000 / gcd when exact, else 1024
    std::int32_t gcd = 0;
    bool exactPhases = false;
    std::int32_t tableRows = 0; // phases stored in `taps`
    std::vector<double> taps;   // tableRows x tapsPerPhase, row-major

    const double* phase(std::int32_t row) const {
        return taps.data() + static_cast<std::size_t>(row) * tapsPerPhase;
    }
};

// The 96 kHz filter: phase 0 of the general design at 96 kHz without its final zero tap.
extern const std::array<double, 129> native96Taps;

// Designs the resampler for an integer rate in 8000 ... 192000 (the fixed table at 96 kHz).
DetectorResampler designResampler(std::int32_t rate);

// The general Kaiser-sinc design, also at 96 kHz; what `native96Taps` was derived from.
std::vector<double> designPhaseTable(std::int32_t rate, std::int32_t halfLength, std::int32_t phases,
                                     std::int32_t tableRows);

// Modified Bessel function of the first kind, order 0, as the series in y = (x/2)^2.
double besselI0Series(double y);

} // namespace zrv::sonvex
