#include "spectral/transforms/bit_reversal.h"

#include <immintrin.h>

#include <utility>

// For n >= 16 write j = (t << (b-2)) | (m << 2) | l with 2-bit t and l. Then
// reverse(j) = (rev2(l) << (b-2)) | (rev(m) << 2) | rev2(t): the 16 values of destination block m
// (rows t, lanes l) are the 16 values of source block rev(m) with rows and lanes swapped and both
// bit-reversed, i.e. one 4x4 transpose with rows 1 and 2 exchanged on the way in and on the way out.

namespace zrv::spectral::transforms::detail {
namespace {

struct Block {
    __m128 row[4];
};

// Loads source block `m` (rows at stride `quarter`) with rows 1 and 2 exchanged and transposes it.
inline Block load_transposed(const float* source, std::size_t m, std::size_t quarter) noexcept {
    const float* base = source + 4 * m;
    Block b{{_mm_loadu_ps(base), _mm_loadu_ps(base + 2 * quarter), _mm_loadu_ps(base + quarter),
             _mm_loadu_ps(base + 3 * quarter)}};
    _MM_TRANSPOSE4_PS(b.row[0], b.row[1], b.row[2], b.row[3]);
    return b;
}

inline void store_reversed_rows(float* destination, std::size_t m, std::size_t quarter,
                                const Block& b) noexcept {
    float* base = destination + 4 * m;
    _mm_storeu_ps(base, b.row[0]);
    _mm_storeu_ps(base + quarter, b.row[2]);
    _mm_storeu_ps(base + 2 * quarter, b.row[1]);
    _mm_storeu_ps(base + 3 * quarter, b.row[3]);
}

} // namespace

void bit_reverse_copy(const float* source, float* destination, std::size_t n,
                      const std::uint32_t* reverse) noexcept {
    if (n < 16) {
        for (std::size_t j = 0; j < n; ++j) {
            destination[j] = source[reverse[j]];
        }
        return;
    }
    const std::size_t quarter = n / 4;
    for (std::size_t m = 0; m < quarter / 4; ++m) {
        const std::size_t mirrored = reverse[4 * m] >> 2;
        store_reversed_rows(destination, m, quarter, load_transposed(source, mirrored, quarter));
    }
}

void bit_reverse_in_place(float* data, std::size_t n, const std::uint32_t* reverse) noexcept {
    if (n < 16) {
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t r = reverse[j];
            if (j < r) {
                std::swap(data[j], data[r]);
            }
        }
        return;
    }
    const std::size_t quarter = n / 4;
    for (std::size_t m = 0; m < quarter / 4; ++m) {
        const std::size_t mirrored = reverse[4 * m] >> 2;
        if (mirrored < m) {
            continue; // done together with block `mirrored`
        }
        const Block into_m = load_transposed(data, mirrored, quarter);
        const Block into_mirrored = load_transposed(data, m, quarter);
        store_reversed_rows(data, m, quarter, into_m);
        if (mirrored != m) {
            store_reversed_rows(data, mirrored, quarter, into_mirrored);
        }
    }
}

} // namespace zrv::spectral::transforms::detail
