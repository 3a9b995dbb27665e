/*
 * Resizes premultiplied 32-bit pixels in two ways: areaResample() averages the source pixels under
 * each destination pixel, and bilinearCopy() blends the four neighbours of positions along an
 * affine walk. Averaging runs horizontally into floats and then vertically over those, with both
 * passes driven by weights that boxTaps() prepares for each destination index. The bilinear way
 * works in integers with 7-bit fractions. It tests each row first: one that stays inside the
 * source skips clamping and may go eight pixels at a time through AVX2, while the others clamp
 * every neighbour.
 */
#include "platform/graphics/resample.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::platform::resample {
namespace {

// Per destination index: the first source index and the weights of the source pixels it overlaps.
struct Taps {
    std::vector<int> first;
    // 0 where the device pixel misses the source, which leaves the output there transparent.
    std::vector<int> count;
    std::vector<float> weights; // `maxTaps` per destination index
    int maxTaps = 0;
};

// Taps of device pixels first ... first + count - 1 over a source axis of `size` pixels placed by p.
Taps boxTaps(int size, Placement p, int first, int count) {
    Taps t;
    // A footprint is 1 / scale source pixels wide and may start partway into one, so it touches at
    // most ceil(1 / scale) + 1 of them. At scale 0.4 it is 2.5 wide and touches up to 4, with 5
    // slots reserved. The scale must be above 0.
    t.maxTaps = static_cast<int>(std::ceil(1.0 / p.scale)) + 2;
    t.first.resize(static_cast<std::size_t>(count));
    t.count.resize(static_cast<std::size_t>(count));
    t.weights.assign(static_cast<std::size_t>(count) * t.maxTaps, 0.0f);
    // Example with origin 0 and scale 0.4: device pixel 1 covers source positions 2.5 to 5, so
    // source pixels 2, 3 and 4 get the weights 0.2, 0.4 and 0.4.
    for (int i = 0; i < count; ++i) {
        // The device pixel's footprint in source pixels, within the source.
        const double lo = std::max(0.0, (first + i - p.origin) / p.scale);
        const double hi = std::min(static_cast<double>(size), (first + i + 1 - p.origin) / p.scale);
        // Clamped even when the footprint misses the source, because areaResample() forms a
        // pointer from the first index before it looks at the count.
        const int a = std::clamp(static_cast<int>(std::floor(lo)), 0, size - 1);
        const int b = std::clamp(static_cast<int>(std::ceil(hi)), a, size);
        t.first[static_cast<std::size_t>(i)] = a;
        t.count[static_cast<std::size_t>(i)] = hi > lo ? std::min(b - a, t.maxTaps) : 0;
        for (int k = 0; k < t.count[static_cast<std::size_t>(i)]; ++k) {
            // The weights add up to 1 for a footprint wholly inside the source. At the border the
            // part outside adds nothing, so a half-covered device pixel gets half the colour and
            // half the alpha, which smooths the edge.
            const double overlap = std::min(hi, a + k + 1.0) - std::max(lo, static_cast<double>(a + k));
            t.weights[static_cast<std::size_t>(i) * t.maxTaps + k] =
                static_cast<float>(std::max(overlap, 0.0) * p.scale);
        }
    }
    return t;
}

} // namespace

// The tolerance of 0.01 drops slivers at both ends: a range from 9.995 to 20.004 gives first 10
// and count 10, where plain rounding outwards would give 9 and 12. A tiny image still gets one
// pixel.
void coveredRange(Placement p, int size, int& first, int& count) noexcept {
    const double lo = p.origin, hi = p.origin + p.scale * size;
    first = static_cast<int>(std::floor(lo + 0.01));
    count = std::max(1, static_cast<int>(std::ceil(hi - 0.01)) - first);
}

