// The rotor's per-pixel relighting: each covered pixel's colour is lit from the studio map by its rotated
// surface normal and its material, in premultiplied bytes. A scalar pass and a four-lane AVX2 pass that
// give the same bytes. Main thread (called by the skin); never allocates.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zrv::monodial::editor::rotor_shading {

inline constexpr int studioSize = 128;

// Premultiplied byte c at alpha a back to its straight value, rounded; 0 for a = 0.
inline unsigned unpremultiply(unsigned c, unsigned a) {
    if (a == 0) return 0;
    return std::min(255u, (255u * c + a / 2) / a);
}

// Bilinear sample of a studio map (studioSize² × red, green, blue, weight) at a normal's (x, y) in
// −1 … 1, clamped to the map; NaN counts as −1.
template <typename T> inline void sampleMap(const T* map, double x, double y, double out[4]) {
    const auto coordinate = [](double v) {
        double u = 0.5 * v + 0.5;
        if (!(u > 0.0)) u = 0.0; // negative or NaN
        if (u > 1.0) u = 1.0;
        return u * (studioSize - 1);
    };
    const double X = coordinate(x), Y = coordinate(y);
    const int ix = std::min(static_cast<int>(X), studioSize - 2);
    const int iy = std::min(static_cast<int>(Y), studioSize - 2);
    const double fx = X - ix, fy = Y - iy;
    const T* row0 = map + (static_cast<std::size_t>(iy) * studioSize + static_cast<std::size_t>(ix)) * 4;
    const T* row1 = row0 + static_cast<std::size_t>(studioSize) * 4;
    for (std::size_t k = 0; k < 4; ++k) {
        const double top = (1.0 - fx) * row0[k] + fx * row0[4 + k];
        const double bottom = (1.0 - fx) * row1[k] + fx * row1[4 + k];
        out[k] = (1.0 - fy) * top + fy * bottom;
    }
}

struct Tables {
    const double* decode;       // 256 entries: sRGB byte to linear light
    const std::uint8_t* encode; // 4097 entries: linear light i/4096 to an sRGB byte
    const float* studio;        // studioSize² × 4 values, or null for an unlit (black) studio
};

enum class Lanes { automatic, scalar, vector };

// Whether the four-lane pass can run on this processor.
bool vectorLanesAvailable() noexcept;

// Relights `count` pixels of `rotor` in place (B, G, R, A premultiplied), reading the normals of
// `lighting` and the material of `pose` at the same pixels; the rotor turned by an angle with the given
// sine and cosine. Pixels with alpha 0 are left untouched; alpha never changes.
void relight(std::uint8_t* rotor, const std::uint8_t* lighting, const std::uint8_t* pose, std::size_t count,
             double sine, double cosine, const Tables& tables, Lanes lanes = Lanes::automatic) noexcept;

} // namespace zrv::monodial::editor::rotor_shading
