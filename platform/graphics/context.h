// A drawing context: the current transform, clip, colours, line style, interpolation quality and blend mode
// form a graphics state that save/restore push and pop; paths are filled, stroked or clipped to; gradients,
// images and system-font text are drawn. Bitmap contexts draw into a caller's buffer (pixels.h layout).
// One thread per context (the main thread for the editor). Drawing never throws; an element whose
// resources cannot be made is skipped. Creating a context allocates.
//
// Coordinates follow the system drawing model the editor was designed for: the default user space of a
// bitmap context has its origin at the bottom-left corner with y pointing up, one unit per pixel. Images are
// drawn with their top row at the rectangle's maximum y, so they appear upright in a y-up space; a flipped
// (y-down) view flips locally around the image (translate by the rectangle's bottom edge, scale y by -1).
// Text is laid out upright on the output whatever the orientation of the user space.
#pragma once

#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/gradient.h"
#include "platform/graphics/image.h"
#include "platform/graphics/path.h"
#include "platform/graphics/resample.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace zrv::platform {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class FillRule { winding, evenOdd };
// Filtering of scaled or rotated images: none is nearest-neighbour; high filters best.
enum class InterpolationQuality { none, low, medium, high };
// normal draws source over destination; copy replaces the destination (colour and alpha) where drawn.
enum class BlendMode { normal, copy };

class GraphicsContext {
public:
    // A context over `height` rows of `width` pixels at `pixels` with `stride` bytes per row (a multiple of
    // 4, at least 4·width). The buffer must outlive the context; its contents are drawn over, not cleared.
    // Null for bad arguments or when memory runs out. Every drawing reaches the buffer by the time the
    // context is destroyed or flush() returns.
    static std::unique_ptr<GraphicsContext> overBitmap(std::uint8_t* pixels, int width, int height,
                                                       int stride) noexcept;

    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    void flush() noexcept;

    // Graphics state. restore() without a matching save() does nothing.
    void save() noexcept;
    void restore() noexcept;

    void translate(double dx, double dy) noexcept;
    void scale(double sx, double sy) noexcept;
    void rotate(double radians) noexcept; // from +x towards +y
    void concat(const AffineTransform& m) noexcept;
    // User space to device pixels (device y grows downwards from the top row).
    AffineTransform transform() const noexcept;

    void setFillColor(Color c) noexcept;
    void setStrokeColor(Color c) noexcept;
    void setLineWidth(double width) noexcept;
    void setLineCap(LineCap cap) noexcept;
    void setLineJoin(LineJoin join) noexcept;
    // Alternating on/off lengths starting `phase` units into the pattern; an empty list draws solid lines.
    void setLineDash(std::span<const double> lengths, double phase = 0.0) noexcept;
    void setInterpolationQuality(InterpolationQuality quality) noexcept;
    void setBlendMode(BlendMode mode) noexcept;

    // Intersects the clip with the path's (or rectangle's) interior.
    void clip(const Path& path, FillRule rule = FillRule::winding) noexcept;
    void clipToRect(Rect r) noexcept;

    void fill(const Path& path, FillRule rule = FillRule::winding) noexcept;
    void stroke(const Path& path) noexcept;
    void fillRect(Rect r) noexcept;
    void strokeRect(Rect r) noexcept;

    // Fill the clip with the gradient, only between the two ends (no extension).
    void drawLinearGradient(const Gradient& g, Point start, Point end) noexcept;
    void drawRadialGradient(const Gradient& g, Point startCentre, double startRadius, Point endCentre,
                            double endRadius) noexcept;

    // Maps the whole image onto `r` (top row at r.maxY(), see above), filtered by the interpolation quality.
    // Medium and high quality average the pixels under each output pixel when the image is drawn smaller,
    // upright and unrotated (the averaged copy is kept with the image for the next draw at the same place),
    // and sample bilinearly otherwise.
    void drawImage(const Image& image, Rect r) noexcept;
    // True when drawImage(image, r) would replace this bitmap's every pixel by sampling the image directly
    // (medium or high quality, copy blend mode, no clip, a transformed image covering the whole bitmap), with
    // the walk it would sample along: callers may then sample several images of that size alike in one pass
    // (resample::bilinearCopyLayers) straight into the bitmaps' buffers.
    bool directWalk(const Image& image, Rect r, resample::AffineWalk& walk) const noexcept;

    // One line of UTF-8 text in `color`, aligned horizontally in `box` and centred vertically on it, upright
    // on the output. Text that does not fit is not clipped.
    void drawText(std::string_view utf8, const Font& font, Color color, Rect box,
                  TextAlignment alignment = TextAlignment::centre) noexcept;
    // The size of that text in user-space units (no context needed).
    static TextMetrics measureText(std::string_view utf8, const Font& font) noexcept;

    struct Impl;
    Impl& impl() noexcept { return *impl_; }

private:
    explicit GraphicsContext(std::unique_ptr<Impl> impl) noexcept;
    bool concentricOver(const Gradient& g, Point centre, double startRadius, double endRadius) noexcept;
    std::unique_ptr<Impl> impl_;
    friend struct GraphicsContextAccess;
};

} // namespace zrv::platform