// Averaging premultiplied values keeps the colour of transparent pixels out of the result. The
// intermediate takes 16 bytes for each destination column of each source row, and its allocation
// can throw.
void areaResample(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst,
                  int dstWidth, int dstHeight, int dstStride, Placement px, Placement py, int firstX,
                  int firstY) {
    const Taps tx = boxTaps(srcWidth, px, firstX, dstWidth), ty = boxTaps(srcHeight, py, firstY, dstHeight);
    const __m128i zero = _mm_setzero_si128();
    // Horizontal pass into floats (the four channels of a pixel side by side), one row per source row.
    std::vector<float> rows(static_cast<std::size_t>(srcHeight) * dstWidth * 4);
    // Every source row is reduced, so the vertical taps can index these rows by source row number
    // directly.
    for (int y = 0; y < srcHeight; ++y) {
        const std::uint8_t* in = src + static_cast<std::ptrdiff_t>(y) * srcStride;
        float* out = rows.data() + static_cast<std::size_t>(y) * dstWidth * 4;
        for (int x = 0; x < dstWidth; ++x) {
            __m128 acc = _mm_setzero_ps();
            const std::uint8_t* p = in + tx.first[static_cast<std::size_t>(x)] * 4;
            const float* w = tx.weights.data() + static_cast<std::size_t>(x) * tx.maxTaps;
            for (int k = 0; k < tx.count[static_cast<std::size_t>(x)]; ++k, p += 4) {
                // memcpy reads the pixel without alignment or aliasing demands; the two unpacks
                // with zero widen its bytes to 32-bit lanes for the conversion to float.
                int bytes;
                std::memcpy(&bytes, p, 4);
                const __m128i wide =
                    _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_cvtepi32_ps(wide)));
            }
            _mm_storeu_ps(out + x * 4, acc);
        }
    }
    // Adding a half before truncating rounds to nearest: 127.6 becomes 128.1 and then 128. The
    // limits catch float sums that land slightly outside 0 ... 255.
    const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255.0f);
    for (int y = 0; y < dstHeight; ++y) {
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
        const int first = ty.first[static_cast<std::size_t>(y)],
                  count = ty.count[static_cast<std::size_t>(y)];
        const float* w = ty.weights.data() + static_cast<std::size_t>(y) * ty.maxTaps;
        for (int x = 0; x < dstWidth; ++x) {
            __m128 acc = _mm_setzero_ps();
            // Starts at the first row the tap covers; the same column one source row down is
            // dstWidth * 4 floats further on.
            const float* p = rows.data() + (static_cast<std::size_t>(first) * dstWidth + x) * 4;
            for (int k = 0; k < count; ++k, p += static_cast<std::size_t>(dstWidth) * 4)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(p)));
            const __m128i v =
                _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(acc, half), _mm_setzero_ps()), top));
            const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), zero));
            std::memcpy(out + x * 4, &packed, 4);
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
    // Each entry is one whole SSE operand, and _mm_load_si128 needs the 16-byte alignment. Both
    // weights of a pair add up to 128, so the two directions together scale a value by 16384,
    // which blend() removes with its shift by 14.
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
    // Built on first use; the language makes this initialisation happen once even with several
    // threads, and afterwards the tables are only read.
    static const BilinearWeights weights;
    return weights;
}

// wx and wy must lie in 0 ... 127, as they index the tables. x0 and x1, or r0 and r1, may be
// equal, which happens at the source's edges. Example: channels 0 and 255 side by side in both
// rows with wx = 64 give 16320 per row, then 2088960 over both, and 128 after rounding and the
// shift.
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
    // The left pixel's products fill the low four lanes and the right one's the high four, so
    // moving the register down by 8 bytes lines them up for the sum.
    const __m128i t = _mm_add_epi16(top, _mm_srli_si128(top, 8)); // at most 255 * 128: fits 16 signed bits
    const __m128i b = _mm_add_epi16(bottom, _mm_srli_si128(bottom, 8));
    const __m128i weightsY = _mm_load_si128(reinterpret_cast<const __m128i*>(weights.vertical[wy]));
    // madd multiplies each interleaved pair of t and b by (128 - wy, wy) and adds the two in 32
    // bits, where products this large no longer fit 16.
    __m128i sum = _mm_madd_epi16(_mm_unpacklo_epi16(t, b), weightsY);
    sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << 13)), 14);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(sum, sum), zero)));
}

// Eight neighbouring destination pixels of an interior row: the same arithmetic as blend(), in 32-bit lanes.
__attribute__((target("avx2"))) void blendEight(const std::uint8_t* src, int srcStride, std::uint32_t* out,
                                                long long u, long long v, long long stepX, long long stepY) {
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i U = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(u)),
                                       _mm256_mullo_epi32(steps, _mm256_set1_epi32(static_cast<int>(stepX))));
    const __m256i V = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v)),
                                       _mm256_mullo_epi32(steps, _mm256_set1_epi32(static_cast<int>(stepY))));
    const __m256i seven = _mm256_set1_epi32(0x7f), full = _mm256_set1_epi32(128);
    // Bits 9 to 15 are the upper seven of the fraction: 2.75 is 180224 in 16.16 form, its fraction
    // 49152 shifted by 9 is 96, and 96 / 128 is 0.75.
    const __m256i wx = _mm256_and_si256(_mm256_srai_epi32(U, 9), seven);
    const __m256i wy = _mm256_and_si256(_mm256_srai_epi32(V, 9), seven);
    const __m256i vx = _mm256_sub_epi32(full, wx), vy = _mm256_sub_epi32(full, wy);
    // The gathers count in whole pixels, so the stride must be a multiple of 4.
    const int rowPixels = srcStride / 4;
    const __m256i index = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_srai_epi32(V, 16), _mm256_set1_epi32(rowPixels)), _mm256_srai_epi32(U, 16));
    const int* base = reinterpret_cast<const int*>(src);
    // The neighbours are read without clamping, so the row must have passed the inside() test in
    // bilinearCopy(); otherwise these loads leave the source.
    const __m256i p00 = _mm256_i32gather_epi32(base, index, 4);
    const __m256i p01 = _mm256_i32gather_epi32(base + 1, index, 4);
    const __m256i p10 = _mm256_i32gather_epi32(base + rowPixels, index, 4);
    const __m256i p11 = _mm256_i32gather_epi32(base + rowPixels + 1, index, 4);
    const __m256i mask = _mm256_set1_epi32(0xff);
    const __m256i half = _mm256_set1_epi32(1 << 13);
    __m256i result = _mm256_setzero_si256();
    // One channel per round: its byte is brought down from all four neighbours, blended and put
    // back in place. The result is at most 255, so it cannot spill into the next channel.
    for (int shift = 0; shift < 32; shift += 8) {
        const auto c = [&](__m256i p) __attribute__((target("avx2"))) {
            return _mm256_and_si256(_mm256_srli_epi32(p, shift), mask);
        };
        const __m256i top = _mm256_add_epi32(_mm256_mullo_epi32(c(p00), vx), _mm256_mullo_epi32(c(p01), wx));
        const __m256i bottom =
            _mm256_add_epi32(_mm256_mullo_epi32(c(p10), vx), _mm256_mullo_epi32(c(p11), wx));
        const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(top, vy), _mm256_mullo_epi32(bottom, wy));
        result = _mm256_or_si256(
            result, _mm256_slli_epi32(_mm256_srli_epi32(_mm256_add_epi32(sum, half), 14), shift));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
}

