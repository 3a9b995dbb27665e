#include "platform/graphics/resample.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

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

namespace {

// The pixels [first, last) of a row outside which it is fully transparent; first == last when all of it is.
void shownSpan(const std::uint8_t* row, int width, int& first, int& last) {
    const __m128i zero = _mm_setzero_si128();
    const auto clear = [&](int x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, row + x * 4, 4);
        return pixel == 0;
    };
    const auto clearFour = [&](int x) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * 4));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(four, zero)) == 0xffff;
    };
    first = 0;
    while (first + 4 <= width && clearFour(first))
        first += 4;
    while (first < width && clear(first))
        ++first;
    last = width;
    while (last - 4 >= first && clearFour(last - 4))
        last -= 4;
    while (last > first && clear(last - 1))
        --last;
}

// Storage that only grows, for values every use writes before it reads them.
template <typename T> class Scratch {
public:
    T* at(std::size_t count) {
        if (count > size_) {
            storage_ = std::make_unique_for_overwrite<T[]>(count);
            size_ = count;
        }
        return storage_.get();
    }

private:
    std::unique_ptr<T[]> storage_;
    std::size_t size_ = 0;
};

// The area passes' buffers, kept per thread between calls: a new angle of the knob reduces a new rotor image
// each time, and fresh buffers of that size cost page faults on every call.
struct AreaScratch {
    Scratch<float> rows, sums;
    Scratch<int> shownFirst, shownLast;
    Scratch<float> wide, weightsX; // four or eight lanes a value; new storage is aligned for four
};

thread_local AreaScratch areaScratch;

bool hasAvx2() {
    // Only blendEight() is compiled for AVX2, and its instructions would fault on a processor
    // without it, so the caller asks here first.
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
}

// The horizontal area pass over one source row: pixels [reachFirst, reachLast) are widened to floats (the
// four channels of a pixel side by side), which holds every pixel the columns [columnsFirst, columnsLast)
// read short of the row's end; `wide` holds zeros from the end on.
void horizontalRow(const std::uint8_t* in, const Taps& tx, const __m128* weights, __m128* wide,
                   int reachFirst, int reachLast, int columnsFirst, int columnsLast, float* out) {
    const __m128i zero = _mm_setzero_si128();
    int x = reachFirst;
    for (; x + 4 <= reachLast; x += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4));
        const __m128i low = _mm_unpacklo_epi8(four, zero), high = _mm_unpackhi_epi8(four, zero);
        __m128* to = wide + x;
        to[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero));
        to[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero));
        to[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero));
        to[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero));
    }
    for (; x < reachLast; ++x) {
        int bytes;
        std::memcpy(&bytes, in + x * 4, 4);
        wide[static_cast<std::size_t>(x)] =
            _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero));
    }
    // Four pixels at a time over as many taps as the longest of them: their sums are independent and overlap.
    const auto tapped = [&](int x, int k) {
        const auto i = static_cast<std::size_t>(x);
        const auto pixel = static_cast<std::size_t>(tx.first[i] + k);
        const std::size_t tap = i * static_cast<std::size_t>(tx.maxTaps) + static_cast<std::size_t>(k);
        return _mm_mul_ps(weights[tap], wide[pixel]);
    };
    x = columnsFirst;
    for (; x + 4 <= columnsLast; x += 4) {
        const int* counts = tx.count.data() + x;
        const int taps = std::max(std::max(counts[0], counts[1]), std::max(counts[2], counts[3]));
        __m128 a = tapped(x, 0), b = tapped(x + 1, 0), c = tapped(x + 2, 0), d = tapped(x + 3, 0);
        for (int k = 1; k < taps; ++k) {
            a = _mm_add_ps(a, tapped(x, k));
            b = _mm_add_ps(b, tapped(x + 1, k));
            c = _mm_add_ps(c, tapped(x + 2, k));
            d = _mm_add_ps(d, tapped(x + 3, k));
        }
        _mm_storeu_ps(out + x * 4, a);
        _mm_storeu_ps(out + x * 4 + 4, b);
        _mm_storeu_ps(out + x * 4 + 8, c);
        _mm_storeu_ps(out + x * 4 + 12, d);
    }
    for (; x < columnsLast; ++x) {
        __m128 a = tapped(x, 0);
        for (int k = 1; k < tx.count[static_cast<std::size_t>(x)]; ++k)
            a = _mm_add_ps(a, tapped(x, k));
        _mm_storeu_ps(out + x * 4, a);
    }
}

