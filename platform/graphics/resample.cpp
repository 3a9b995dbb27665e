#include "platform/graphics/resample.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::platform::resample {
namespace {

// Per destination index: the first source index and the weights of the source pixels it overlaps.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // `maxTaps` per destination index
    int maxTaps = 0;
};

Taps boxTaps(int srcSize, int dstSize) {
    Taps t;
    const double ratio = static_cast<double>(srcSize) / dstSize;
    t.maxTaps = static_cast<int>(std::ceil(ratio)) + 2;
    t.first.resize(static_cast<std::size_t>(dstSize));
    t.count.resize(static_cast<std::size_t>(dstSize));
    t.weights.assign(static_cast<std::size_t>(dstSize) * t.maxTaps, 0.0f);
    for (int i = 0; i < dstSize; ++i) {
        const double lo = i * ratio, hi = (i + 1) * ratio;
        const int a = std::max(0, static_cast<int>(std::floor(lo)));
        const int b = std::min(srcSize, static_cast<int>(std::ceil(hi)));
        t.first[static_cast<std::size_t>(i)] = a;
        t.count[static_cast<std::size_t>(i)] = std::min(b - a, t.maxTaps);
        for (int k = 0; k < t.count[static_cast<std::size_t>(i)]; ++k) {
            const double overlap = std::min(hi, a + k + 1.0) - std::max(lo, static_cast<double>(a + k));
            t.weights[static_cast<std::size_t>(i) * t.maxTaps + k] = static_cast<float>(overlap / ratio);
        }
    }
    return t;
}

} // namespace

void boxDownscale(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst,
                  int dstWidth, int dstHeight, int dstStride) {
    const Taps tx = boxTaps(srcWidth, dstWidth), ty = boxTaps(srcHeight, dstHeight);
    // Horizontal pass into floats, one row of destination columns per source row.
    std::vector<float> rows(static_cast<std::size_t>(srcHeight) * dstWidth * 4);
    for (int y = 0; y < srcHeight; ++y) {
        const std::uint8_t* in = src + static_cast<std::ptrdiff_t>(y) * srcStride;
        float* out = rows.data() + static_cast<std::size_t>(y) * dstWidth * 4;
        for (int x = 0; x < dstWidth; ++x) {
            float acc[4] = {0, 0, 0, 0};
            const int first = tx.first[static_cast<std::size_t>(x)];
            const float* w = tx.weights.data() + static_cast<std::size_t>(x) * tx.maxTaps;
            for (int k = 0; k < tx.count[static_cast<std::size_t>(x)]; ++k) {
                const std::uint8_t* p = in + (first + k) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += w[k] * p[c];
            }
            std::memcpy(out + x * 4, acc, sizeof acc);
        }
    }
    for (int y = 0; y < dstHeight; ++y) {
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
        const int first = ty.first[static_cast<std::size_t>(y)];
        const float* w = ty.weights.data() + static_cast<std::size_t>(y) * ty.maxTaps;
        for (int x = 0; x < dstWidth; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < ty.count[static_cast<std::size_t>(y)]; ++k) {
                const float* p = rows.data() + (static_cast<std::size_t>(first + k) * dstWidth + x) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += w[k] * p[c];
            }
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = static_cast<std::uint8_t>(std::clamp(acc[c] + 0.5f, 0.0f, 255.0f));
            // Premultiplied colour never exceeds alpha, also after rounding.
            for (int c = 0; c < 3; ++c)
                out[x * 4 + c] = std::min(out[x * 4 + c], out[x * 4 + 3]);
        }
    }
}