bool hasAvx2() {
    // Only blendEight() is compiled for AVX2, and its instructions would fault on a processor
    // without it, so the caller asks here first.
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
}

} // namespace

void bilinearCopy(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst,
                  int dstWidth, int dstHeight, int dstStride, const AffineWalk& walk) noexcept {
    const BilinearWeights& weights = bilinearWeights();
    // Positions in 16.16 fixed point, relative to source pixel centres.
    constexpr double one = 65536.0;
    // The rounded step is off by at most half of 1/65536 pixel per column, or 1/128 pixel after
    // 1024 columns. Each row starts again from the exact walk, so the error does not build up from
    // row to row.
    const long long stepX = std::llround(walk.dxColumn * one), stepY = std::llround(walk.dyColumn * one);
    const long long last = dstWidth - 1;
    for (int row = 0; row < dstHeight; ++row) {
        // Taking off 0.5 moves from pixel edges to pixel centres: a walk position of 3.5 is the
        // centre of pixel 3 and gives index 3 with fraction 0. When both axes fall on centres, the
        // source pixel comes through unchanged.
        const long long u0 = std::llround((walk.x0 + walk.dxRow * row - 0.5) * one);
        const long long v0 = std::llround((walk.y0 + walk.dyRow * row - 0.5) * one);
        std::uint32_t* out =
            reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(row) * dstStride);
        // Rows whose four neighbours all lie inside the source need no clamping (lines are convex).
        const auto inside = [&](long long u, long long v) {
            // The shift rounds down for negative positions too, so -0.25 gives -1 and fails. The
            // right and lower neighbours must also exist, so a source one pixel wide or high takes
            // the clamped loop throughout.
            return (u >> 16) >= 0 && (u >> 16) + 1 <= srcWidth - 1 && (v >> 16) >= 0 &&
                   (v >> 16) + 1 <= srcHeight - 1;
        };
        long long u = u0, v = v0;
        if (inside(u0, v0) && inside(u0 + stepX * last, v0 + stepY * last)) {
            int col = 0;
            // Positions fit 32 bits here: the source is at most 32767 pixels a side.
            if (hasAvx2())
                for (; col + 8 <= dstWidth; col += 8, u += 8 * stepX, v += 8 * stepY)
                    blendEight(src, srcStride, out + col, u, v, stepX, stepY);
            // Takes the whole row without AVX2, or what the blocks of eight leave over: a width of
            // 20 gives two blocks and four pixels here.
            for (; col < dstWidth; ++col, u += stepX, v += stepY) {
                const int x0 = static_cast<int>(u >> 16), y0 = static_cast<int>(v >> 16);
                const std::uint8_t* r0 = src + static_cast<std::ptrdiff_t>(y0) * srcStride;
                out[col] = blend(r0, r0 + srcStride, x0, x0 + 1, static_cast<int>((u >> 9) & 0x7f),
                                 static_cast<int>((v >> 9) & 0x7f), weights);
            }
            continue;
        }
        for (int col = 0; col < dstWidth; ++col, u += stepX, v += stepY) {
            const long long fu = u >> 16, fv = v >> 16; // floor
            // Clamping extends the edge pixels outwards, so a position beyond the source takes the
            // nearest edge colour and does not fade out. With a source width of 4, a position of
            // 3.25 gives x0 = x1 = 3, and the pixel is blended with itself.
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