// sum[i] += weight * row[i] for i in [begin, end), a multiple of 4 apart, four at a time.
void accumulateFour(float* sum, const float* row, float weight, std::size_t begin, std::size_t end) {
    const __m128 w = _mm_set1_ps(weight);
    for (std::size_t i = begin; i < end; i += 4)
        _mm_storeu_ps(sum + i, _mm_add_ps(_mm_loadu_ps(sum + i), _mm_mul_ps(w, _mm_loadu_ps(row + i))));
}

#define ZRV_AVX2 __attribute__((target("avx2")))

// The pixels in the low 8 bytes as floats, one's channels in each 128-bit lane.
ZRV_AVX2 inline __m256 widen(__m128i pair) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(pair));
}

// horizontalRow over two source rows at once: the low four lanes hold row A's pixel, the high four row B's,
// so each tap weight serves both rows, and each lane's sums are the one-row pass's.
ZRV_AVX2 void horizontalPair(const std::uint8_t* inA, const std::uint8_t* inB, const Taps& tx,
                             const float* weights, float* wide, int reachFirst, int reachLast,
                             int columnsFirst, int columnsLast, float* outA, float* outB) {
    int x = reachFirst;
    for (; x + 4 <= reachLast; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inA + x * 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inB + x * 4));
        const __m128i low = _mm_unpacklo_epi32(a, b),
                      high = _mm_unpackhi_epi32(a, b); // a0 b0 a1 b1, a2 b2 ...
        _mm256_storeu_ps(wide + x * 8, widen(low));
        _mm256_storeu_ps(wide + x * 8 + 8, widen(_mm_srli_si128(low, 8)));
        _mm256_storeu_ps(wide + x * 8 + 16, widen(high));
        _mm256_storeu_ps(wide + x * 8 + 24, widen(_mm_srli_si128(high, 8)));
    }
    for (; x < reachLast; ++x) {
        int a, b;
        std::memcpy(&a, inA + x * 4, 4);
        std::memcpy(&b, inB + x * 4, 4);
        _mm256_storeu_ps(wide + x * 8, widen(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b))));
    }
    const auto tapped = [&](int x, int k) ZRV_AVX2 {
        const auto i = static_cast<std::size_t>(x);
        const auto pixel = static_cast<std::size_t>(tx.first[i] + k);
        const std::size_t tap = i * static_cast<std::size_t>(tx.maxTaps) + static_cast<std::size_t>(k);
        return _mm256_mul_ps(_mm256_set1_ps(weights[tap]), _mm256_loadu_ps(wide + pixel * 8));
    };
    const auto store = [&](int x, __m256 v) ZRV_AVX2 {
        _mm_storeu_ps(outA + x * 4, _mm256_castps256_ps128(v));
        _mm_storeu_ps(outB + x * 4, _mm256_extractf128_ps(v, 1));
    };
    x = columnsFirst;
    for (; x + 4 <= columnsLast; x += 4) {
        const int* counts = tx.count.data() + x;
        const int taps = std::max(std::max(counts[0], counts[1]), std::max(counts[2], counts[3]));
        __m256 a = tapped(x, 0), b = tapped(x + 1, 0), c = tapped(x + 2, 0), d = tapped(x + 3, 0);
        for (int k = 1; k < taps; ++k) {
            a = _mm256_add_ps(a, tapped(x, k));
            b = _mm256_add_ps(b, tapped(x + 1, k));
            c = _mm256_add_ps(c, tapped(x + 2, k));
            d = _mm256_add_ps(d, tapped(x + 3, k));
        }
        store(x, a);
        store(x + 1, b);
        store(x + 2, c);
        store(x + 3, d);
    }
    for (; x < columnsLast; ++x) {
        __m256 a = tapped(x, 0);
        for (int k = 1; k < tx.count[static_cast<std::size_t>(x)]; ++k)
            a = _mm256_add_ps(a, tapped(x, k));
        store(x, a);
    }
}

