// Image resampling the drawing context does itself where Cairo's general paths are slow or alias: an
// area-averaging downscale (for images drawn smaller than their pixels) and a bilinear affine copy (for
// rotated images that cover a whole bitmap). Pixels in the layout of pixels.h. No allocation in the copy.
#pragma once

#include <cstdint>
#include <vector>

namespace zrv::platform::resample {

// Where an image axis lands on the device: image pixel edge 0 at `origin`, each image pixel `scale` device
// pixels long (0 < scale <= 1).
struct Placement {
    double origin;
    double scale;
};

// The device pixels [first, first + count) that an axis of `size` image pixels touches; edges within a
// hundredth of a pixel of the grid count as on it.
void coveredRange(Placement p, int size, int& first, int& count) noexcept;

// Renders the source onto device pixels [firstX, firstX + dstWidth) x [firstY, firstY + dstHeight): each is
// the source's average over the pixel's footprint, parts outside the source counting as transparent.
// Allocates scratch.
void areaResample(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst,
                  int dstWidth, int dstHeight, int dstStride, Placement x, Placement y, int firstX,
                  int firstY);

// Source-space position of the centre of destination pixel (0, 0), and its steps per destination column
// and per row, all in source pixels.
struct AffineWalk {
    double x0, y0;
    double dxColumn, dyColumn;
    double dxRow, dyRow;
};

// Replaces every destination pixel by the bilinear sample of the source at its centre (source edges extend
// outwards), with 6-bit weights: positions on the pixel grid copy pixels exactly.
void bilinearCopy(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst,
                  int dstWidth, int dstHeight, int dstStride, const AffineWalk& walk) noexcept;

// A disc of an image outside which every pixel is fully transparent (all four bytes 0): centre in source
// pixels (pixel centres at .5), radius in pixels.
struct ClearOutside {
    double x, y;
    double radius;
};

// The radius around (x, y) that holds every pixel of the image that is not fully transparent.
ClearOutside clearOutside(const std::uint8_t* src, int width, int height, int stride, double x,
                          double y) noexcept;

// Destination rows first ... first + count - 1.
struct RowRange {
    int first, count;
};

// bilinearCopy of up to maxLayers sources of one size through one walk, each into its own destination, in
// one pass: the positions and weights are worked out once for all. Where the first layer comes out fully
// transparent in a run of eight pixels (on the vector path), the other layers' pixels there are left as
// they were: for layers read only where the first one shows.
inline constexpr int maxLayers = 4;
void bilinearCopyLayers(const std::uint8_t* const* sources, std::uint8_t* const* destinations, int layers,
                        int srcWidth, int srcHeight, int srcStride, int dstWidth, int dstHeight, int dstStride,
                        const AffineWalk& walk) noexcept;
// The same for the rows `rows` only, each destination pointing at the first of them. With `firstClear`, the
// first source is transparent outside that disc: its destination pixels there are written 0 without sampling
// and the other layers' are left as they were.
void bilinearCopyLayers(const std::uint8_t* const* sources, std::uint8_t* const* destinations, int layers,
                        int srcWidth, int srcHeight, int srcStride, int dstWidth, RowRange rows,
                        int dstStride, const AffineWalk& walk, const ClearOutside* firstClear) noexcept;

} // namespace zrv::platform::resample
