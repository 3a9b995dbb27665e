#include "spectral/transforms/bit_reversal.h"

#include <immintrin.h>

#include "spectral/transforms/cpu_features.h"

// For n >= 16 write j = (t << (b-2)) | (m << 2) | l with 2-bit t and l. Then
// reverse(j) = (rev2(l) << (b-2)) | (rev(m) << 2) | rev2(t): the 16 values of destination block m
// (rows t, lanes l) are the 16 values of source block rev(m) with rows and lanes swapped and both
// bit-reversed, i.e. one 4x4 transpose with rows 1 and 2 exchanged on the way in and on the way out.

namespace zrv::spectral::transforms::detail {
namespace {

struct Block {
    __m128 row[4];
};

inline void store_reversed_rows(float* destination, std::size_t m, std::size_t quarter,
                                const Block& b) noexcept {
    float* base = destination + 4 * m;
    _mm_storeu_ps(base, b.row[0]);
    _mm_storeu_ps(base + quarter, b.row[2]);
    _mm_storeu_ps(base + 2 * quarter, b.row[1]);
    _mm_storeu_ps(base + 3 * quarter, b.row[3]);
}

// Row r of source block `m` (r = rev2 of the destination lane) starts at 4m + r*quarter.
inline std::size_t row_start(std::size_t m, std::size_t r, std::size_t quarter) noexcept {
    return 4 * m + r * quarter;
}

// With AVX2 (n >= 64) the same in blocks of 64: j = (t << (b-3)) | (m << 3) | l with 3-bit t and l
// gives reverse(j) = (rev3(l) << (b-3)) | (rev(m) << 3) | rev3(t), so destination block m is source
// block rev(m) transposed, its eight rows taken in rev3 order and stored in rev3 order.
constexpr std::size_t rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

#define ZRV_AVX2 __attribute__((target("avx2")))

// rows[p][l] <- rows[l][p].
ZRV_AVX2 inline void transpose8(__m256 (&r)[8]) noexcept {
    __m256 t[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    __m256 u[8];
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xEE);
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xEE);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
}

ZRV_AVX2 inline void store_rows8(float* destination, std::size_t m, std::size_t eighth,
                                 const __m256 (&rows)[8]) noexcept {
    for (std::size_t p = 0; p < 8; ++p)
        _mm256_storeu_ps(destination + rev3[p] * eighth + 8 * m, rows[p]);
}

ZRV_AVX2 void bit_reverse_copy8(const float* source, float* destination, std::size_t n,
                                const std::uint32_t* reverse) noexcept {
    const std::size_t eighth = n / 8;
    for (std::size_t m = 0; m < eighth / 8; ++m) {
        const std::size_t mirrored = reverse[8 * m] >> 3;
        __m256 rows[8];
        for (std::size_t l = 0; l < 8; ++l)
            rows[l] = _mm256_loadu_ps(source + rev3[l] * eighth + 8 * mirrored);
        transpose8(rows);
        store_rows8(destination, m, eighth, rows);
    }
}

#undef ZRV_AVX2

} // namespace

void bit_reverse_copy(const float* source, float* destination, std::size_t n,
                      const std::uint32_t* reverse) noexcept {
    if (n < 16) {
        for (std::size_t j = 0; j < n; ++j) {
            destination[j] = source[reverse[j]];
        }
        return;
    }
    if (n >= 64 && processor_has_avx2()) {
        bit_reverse_copy8(source, destination, n, reverse);
        return;
    }
    const std::size_t quarter = n / 4;
    for (std::size_t m = 0; m < quarter / 4; ++m) {
        const std::size_t mirrored = reverse[4 * m] >> 2;
        // Rows in lane order: lanes 0, 1, 2, 3 take source rows 0, 2, 1, 3.
        Block b{{_mm_loadu_ps(source + row_start(mirrored, 0, quarter)),
                 _mm_loadu_ps(source + row_start(mirrored, 2, quarter)),
                 _mm_loadu_ps(source + row_start(mirrored, 1, quarter)),
                 _mm_loadu_ps(source + row_start(mirrored, 3, quarter))}};
        _MM_TRANSPOSE4_PS(b.row[0], b.row[1], b.row[2], b.row[3]);
        store_reversed_rows(destination, m, quarter, b);
    }
}

void hermitian_bit_reverse(const std::complex<float>* bins, float* re, float* im, std::size_t n,
                           const std::uint32_t* reverse) noexcept {
    const std::size_t half = n / 2;
    if (n < 16) {
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t m = reverse[j];
            if (m > half) {
                re[j] = bins[n - m].real();
                im[j] = -bins[n - m].imag();
            } else {
                re[j] = bins[m].real();
                im[j] = bins[m].imag();
            }
        }
        return;
    }
    // complex<float> is an array of two floats by the standard's layout guarantee.
    const float* x = reinterpret_cast<const float*>(bins);
    const std::size_t quarter = n / 4;
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
    // Extended values p ... p+3 with p < n/2: bins p ... p+3, split into real and imaginary rows.
    auto direct = [&](std::size_t p, __m128& r, __m128& i) {
        const __m128 lo = _mm_loadu_ps(x + 2 * p);
        const __m128 hi = _mm_loadu_ps(x + 2 * p + 4);
        r = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        i = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    };
    // Extended values p ... p+3 with p >= n/2: conjugates of bins n-p ... n-p-3 (loaded in
    // ascending order from n-p-3, then reversed), except that value n/2 is bin n/2 itself.
    auto mirrored = [&](std::size_t p, __m128& r, __m128& i) {
        const std::size_t first = n - p - 3;
        const __m128 lo = _mm_loadu_ps(x + 2 * first);
        const __m128 hi = _mm_loadu_ps(x + 2 * first + 4);
        const __m128 ascending_r = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 ascending_i = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        r = _mm_shuffle_ps(ascending_r, ascending_r, _MM_SHUFFLE(0, 1, 2, 3));
        const __m128 descending_i = _mm_shuffle_ps(ascending_i, ascending_i, _MM_SHUFFLE(0, 1, 2, 3));
        i = _mm_xor_ps(descending_i, sign);
        if (p == half) {
            i = _mm_move_ss(i, descending_i);
        }
    };
    for (std::size_t m = 0; m < quarter / 4; ++m) {
        const std::size_t source = reverse[4 * m] >> 2;
        // Lanes 0, 1, 2, 3 of the destination take source rows 0, 2, 1, 3.
        Block r;
        Block i;
        direct(row_start(source, 0, quarter), r.row[0], i.row[0]);
        mirrored(row_start(source, 2, quarter), r.row[1], i.row[1]);
        direct(row_start(source, 1, quarter), r.row[2], i.row[2]);
        mirrored(row_start(source, 3, quarter), r.row[3], i.row[3]);
        _MM_TRANSPOSE4_PS(r.row[0], r.row[1], r.row[2], r.row[3]);
        _MM_TRANSPOSE4_PS(i.row[0], i.row[1], i.row[2], i.row[3]);
        store_reversed_rows(re, m, quarter, r);
        store_reversed_rows(im, m, quarter, i);
    }
}

} // namespace zrv::spectral::transforms::detail