// sum[i] += weight * row[i] for i in [begin, end), a multiple of 4 apart, eight at a time.
ZRV_AVX2 void accumulate(float* sum, const float* row, float weight, std::size_t begin, std::size_t end) {
    const __m256 w = _mm256_set1_ps(weight);
    std::size_t i = begin;
    for (; i + 8 <= end; i += 8)
        _mm256_storeu_ps(sum + i,
                         _mm256_add_ps(_mm256_loadu_ps(sum + i), _mm256_mul_ps(w, _mm256_loadu_ps(row + i))));
    for (; i < end; i += 4)
        _mm_storeu_ps(sum + i, _mm_add_ps(_mm_loadu_ps(sum + i),
                                          _mm_mul_ps(_mm256_castps256_ps128(w), _mm_loadu_ps(row + i))));
}

} // namespace

void areaResample(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst,
                  int dstWidth, int dstHeight, int dstStride, Placement px, Placement py, int firstX,
                  int firstY) {
    const Taps tx = boxTaps(srcWidth, px, firstX, dstWidth), ty = boxTaps(srcHeight, py, firstY, dstHeight);
    const __m128i zero = _mm_setzero_si128();
    const std::size_t rowFloats = static_cast<std::size_t>(dstWidth) * 4;
    // Sums start from the first product rather than from 0 + it, and taps past a pixel's count (weight 0)
    // add 0: the same floats, as no product is negative. For the same reason a pixel whose footprint is
    // fully transparent sums to +0, and leaving such terms out of a sum changes no bit: each source row
    // keeps destination columns [shownFirst, shownLast), which hold every column that weighs a shown pixel
    // of it, and only those are summed; the others are +0 and are neither written nor read.
    //
    // Horizontal pass into floats (the four channels of a pixel side by side), one row per source row.
    AreaScratch& scratch = areaScratch;
    float* const rows = scratch.rows.at(static_cast<std::size_t>(srcHeight) * rowFloats);
    int* const shownFirst = scratch.shownFirst.at(static_cast<std::size_t>(srcHeight));
    int* const shownLast = scratch.shownLast.at(static_cast<std::size_t>(srcHeight));
    // Per source pixel p, the destination columns from the first whose taps end after p, and up to the last
    // whose taps start before p: a row shown in [first, last) is summed over the columns from
    // columnAfter[first] up to columnBefore[last].
    std::vector<int> columnAfter(static_cast<std::size_t>(srcWidth) + 1, dstWidth);
    std::vector<int> columnBefore(static_cast<std::size_t>(srcWidth) + 2, 0);
    for (int i = 0; i < dstWidth; ++i) {
        const int a = tx.first[static_cast<std::size_t>(i)], n = tx.count[static_cast<std::size_t>(i)];
        if (n == 0) continue;
        int& after = columnAfter[static_cast<std::size_t>(a + n - 1)];
        after = std::min(after, i);
        int& before = columnBefore[static_cast<std::size_t>(a) + 1];
        before = std::max(before, i + 1);
    }
    for (int p = srcWidth - 1; p >= 0; --p)
        columnAfter[static_cast<std::size_t>(p)] =
            std::min(columnAfter[static_cast<std::size_t>(p)], columnAfter[static_cast<std::size_t>(p) + 1]);
    for (int p = 1; p <= srcWidth; ++p)
        columnBefore[static_cast<std::size_t>(p)] = std::max(columnBefore[static_cast<std::size_t>(p)],
                                                             columnBefore[static_cast<std::size_t>(p) - 1]);
    for (int y = 0; y < srcHeight; ++y) {
        int spanFirst, spanLast;
        shownSpan(src + static_cast<std::ptrdiff_t>(y) * srcStride, srcWidth, spanFirst, spanLast);
        const bool shown = spanFirst < spanLast;
        shownFirst[static_cast<std::size_t>(y)] =
            shown ? columnAfter[static_cast<std::size_t>(spanFirst)] : 0;
        shownLast[static_cast<std::size_t>(y)] = shown ? columnBefore[static_cast<std::size_t>(spanLast)] : 0;
    }
    // Columns [first, last) are summed from the first pixel of their first tap over as many taps as any may
    // have (weights past a column's count are 0): the pixels they read short of the row's end, widened to
    // floats for each row, and zeros past it for the taps that reach further.
    const auto reachFirst = [&](int first) { return tx.first[static_cast<std::size_t>(first)]; };
    const auto reachLast = [&](int last) {
        return std::min(srcWidth, tx.first[static_cast<std::size_t>(last - 1)] + tx.maxTaps);
    };
    const std::size_t wideSize = static_cast<std::size_t>(srcWidth + tx.maxTaps);
    if (hasAvx2()) {
        float* const wide = scratch.wide.at(wideSize * 8);
        std::fill_n(wide, wideSize * 8, 0.0f);
        for (int y = 0; y < srcHeight; y += 2) {
            // A last row without a partner goes with itself.
            const int b = std::min(y + 1, srcHeight - 1);
            int columnsFirst = dstWidth, columnsLast = 0;
            for (const int row : {y, b})
                if (shownFirst[row] < shownLast[row]) {
                    columnsFirst = std::min(columnsFirst, shownFirst[row]);
                    columnsLast = std::max(columnsLast, shownLast[row]);
                }
            if (columnsFirst >= columnsLast) continue;
            horizontalPair(src + static_cast<std::ptrdiff_t>(y) * srcStride,
                           src + static_cast<std::ptrdiff_t>(b) * srcStride, tx, tx.weights.data(), wide,
                           reachFirst(columnsFirst), reachLast(columnsLast), columnsFirst, columnsLast,
                           rows + static_cast<std::size_t>(y) * rowFloats,
                           rows + static_cast<std::size_t>(b) * rowFloats);
        }
    } else {
        auto* const wide = reinterpret_cast<__m128*>(scratch.wide.at(wideSize * 4));
        std::fill_n(wide, wideSize, _mm_setzero_ps());
        // Every tap weight in all four lanes.
        auto* const weightsX = reinterpret_cast<__m128*>(scratch.weightsX.at(tx.weights.size() * 4));
        for (std::size_t i = 0; i < tx.weights.size(); ++i)
            weightsX[i] = _mm_set1_ps(tx.weights[i]);
        for (int y = 0; y < srcHeight; ++y) {
            const int columnsFirst = shownFirst[static_cast<std::size_t>(y)],
                      columnsLast = shownLast[static_cast<std::size_t>(y)];
            if (columnsFirst >= columnsLast) continue;
            horizontalRow(src + static_cast<std::ptrdiff_t>(y) * srcStride, tx, weightsX, wide,
                          reachFirst(columnsFirst), reachLast(columnsLast), columnsFirst, columnsLast,
                          rows + static_cast<std::size_t>(y) * rowFloats);
        }
    }
    // Vertical pass a destination row at a time, its source rows read in order, each over its shown columns.
    float* const sums = scratch.sums.at(rowFloats);
    const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255.0f);
    for (int y = 0; y < dstHeight; ++y) {
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
        const int first = ty.first[static_cast<std::size_t>(y)],
                  count = ty.count[static_cast<std::size_t>(y)];
        const float* w = ty.weights.data() + static_cast<std::size_t>(y) * ty.maxTaps;
        int columnsFirst = dstWidth, columnsLast = 0;
        for (int k = 0; k < count; ++k) {
            const auto row = static_cast<std::size_t>(first + k);
            if (shownFirst[row] >= shownLast[row]) continue;
            columnsFirst = std::min(columnsFirst, shownFirst[row]);
            columnsLast = std::max(columnsLast, shownLast[row]);
        }
        if (columnsFirst >= columnsLast) {
            std::fill_n(out, static_cast<std::size_t>(dstWidth) * 4, std::uint8_t{0});
            continue;
        }
        const std::size_t sumsFirst = static_cast<std::size_t>(columnsFirst) * 4,
                          sumsLast = static_cast<std::size_t>(columnsLast) * 4;
        std::fill(sums + sumsFirst, sums + sumsLast, 0.0f);
        for (int k = 0; k < count; ++k) {
            const auto row = static_cast<std::size_t>(first + k);
            const float* p = rows + row * rowFloats;
            const std::size_t begin = static_cast<std::size_t>(shownFirst[row]) * 4,
                              end = static_cast<std::size_t>(std::max(shownFirst[row], shownLast[row])) * 4;
            if (hasAvx2())
                accumulate(sums, p, w[k], begin, end);
            else
                accumulateFour(sums, p, w[k], begin, end);
        }
        std::fill_n(out, static_cast<std::size_t>(columnsFirst) * 4, std::uint8_t{0});
        std::fill_n(out + columnsLast * 4, static_cast<std::size_t>(dstWidth - columnsLast) * 4,
                    std::uint8_t{0});
        for (int x = columnsFirst; x < columnsLast; ++x) {
            const __m128 acc = _mm_loadu_ps(sums + x * 4);
            const __m128i v =
                _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(acc, half), _mm_setzero_ps()), top));
            // Premultiplied colour never exceeds alpha, also after rounding: each channel is at most the
            // alpha word, which is a copy of itself.
            const __m128i words = _mm_packs_epi32(v, v);
            const __m128i alpha = _mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 3, 3, 3));
            const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_min_epi16(words, alpha), zero));
            std::memcpy(out + x * 4, &packed, 4);
        }
    }
}