namespace {

// Horizontal weights (128 - w for the left pixel's four channels, w for the right one's) and vertical
// weight pairs (128 - w, w), for every 7-bit fraction.
struct BilinearWeights {
    alignas(16) std::int16_t horizontal[128][8];
    alignas(16) std::int16_t vertical[128][8];
    BilinearWeights() {
        for (int w = 0; w < 128; ++w)
            for (int k = 0; k < 4; ++k) {
                horizontal[w][k] = static_cast<std::int16_t>(128 - w);
                horizontal[w][k + 4] = static_cast<std::int16_t>(w);
                vertical[w][2 * k] = static_cast<std::int16_t>(128 - w);
                vertical[w][2 * k + 1] = static_cast<std::int16_t>(w);
            }
    }
};

const BilinearWeights& bilinearWeights() {
    static const BilinearWeights weights;
    return weights;
}

inline std::uint32_t blend(const std::uint8_t* r0, const std::uint8_t* r1, int x0, int x1, int wx, int wy,
                           const BilinearWeights& weights) {
    std::uint32_t p00, p01, p10, p11;
    std::memcpy(&p00, r0 + x0 * 4, 4);
    std::memcpy(&p01, r0 + x1 * 4, 4);
    std::memcpy(&p10, r1 + x0 * 4, 4);
    std::memcpy(&p11, r1 + x1 * 4, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsX = _mm_load_si128(reinterpret_cast<const __m128i*>(weights.horizontal[wx]));
    const __m128i top =
        _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(p00)),
                                                             _mm_cvtsi32_si128(static_cast<int>(p01))),
                                          zero),
                        weightsX);
    const __m128i bottom =
        _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(p10)),
                                                             _mm_cvtsi32_si128(static_cast<int>(p11))),
                                          zero),
                        weightsX);
    const __m128i t = _mm_add_epi16(top, _mm_srli_si128(top, 8)); // at most 255 * 128: fits 16 signed bits
    const __m128i b = _mm_add_epi16(bottom, _mm_srli_si128(bottom, 8));
    const __m128i weightsY = _mm_load_si128(reinterpret_cast<const __m128i*>(weights.vertical[wy]));
    __m128i sum = _mm_madd_epi16(_mm_unpacklo_epi16(t, b), weightsY);
    sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << 13)), 14);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(sum, sum), zero)));
}

} // namespace

void bilinearCopy(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst,
                  int dstWidth, int dstHeight, int dstStride, const AffineWalk& walk) noexcept {
    const BilinearWeights& weights = bilinearWeights();
    // Positions in 16.16 fixed point, relative to source pixel centres.
    constexpr double one = 65536.0;
    const long long stepX = std::llround(walk.dxColumn * one), stepY = std::llround(walk.dyColumn * one);
    const long long last = dstWidth - 1;
    for (int row = 0; row < dstHeight; ++row) {
        const long long u0 = std::llround((walk.x0 + walk.dxRow * row - 0.5) * one);
        const long long v0 = std::llround((walk.y0 + walk.dyRow * row - 0.5) * one);
        std::uint32_t* out =
            reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(row) * dstStride);
        // Rows whose four neighbours all lie inside the source need no clamping (lines are convex).
        const auto inside = [&](long long u, long long v) {
            return (u >> 16) >= 0 && (u >> 16) + 1 <= srcWidth - 1 && (v >> 16) >= 0 &&
                   (v >> 16) + 1 <= srcHeight - 1;
        };
        long long u = u0, v = v0;
        if (inside(u0, v0) && inside(u0 + stepX * last, v0 + stepY * last)) {
            for (int col = 0; col < dstWidth; ++col, u += stepX, v += stepY) {
                const int x0 = static_cast<int>(u >> 16), y0 = static_cast<int>(v >> 16);
                const std::uint8_t* r0 = src + static_cast<std::ptrdiff_t>(y0) * srcStride;
                out[col] = blend(r0, r0 + srcStride, x0, x0 + 1, static_cast<int>((u >> 9) & 0x7f),
                                 static_cast<int>((v >> 9) & 0x7f), weights);
            }
            continue;
        }
        for (int col = 0; col < dstWidth; ++col, u += stepX, v += stepY) {
            const long long fu = u >> 16, fv = v >> 16; // floor
            const int x0 = static_cast<int>(std::clamp<long long>(fu, 0, srcWidth - 1));
            const int x1 = static_cast<int>(std::clamp<long long>(fu + 1, 0, srcWidth - 1));
            const int y0 = static_cast<int>(std::clamp<long long>(fv, 0, srcHeight - 1));
            const int y1 = static_cast<int>(std::clamp<long long>(fv + 1, 0, srcHeight - 1));
            out[col] = blend(src + static_cast<std::ptrdiff_t>(y0) * srcStride,
                             src + static_cast<std::ptrdiff_t>(y1) * srcStride, x0, x1,
                             static_cast<int>((u >> 9) & 0x7f), static_cast<int>((v >> 9) & 0x7f), weights);
        }
    }
}

} // namespace zrv::platform::resample
