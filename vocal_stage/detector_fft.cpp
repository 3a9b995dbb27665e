#include "vocal_stage/detector_fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace zrv::sonvex::detail {

void fft(std::complex<double>* data, bool inverse) {
    constexpr std::size_t n = kFftSize;

    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }

    // Written out rather than std::complex multiplication so that no special-value handling changes results.
    const double sign = inverse ? 1.0 : -1.0;
    for (std::size_t c = 2; c <= n; c <<= 1) {
        const double angle = sign * 2.0 * std::numbers::pi / static_cast<double>(c);
        const double stepRe = std::cos(angle);
        const double stepIm = std::sin(angle);
        const std::size_t half = c / 2;
        double wRe = 1.0;
        double wIm = 0.0;
        for (std::size_t m = 0; m < half; ++m) {
            for (std::size_t j = m; j < n; j += c) {
                const double xRe = data[j + half].real();
                const double xIm = data[j + half].imag();
                const double tRe = wRe * xRe - wIm * xIm;
                const double tIm = wRe * xIm + wIm * xRe;
                const double aRe = data[j].real();
                const double aIm = data[j].imag();
                data[j] = {aRe + tRe, aIm + tIm};
                data[j + half] = {aRe - tRe, aIm - tIm};
            }
            const double nextRe = wRe * stepRe - wIm * stepIm;
            const double nextIm = wRe * stepIm + wIm * stepRe;
            wRe = nextRe;
            wIm = nextIm;
        }
    }

    if (inverse) {
        const double scale = 1.0 / static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i)
            data[i] *= scale;
    }
}

} // namespace zrv::sonvex::detail