namespace {

// Bilinear weights have 6 bits: positions step by 1/64 pixel, the horizontal sums fit 16 bits (255 * 64) and
// both passes map onto the processor's byte and word multiply-adds. Horizontal weights are 64 - w for the
// left pixel's four channels and w for the right one's; vertical ones come in pairs (64 - w, w).
constexpr int weightBits = 6;
constexpr int weightOne = 1 << weightBits;

struct BilinearWeights {
    alignas(16) std::int16_t horizontal[weightOne][8];
    alignas(16) std::int16_t vertical[weightOne][8];
    BilinearWeights() {
        for (int w = 0; w < weightOne; ++w)
            for (int k = 0; k < 4; ++k) {
                horizontal[w][k] = static_cast<std::int16_t>(weightOne - w);
                horizontal[w][k + 4] = static_cast<std::int16_t>(w);
                vertical[w][2 * k] = static_cast<std::int16_t>(weightOne - w);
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

// The weight of a 16.16 position's fraction.
inline int weightOf(long long position) {
    return static_cast<int>((position >> (16 - weightBits)) & (weightOne - 1));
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
    const __m128i t = _mm_add_epi16(top, _mm_srli_si128(top, 8));
    const __m128i b = _mm_add_epi16(bottom, _mm_srli_si128(bottom, 8));
    const __m128i weightsY = _mm_load_si128(reinterpret_cast<const __m128i*>(weights.vertical[wy]));
    __m128i sum = _mm_madd_epi16(_mm_unpacklo_epi16(t, b), weightsY);
    sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << (2 * weightBits - 1))), 2 * weightBits);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(sum, sum), zero)));
}

// Horizontal weights of four pixels (32-bit lanes of `w`) as the byte pairs (64 - w, w) of each channel, one
// pixel per 64-bit lane.
ZRV_AVX2 inline __m256i pairWeights(__m128i w) {
    const __m128i pair = _mm_or_si128(_mm_slli_epi32(w, 8), _mm_sub_epi32(_mm_set1_epi32(weightOne), w));
    const __m256i wide = _mm256_cvtepu32_epi64(_mm_or_si128(pair, _mm_slli_epi32(pair, 16)));
    return _mm256_or_si256(wide, _mm256_slli_epi64(wide, 32));
}

// Vertical weights of four pixels (32-bit lanes of `w`) shifted up by 9 bits, in all four words of each
// pixel's 64-bit lane.
ZRV_AVX2 inline __m256i rowWeights(__m128i w) {
    const __m256i wide = _mm256_cvtepu32_epi64(_mm_slli_epi32(w, 9));
    return _mm256_shuffle_epi8(wide, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9, 0, 1, 0,
                                                      1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9));
}

// Where eight neighbouring destination pixels of an interior row sample the source, and with which weights;
// shared by every source sampled with the same walk. The pixels go in two groups of four, 0 1 4 5 and
// 2 3 6 7, so that packing the two groups' results puts the pixels in order.
struct EightPositions {
    alignas(32) int at[8]; // pixels 0 1 4 5 2 3 6 7
    __m256i weightsX[2];   // horizontal byte pairs of each group
    __m256i weightsY[2];   // vertical weights of each group, as rowWeights()
};

ZRV_AVX2 inline void positionsOf(int rowPixels, long long u, long long v, long long stepX, long long stepY,
                                 EightPositions& p) {
    // Column offsets in the group order.
    const __m256i steps = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256i U = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(u)),
                                       _mm256_mullo_epi32(steps, _mm256_set1_epi32(static_cast<int>(stepX))));
    const __m256i V = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v)),
                                       _mm256_mullo_epi32(steps, _mm256_set1_epi32(static_cast<int>(stepY))));
    const __m256i fraction = _mm256_set1_epi32(weightOne - 1);
    const __m256i wx = _mm256_and_si256(_mm256_srai_epi32(U, 16 - weightBits), fraction);
    const __m256i wy = _mm256_and_si256(_mm256_srai_epi32(V, 16 - weightBits), fraction);
    const __m256i index = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_srai_epi32(V, 16), _mm256_set1_epi32(rowPixels)), _mm256_srai_epi32(U, 16));
    _mm256_store_si256(reinterpret_cast<__m256i*>(p.at), index);
    p.weightsX[0] = pairWeights(_mm256_castsi256_si128(wx));
    p.weightsX[1] = pairWeights(_mm256_extracti128_si256(wx, 1));
    p.weightsY[0] = rowWeights(_mm256_castsi256_si128(wy));
    p.weightsY[1] = rowWeights(_mm256_extracti128_si256(wy, 1));
}

// Eight neighbouring destination pixels of an interior row, with the result of blend().
//
// blend() rounds (64 - wy)·T + wy·B, T and B the horizontal sums of the top and bottom pair (at most
// 255·64), to 12 fewer bits. With D = B - T that is 64·T + wy·D, and
// (64·T + wy·D + 2048) >> 12 = (T + (wy·D >> 6) + 32) >> 6: the bits shifted out of wy·D cannot carry.
// wy·D >> 6 is the high word of (2·D)·(wy·512), both factors within 16 bits, and T + (wy·D >> 6) lies in
// 0 ... 255·64, so the whole stays in words.
ZRV_AVX2 inline void blendEight(const std::uint8_t* src, std::ptrdiff_t stride, const EightPositions& p,
                                std::uint32_t* out) {
    // Each pixel's left and right neighbours are adjacent: one 64-bit load brings both.
    const std::uint8_t* below = src + stride;
    // The upper halves go in with the floating-point form of the load, which takes one operation where the
    // integer insert takes two.
    const auto pairs = [&](const std::uint8_t* row, int group) ZRV_AVX2 {
        const int* at = p.at + 4 * group;
        const auto pair = [row, at](int j) ZRV_AVX2 { return row + static_cast<std::ptrdiff_t>(at[j]) * 4; };
        const auto two = [&pair](int j) ZRV_AVX2 {
            const __m128d first =
                _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair(j))));
            return _mm_loadh_pd(first, reinterpret_cast<const double*>(pair(j + 1)));
        };
        const __m128d low = two(0), high = two(2);
        return _mm256_castpd_si256(_mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1));
    };
    // Bytes of a pair interleaved channel by channel: b0 b1 g0 g1 r0 r1 a0 a1.
    const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1,
                                                5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i rounding = _mm256_set1_epi16(1 << (15 - weightBits)); // (s + 32) >> 6 as a rounded multiply
    const auto group = [&](int g) ZRV_AVX2 {
        const __m256i top =
            _mm256_maddubs_epi16(_mm256_shuffle_epi8(pairs(src, g), interleave), p.weightsX[g]);
        const __m256i bottom =
            _mm256_maddubs_epi16(_mm256_shuffle_epi8(pairs(below, g), interleave), p.weightsX[g]);
        const __m256i d = _mm256_sub_epi16(bottom, top);
        const __m256i sum = _mm256_add_epi16(top, _mm256_mulhi_epi16(_mm256_add_epi16(d, d), p.weightsY[g]));
        return _mm256_mulhrs_epi16(sum, rounding);
    };
    // Group 0 holds pixels 0 1 | 4 5 (by 128-bit lane), group 1 pixels 2 3 | 6 7.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(group(0), group(1)));
}

// Eight pixels of an interior row for every layer; layers after the first only where the first has a
// covered pixel among the eight.
ZRV_AVX2 void blendEightLayers(const std::uint8_t* const* sources, std::uint32_t* const* outs, int layers,
                               int col, int rowPixels, long long u, long long v, long long stepX,
                               long long stepY) {
    EightPositions p;
    positionsOf(rowPixels, u, v, stepX, stepY, p);
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(rowPixels) * 4;
    blendEight(sources[0], stride, p, outs[0] + col);
    if (layers == 1) return;
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(outs[0] + col));
    if (_mm256_testz_si256(first, _mm256_set1_epi32(static_cast<int>(0xff000000u)))) return;
    for (int layer = 1; layer < layers; ++layer)
        blendEight(sources[layer], stride, p, outs[layer] + col);
}

} // namespace

ClearOutside clearOutside(const std::uint8_t* src, int width, int height, int stride, double x,
                          double y) noexcept {
    double farthest = 0.0;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* line = src + static_cast<std::ptrdiff_t>(row) * stride;
        for (int col = 0; col < width; ++col) {
            std::uint32_t pixel;
            std::memcpy(&pixel, line + col * 4, 4);
            if (pixel == 0) continue;
            const double dx = col + 0.5 - x, dy = row + 0.5 - y;
            farthest = std::max(farthest, dx * dx + dy * dy);
        }
    }
    return {x, y, std::sqrt(farthest)};
}

namespace {

// The columns [first, last) of a destination row whose samples may reach a pixel of the disc, given the
// source position of the row's column 0; the others sample fully transparent pixels only. A sample reads
// pixels less than a pixel away on each axis; the margin also covers the fixed-point walk's drift.
void columnsNear(const ClearOutside& disc, double x, double y, const AffineWalk& walk, int width, int& first,
                 int& last) {
    const double reach = disc.radius + 2.0;
    const double dx = x - disc.x, dy = y - disc.y;
    const double a = walk.dxColumn * walk.dxColumn + walk.dyColumn * walk.dyColumn;
    const double b = dx * walk.dxColumn + dy * walk.dyColumn;
    const double c = dx * dx + dy * dy - reach * reach;
    const double discriminant = b * b - a * c;
    first = last = 0;
    if (!(a > 0.0) || !(discriminant >= 0.0)) return;
    const double root = std::sqrt(discriminant);
    const double lo = std::floor((-b - root) / a) - 1.0, hi = std::ceil((-b + root) / a) + 2.0;
    first = static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(width)));
    last = static_cast<int>(std::clamp(hi, static_cast<double>(first), static_cast<double>(width)));
}

} // namespace

void bilinearCopyLayers(const std::uint8_t* const* sources, std::uint8_t* const* destinations, int layers,
                        int srcWidth, int srcHeight, int srcStride, int dstWidth, int dstHeight,
                        int dstStride, const AffineWalk& walk) noexcept {
    bilinearCopyLayers(sources, destinations, layers, srcWidth, srcHeight, srcStride, dstWidth,
                       {0, dstHeight}, dstStride, walk, nullptr);
}

void bilinearCopyLayers(const std::uint8_t* const* sources, std::uint8_t* const* destinations, int layers,
                        int srcWidth, int srcHeight, int srcStride, int dstWidth, RowRange rows,
                        int dstStride, const AffineWalk& walk, const ClearOutside* firstClear) noexcept {
    if (layers < 1 || layers > maxLayers) return;
    const BilinearWeights& weights = bilinearWeights();
    // Positions in 16.16 fixed point, relative to source pixel centres.
    constexpr double one = 65536.0;
    const long long stepX = std::llround(walk.dxColumn * one), stepY = std::llround(walk.dyColumn * one);
    const int rowPixels = srcStride / 4;
    for (int row = rows.first; row < rows.first + rows.count; ++row) {
        const double x = walk.x0 + walk.dxRow * row, y = walk.y0 + walk.dyRow * row;
        const long long u0 = std::llround((x - 0.5) * one);
        const long long v0 = std::llround((y - 0.5) * one);
        std::uint32_t* outs[maxLayers];
        for (int layer = 0; layer < layers; ++layer)
            outs[layer] = reinterpret_cast<std::uint32_t*>(
                destinations[layer] + static_cast<std::ptrdiff_t>(row - rows.first) * dstStride);
        int first = 0, last = dstWidth;
        if (firstClear != nullptr) {
            columnsNear(*firstClear, x, y, walk, dstWidth, first, last);
            std::fill(outs[0], outs[0] + first, 0u);
            std::fill(outs[0] + last, outs[0] + dstWidth, 0u);
            if (first == last) continue;
        }
        // Rows whose four neighbours all lie inside the source need no clamping (lines are convex).
        const auto inside = [&](long long u, long long v) {
            return (u >> 16) >= 0 && (u >> 16) + 1 <= srcWidth - 1 && (v >> 16) >= 0 &&
                   (v >> 16) + 1 <= srcHeight - 1;
        };
        long long u = u0 + stepX * first, v = v0 + stepY * first;
        if (inside(u, v) && inside(u0 + stepX * (last - 1), v0 + stepY * (last - 1))) {
            int col = first;
            // Positions fit 32 bits here: the source is at most 32767 pixels a side.
            if (hasAvx2())
                for (; col + 8 <= last; col += 8, u += 8 * stepX, v += 8 * stepY)
                    blendEightLayers(sources, outs, layers, col, rowPixels, u, v, stepX, stepY);
            for (; col < last; ++col, u += stepX, v += stepY) {
                const int x0 = static_cast<int>(u >> 16), y0 = static_cast<int>(v >> 16);
                for (int layer = 0; layer < layers; ++layer) {
                    const std::uint8_t* r0 = sources[layer] + static_cast<std::ptrdiff_t>(y0) * srcStride;
                    outs[layer][col] =
                        blend(r0, r0 + srcStride, x0, x0 + 1, weightOf(u), weightOf(v), weights);
                }
            }
            continue;
        }
        for (int col = first; col < last; ++col, u += stepX, v += stepY) {
            const long long fu = u >> 16, fv = v >> 16; // floor
            const int x0 = static_cast<int>(std::clamp<long long>(fu, 0, srcWidth - 1));
            const int x1 = static_cast<int>(std::clamp<long long>(fu + 1, 0, srcWidth - 1));
            const int y0 = static_cast<int>(std::clamp<long long>(fv, 0, srcHeight - 1));
            const int y1 = static_cast<int>(std::clamp<long long>(fv + 1, 0, srcHeight - 1));
            for (int layer = 0; layer < layers; ++layer)
                outs[layer][col] = blend(sources[layer] + static_cast<std::ptrdiff_t>(y0) * srcStride,
                                         sources[layer] + static_cast<std::ptrdiff_t>(y1) * srcStride, x0, x1,
                                         weightOf(u), weightOf(v), weights);
        }
    }
}

void bilinearCopy(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst,
                  int dstWidth, int dstHeight, int dstStride, const AffineWalk& walk) noexcept {
    bilinearCopyLayers(&src, &dst, 1, srcWidth, srcHeight, srcStride, dstWidth, dstHeight, dstStride, walk);
}

} // namespace zrv::platform::resample
