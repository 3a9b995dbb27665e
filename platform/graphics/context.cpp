/*
 * Draws paths, gradients, images and text through Cairo and Pango, either into a caller's pixel
 * buffer or through a caller's Cairo context. Transform, clip, pen and blend mode live in Cairo's
 * graphics state, while colours, image filter and two flags live in a DrawState beside it, so
 * save() and restore() must move both stacks together. Drawing calls first drop out when the space
 * has collapsed or the numbers are not finite, because a Cairo error would stick to the context.
 * Concentric gradients and whole-bitmap image copies may bypass Cairo and write pixels directly,
 * which is allowed only over an owned surface with no clip set. Those paths flush the surface
 * before touching its bytes and mark it dirty afterwards.
 */
#include "platform/graphics/context.h"

#include "platform/graphics/cairo_bridge.h"
#include "platform/graphics/image_impl.h"
#include "platform/graphics/resample.h"

#include <pango/pangocairo.h>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace zrv::platform {

// What Cairo does not keep in its own graphics state: the two colours, the image filter, and whether a
// singular transform has made everything drawn invisible (Cairo would fail the context for good).
struct DrawState {
    // Cairo holds a single source for both filling and stroking, so the two colours wait here and
    // are set just before each draw.
    Color fill{0, 0, 0, 255};
    Color stroke{0, 0, 0, 255};
    InterpolationQuality quality = InterpolationQuality::medium;
    // Set by concat() and cleared only when restore() brings back a state saved before the
    // collapse.
    bool singular = false;
    // Set by the first clip() whatever its shape, since the direct pixel loops cannot consult
    // Cairo's clip and must then step aside.
    bool clipped = false;
};

// A null surface means the drawing goes through a caller's Cairo context, and that alone turns off
// the direct pixel paths.
struct GraphicsContext::Impl {
    cairo_surface_t* surface = nullptr; // owned when the context is over a bitmap
    cairo_t* cr = nullptr;              // owned (referenced when over a caller's Cairo context)
    DrawState state;
    // One entry per cairo_save() made by save(), so both stacks have the same depth.
    std::vector<DrawState> saved;
    // Zero means unknown; covers() then answers false and images are drawn through a bounding
    // rectangle instead of a full paint.
    int deviceWidth = 0; // of the target, when known
    int deviceHeight = 0;

    ~Impl() {
        // The context goes first because it holds its own reference to the surface; the flush then
        // pushes pending drawing into the caller's pixels before the surface is let go.
        if (cr != nullptr) cairo_destroy(cr);
        if (surface != nullptr) {
            cairo_surface_flush(surface);
            cairo_surface_destroy(surface);
        }
    }
};

namespace {

bool finite(double v) {
    return std::isfinite(v);
}
bool finite(Point p) {
    return finite(p.x) && finite(p.y);
}

// Looks at the same fields whatever the element's kind, so a non-finite value in a field that the
// kind does not use still rejects the whole path.
bool finite(const Path& path) {
    for (const auto& e : path.elements()) {
        if (!finite(e.points[0]) || !finite(e.points[1]) || !finite(e.points[2]) || !finite(e.radius) ||
            !finite(e.startAngle) || !finite(e.endAngle))
            return false;
    }
    return true;
}

void setSource(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// Replays the path into Cairo's current path (replacing it). False when it holds non-finite numbers.
bool replay(cairo_t* cr, const Path& path) {
    // Cleared before the check, so a rejected path leaves nothing of an earlier one behind.
    cairo_new_path(cr);
    if (!finite(path)) return false;
    for (const auto& e : path.elements()) {
        switch (e.kind) {
        case Path::Kind::move:
            cairo_move_to(cr, e.points[0].x, e.points[0].y);
            break;
        case Path::Kind::line:
            cairo_line_to(cr, e.points[0].x, e.points[0].y);
            break;
        case Path::Kind::quad: {
            // The quadratic as the cubic with the same curve.
            double x0 = e.points[0].x, y0 = e.points[0].y;
            // The curve starts where the previous element ended, which only Cairo knows at this
            // point. Each cubic control point lies two thirds of the way from an end to the
            // quadratic's control: from (0,0) by (3,3) to (6,0) gives (2,2) and (4,2).
            cairo_get_current_point(cr, &x0, &y0);
            const Point q = e.points[0], p = e.points[1];
            cairo_curve_to(cr, x0 + 2.0 / 3.0 * (q.x - x0), y0 + 2.0 / 3.0 * (q.y - y0),
                           p.x + 2.0 / 3.0 * (q.x - p.x), p.y + 2.0 / 3.0 * (q.y - p.y), p.x, p.y);
            break;
        }
        case Path::Kind::cubic:
            cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                           e.points[2].y);
            break;
        case Path::Kind::arc:
            // A negative radius counts as its absolute value, since Cairo would put the context
            // into an error state. Cairo also joins the current point to the start of the arc with
            // a straight line.
            if (e.direction == ArcDirection::increasing)
                cairo_arc(cr, e.points[0].x, e.points[0].y, std::abs(e.radius), e.startAngle, e.endAngle);
            else
                cairo_arc_negative(cr, e.points[0].x, e.points[0].y, std::abs(e.radius), e.startAngle,
                                   e.endAngle);
            break;
        case Path::Kind::close:
            cairo_close_path(cr);
            break;
        }
    }
    return true;
}

// Medium and high share one filter here; drawImage() handles reductions at these two settings
// separately by averaging. The last return serves values outside the enumeration.
cairo_filter_t filterOf(InterpolationQuality q) {
    switch (q) {
    case InterpolationQuality::none:
        return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::low:
        return CAIRO_FILTER_FAST;
    case InterpolationQuality::medium:
    case InterpolationQuality::high:
        return CAIRO_FILTER_BILINEAR;
    }
    return CAIRO_FILTER_GOOD;
}

// Takes over the pattern: it comes back ready for use, or is destroyed and null is returned. Cairo
// reports a failed creation by an error pattern rather than a null pointer, hence the status
// check.
cairo_pattern_t* withStops(cairo_pattern_t* pattern, const Gradient& g) {
    if (cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(pattern);
        return nullptr;
    }
    for (const auto& s : g.stops()) {
        // A stop without a usable position is left out, and one beyond the ends moves to the
        // nearest end, so 1.2 becomes 1.0.
        if (!finite(s.location)) continue;
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(s.location, 0.0, 1.0), s.color.red / 255.0,
                                          s.color.green / 255.0, s.color.blue / 255.0, s.color.alpha / 255.0);
    }
    // Beyond the gradient's ends the pattern is transparent, which drawRadialGradient() relies on
    // to limit its fill to a box.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    return pattern;
}

// Whether the image rectangle {0, 0, w, h} of the current user space covers every device pixel.
bool covers(cairo_t* cr, double w, double h, int deviceWidth, int deviceHeight) {
    if (deviceWidth <= 0 || deviceHeight <= 0) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The inverse takes device corners back into image space. The map is affine and the rectangle
    // convex, so four corners inside mean the whole target is inside.
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return false;
    const double corners[4][2] = {{0, 0},
                                  {static_cast<double>(deviceWidth), 0},
                                  {0, static_cast<double>(deviceHeight)},
                                  {static_cast<double>(deviceWidth), static_cast<double>(deviceHeight)}};
    for (const auto& c : corners) {
        double x = c[0], y = c[1];
        cairo_matrix_transform_point(&m, &x, &y);
        // Written as a negated test so that a NaN coordinate also answers false. With a 100 x 50
        // image at scale 2 over a 200 x 100 target, the far corner maps to (100, 50) and still
        // counts as covered.
        if (!(x >= 0.0 && x <= w && y >= 0.0 && y <= h)) return false;
    }
    return true;
}

// Places an image of w x h pixels in `r` (rows top down, so flipped against the user space): the transform
// is left in `cr` (inside the caller's save) and returned, image pixels to device pixels, with whether the
// image then covers every device pixel.
cairo_matrix_t placeImage(cairo_t* cr, Rect r, int w, int h, int deviceWidth, int deviceHeight, bool& whole) {
    // Image row 0 belongs at the top edge of the rectangle, hence the move to maxY and the
    // negative scale. In a bitmap 100 high, a 100 x 80 image in {10, 20, 50, 40} gets scale 0.5 on
    // both axes and device origin (10, 40); its last row ends at device y 80.
    cairo_translate(cr, r.x, r.maxY());
    cairo_scale(cr, r.width / w, -r.height / h);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    whole = covers(cr, w, h, deviceWidth, deviceHeight);
    return m;
}

// The image's area-averaged rendering onto device pixels [firstX, firstX + tw) x [firstY, firstY + th) for
// the given placement, made on first use and kept for the next; null when it cannot be made.
cairo_surface_t* reducedCopy(const Image& image, resample::Placement x, resample::Placement y, int firstX,
                             int firstY, int tw, int th) {
    // The image is const to callers, but the cached copy is stored in its impl. The returned
    // surface stays owned by the image and must not be destroyed by the caller.
    auto* impl = const_cast<Image::Impl*>(image.impl());
    // Origins are taken relative to the first covered pixel, so a shift by whole device pixels can
    // reuse the copy: origin 10.25 with firstX 10 and origin 14.25 with firstX 14 both give 0.25.
    // The comparison is exact.
    const double key[4] = {x.origin - firstX, x.scale, y.origin - firstY, y.scale};
    if (impl->reduced != nullptr && cairo_image_surface_get_width(impl->reduced) == tw &&
        cairo_image_surface_get_height(impl->reduced) == th && std::equal(key, key + 4, impl->reducedKey))
        return impl->reduced;
    cairo_surface_t* reduced = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
    if (cairo_surface_status(reduced) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(reduced);
        return nullptr;
    }
    try {
        // Pending Cairo drawing must reach memory before the bytes are read or written directly.
        cairo_surface_flush(impl->surface);
        cairo_surface_flush(reduced);
        resample::areaResample(cairo_image_surface_get_data(impl->surface), image.width(), image.height(),
                               cairo_image_surface_get_stride(impl->surface),
                               cairo_image_surface_get_data(reduced), tw, th,
                               cairo_image_surface_get_stride(reduced), x, y, firstX, firstY);
        cairo_surface_mark_dirty(reduced);
    } catch (...) {
        cairo_surface_destroy(reduced);
        return nullptr;
    }
    // The old copy is dropped only once the new one is complete, so a failure above leaves the
    // cache and its key as they were.
    if (impl->reduced != nullptr) cairo_surface_destroy(impl->reduced);
    impl->reduced = reduced;
    std::copy(key, key + 4, impl->reducedKey);
    return reduced;
}

// Both drawText() and measureText() set up their Pango context here. Different options in one of
// them would make measured sizes disagree with drawn ones.
void configureText(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted outlines and metrics: the same layout at every scale, so 2x renders match 1x ones.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

// The caller frees the result.
PangoFontDescription* describe(const Font& font) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.face == FontFace::monospaced ? "Monospace" : "Sans");
    pango_font_description_set_weight(desc, font.weight == FontWeight::bold       ? PANGO_WEIGHT_BOLD
                                            : font.weight == FontWeight::semibold ? PANGO_WEIGHT_SEMIBOLD
                                                                                  : PANGO_WEIGHT_NORMAL);
    // Non-finite sizes become 0 and the rest are held to 0 to 4096, which keeps the scaled value
    // well inside Pango's integer range.
    const double size = finite(font.size) ? std::clamp(font.size, 0.0, 4096.0) : 0.0;
    // An absolute size is in user units rather than points, so it does not depend on a screen
    // resolution; a size of 12 is passed as 12 * PANGO_SCALE.
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    return desc;
}

// Uses the logical rectangle, which includes line spacing and side bearings, not the inked area;
// blank text therefore still has a height. The baseline is measured down from the top of the
// layout.
TextMetrics layoutMetrics(PangoLayout* layout) {
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    TextMetrics m;
    m.width = static_cast<double>(logical.width) / PANGO_SCALE;
    m.height = static_cast<double>(logical.height) / PANGO_SCALE;
    m.baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    return m;
}

void setText(PangoLayout* layout, std::string_view utf8, const Font& font) {
    PangoFontDescription* desc = describe(font);
    pango_layout_set_font_description(layout, desc);
    // Pango copied the description into the layout, so this one can go at once.
    pango_font_description_free(desc);
    // Pango replaces invalid UTF-8 by its own marks; the length bounds the read.
    pango_layout_set_text(layout, utf8.data(),
                          static_cast<int>(std::min<std::size_t>(utf8.size(), 1u << 20)));
}

} // namespace

// The constructor is private; the Cairo bridge reaches it through this friend.
struct GraphicsContextAccess {
    // The constructor cannot be reached by std::make_unique, so the object is created with new and
    // wrapped immediately.
    static std::unique_ptr<GraphicsContext> make(std::unique_ptr<GraphicsContext::Impl> impl) {
        return std::unique_ptr<GraphicsContext>(new GraphicsContext(std::move(impl)));
    }
};

GraphicsContext::GraphicsContext(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
GraphicsContext::~GraphicsContext() = default;

// The pixels are used in place, not copied, so the buffer must outlive the context. The checks
// reject a row shorter than the width needs and a stride that is not a multiple of the four-byte
// pixel.
std::unique_ptr<GraphicsContext> GraphicsContext::overBitmap(std::uint8_t* pixels, int width, int height,
                                                             int stride) noexcept {
    if (pixels == nullptr || width <= 0 || height <= 0 || width > 32767 || height > 32767 ||
        stride < tightStride(width) || stride % 4 != 0)
        return nullptr;
    try {
        auto impl = std::make_unique<Impl>();
        impl->surface =
            cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
        // On this and the next early return, the Impl destructor releases whatever has been
        // created so far.
        if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
        impl->cr = cairo_create(impl->surface);
        if (cairo_status(impl->cr) != CAIRO_STATUS_SUCCESS) return nullptr;
        // The default user space: origin at the bottom-left corner, y up.
        cairo_matrix_t m;
        // Maps user y to height - y: in a bitmap 100 high, user y 0 lands on device y 100 and user
        // y 100 on device y 0.
        cairo_matrix_init(&m, 1.0, 0.0, 0.0, -1.0, 0.0, static_cast<double>(height));
        cairo_set_matrix(impl->cr, &m);
        cairo_set_antialias(impl->cr, CAIRO_ANTIALIAS_GOOD);
        impl->deviceWidth = width;
        impl->deviceHeight = height;
        return GraphicsContextAccess::make(std::move(impl));
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<GraphicsContext> contextOverCairo(cairo_t* cr) noexcept {
    if (cr == nullptr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return nullptr;
    try {
        auto impl = std::make_unique<GraphicsContext::Impl>();
        // The added reference is balanced by cairo_destroy() in the destructor. The surface member
        // stays null, so the caller keeps ownership of its target and drawing goes through Cairo.
        impl->cr = cairo_reference(cr);
        cairo_surface_t* target = cairo_get_target(cr);
        // Only an image surface can be asked for its pixel size; for other targets it stays 0,
        // meaning unknown.
        if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) {
            impl->deviceWidth = cairo_image_surface_get_width(target);
            impl->deviceHeight = cairo_image_surface_get_height(target);
        }
        return GraphicsContextAccess::make(std::move(impl));
    } catch (...) {
        return nullptr;
    }
}

cairo_t* cairoOf(GraphicsContext& context) noexcept {
    return context.impl().cr;
}

void GraphicsContext::flush() noexcept {
    if (impl_->surface != nullptr)
        cairo_surface_flush(impl_->surface);
    else
        cairo_surface_flush(cairo_get_target(impl_->cr));
}

void GraphicsContext::save() noexcept {
    try {
        // Recorded before cairo_save(), so Cairo's stack never gets an entry that this one lacks.
        impl_->saved.push_back(impl_->state);
    } catch (...) {
        return; // no room to record it: the matching restore() then does nothing either
    }
    cairo_save(impl_->cr);
}

void GraphicsContext::restore() noexcept {
    // An unmatched cairo_restore() would put the context into a lasting error state, so a surplus
    // call is ignored.
    if (impl_->saved.empty()) return;
    impl_->state = impl_->saved.back();
    impl_->saved.pop_back();
    cairo_restore(impl_->cr);
}

void GraphicsContext::translate(double dx, double dy) noexcept {
    concat({1.0, 0.0, 0.0, 1.0, dx, dy});
}

void GraphicsContext::scale(double sx, double sy) noexcept {
    concat({sx, 0.0, 0.0, sy, 0.0, 0.0});
}

void GraphicsContext::rotate(double radians) noexcept {
    const double c = std::cos(radians), s = std::sin(radians);
    // Positive angles turn the x axis towards the y axis: a quarter turn sends (1, 0) to (0, 1).
    // In the default y-up space that is counter-clockwise on the output.
    concat({c, s, -s, c, 0.0, 0.0});
}

// The new transform applies to coordinates before the ones already in place, so the last call made
// is the first to act on a point.
void GraphicsContext::concat(const AffineTransform& m) noexcept {
    if (impl_->state.singular) return;
    // The determinant is the factor by which areas change; scale(0, 1) gives 0. It is also tested
    // for being finite, because finite entries can still overflow in the products.
    const double det = m.a * m.d - m.b * m.c;
    if (!finite(m.a) || !finite(m.b) || !finite(m.c) || !finite(m.d) || !finite(m.tx) || !finite(m.ty) ||
        !finite(det) || det == 0.0) {
        impl_->state.singular = true; // everything drawn in a collapsed space has no area
        return;
    }
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
    cairo_transform(impl_->cr, &cm);
    if (cairo_status(impl_->cr) != CAIRO_STATUS_SUCCESS) impl_->state.singular = true;
}

// Includes the default flip of a bitmap context, so a fresh one 100 high answers {1, 0, 0, -1, 0,
// 100}. A transform that collapsed the space was not passed to Cairo and does not show here.
AffineTransform GraphicsContext::transform() const noexcept {
    cairo_matrix_t m;
    cairo_get_matrix(impl_->cr, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void GraphicsContext::setFillColor(Color c) noexcept {
    impl_->state.fill = c;
}
void GraphicsContext::setStrokeColor(Color c) noexcept {
    impl_->state.stroke = c;
}

void GraphicsContext::setLineWidth(double width) noexcept {
    // An unusable width leaves the previous one in force. Zero passes and strokes nothing.
    if (finite(width) && width >= 0.0) cairo_set_line_width(impl_->cr, width);
}

void GraphicsContext::setLineCap(LineCap cap) noexcept {
    cairo_set_line_cap(impl_->cr, cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                                  : cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join) noexcept {
    cairo_set_line_join(impl_->cr, join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                   : join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::setLineDash(std::span<const double> lengths, double phase) noexcept {
    // Cairo puts the context into an error state for negative lengths or an all-zero pattern.
    bool any = false;
    for (double l : lengths) {
        // One bad length rejects the whole call and keeps the current dash: {4, -1} changes
        // nothing.
        if (!finite(l) || l < 0.0) return;
        any = any || l > 0.0;
    }
    if (!finite(phase)) return;
    // No lengths, or only zeros such as {0, 0}, mean a solid line.
    if (lengths.empty() || !any) {
        cairo_set_dash(impl_->cr, nullptr, 0, 0.0);
        return;
    }
    // Cairo copies the array, so the caller's span need not outlive the call. Entries past the
    // first 1024 are dropped.
    cairo_set_dash(impl_->cr, lengths.data(), static_cast<int>(std::min<std::size_t>(lengths.size(), 1024)),
                   phase);
}

void GraphicsContext::setInterpolationQuality(InterpolationQuality quality) noexcept {
    impl_->state.quality = quality;
}

void GraphicsContext::setBlendMode(BlendMode mode) noexcept {
    // The operator also decides which direct path may run: directWalk() needs SOURCE because it
    // overwrites pixels, and concentricOver() needs OVER because it blends.
    cairo_set_operator(impl_->cr, mode == BlendMode::copy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
}

// Cairo intersects the path with the clip in force, so the visible area can only shrink until
// restore() brings back the earlier one.
void GraphicsContext::clip(const Path& path, FillRule rule) noexcept {
    cairo_t* cr = impl_->cr;
    if (impl_->state.singular || !replay(cr, path)) {
        // An unusable clip path clips everything away, as an empty one would.
        cairo_new_path(cr);
        cairo_rectangle(cr, 0, 0, 0, 0);
    }
    cairo_set_fill_rule(cr, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
    // Set even when the clip encloses the whole target; that costs speed but not correctness.
    impl_->state.clipped = true;
}

void GraphicsContext::clipToRect(Rect r) noexcept {
    Path p;
    try {
        p.addRect(r);
    } catch (...) {
    }
    // A failed addRect() still leads here, so a path left empty clips everything away instead of
    // leaving the drawing unbounded.
    clip(p);
}

void GraphicsContext::fill(const Path& path, FillRule rule) noexcept {
    cairo_t* cr = impl_->cr;
    // A rejected path draws nothing, and clearing Cairo's current path keeps leftovers out of the
    // next operation.
    if (impl_->state.singular || !replay(cr, path)) return cairo_new_path(cr);
    cairo_set_fill_rule(cr, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setSource(cr, impl_->state.fill);
    cairo_fill(cr);
}

// Width, cap, join and dash come from Cairo's state. The pen is shaped by the transform in force
// now, so an uneven scale gives an uneven line.
void GraphicsContext::stroke(const Path& path) noexcept {
    cairo_t* cr = impl_->cr;
    if (impl_->state.singular || !replay(cr, path)) return cairo_new_path(cr);
    setSource(cr, impl_->state.stroke);
    cairo_stroke(cr);
}

// Goes straight to Cairo without building a Path, so no path elements are allocated. The fill rule
// left by an earlier call does not matter, since a single rectangle fills alike under both.
void GraphicsContext::fillRect(Rect r) noexcept {
    if (impl_->state.singular || !finite(r.x) || !finite(r.y) || !finite(r.width) || !finite(r.height))
        return;
    cairo_t* cr = impl_->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    setSource(cr, impl_->state.fill);
    cairo_fill(cr);
}

// The line is centred on the edge, so a width of 2 covers one unit inside the rectangle and one
// outside.
void GraphicsContext::strokeRect(Rect r) noexcept {
    if (impl_->state.singular || !finite(r.x) || !finite(r.y) || !finite(r.width) || !finite(r.height))
        return;
    cairo_t* cr = impl_->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    setSource(cr, impl_->state.stroke);
    cairo_stroke(cr);
}

void GraphicsContext::drawLinearGradient(const Gradient& g, Point start, Point end) noexcept {
    if (impl_->state.singular || !finite(start) || !finite(end) || g.stops().empty()) return;
    cairo_pattern_t* pattern = withStops(cairo_pattern_create_linear(start.x, start.y, end.x, end.y), g);
    if (pattern == nullptr) return;
    cairo_set_source(impl_->cr, pattern);
    // Paints the whole clip. Beyond the two end points the pattern is transparent: with normal
    // blending those pixels stay, but in copy mode they are cleared.
    cairo_paint(impl_->cr);
    // The context keeps its own reference to its source, so ours can be released.
    cairo_pattern_destroy(pattern);
}

namespace {

bool hasAvx2() {
    // Asked of the processor once and remembered by the function-local static.
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
}

// concentricOver's pixels x0 ... of one row, four at a time, with its operations on each: the same doubles
// for the distance and the table index, and (p * (255 - a) + 127) div 255 as (v + 1 + (v >> 8)) >> 8, exact
// for every v up to 65152 (all byte products), in 16-bit lanes. Returns the first pixel left undone.
__attribute__((target("avx2"))) int concentricRow(std::uint8_t* row, int x0, int x1, double dy, double cx,
                                                  double reach2, double inner, double inner2,
                                                  double perDevice, const std::uint8_t* table) {
    // Must equal the step count in concentricOver(), whose table has 257 entries; index 256 is the
    // last valid one.
    constexpr int steps = 256;
    const __m256d dy2 = _mm256_set1_pd(dy * dy);
    const __m128i zero = _mm_setzero_si128();
    int x = x0;
    // Handles whole groups of four only. From 10 to 21 it does 10 to 17 and returns 18, leaving
    // three pixels to the caller's scalar loop.
    for (; x + 4 <= x1; x += 4) {
        const __m256d dx = _mm256_sub_pd(
            _mm256_add_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3))),
                          _mm256_set1_pd(0.5)),
            _mm256_set1_pd(cx));
        const __m256d d2 = _mm256_add_pd(_mm256_mul_pd(dx, dx), dy2);
        // Both comparisons are strict, as in the scalar loop, so a pixel centre exactly on either
        // circle is drawn.
        const __m256d outside = _mm256_or_pd(_mm256_cmp_pd(d2, _mm256_set1_pd(reach2), _CMP_GT_OQ),
                                             _mm256_cmp_pd(d2, _mm256_set1_pd(inner2), _CMP_LT_OQ));
        // One bit per pixel, set when it lies outside the ring; four set bits mean the group needs
        // no work.
        const int skipped = _mm256_movemask_pd(outside);
        if (skipped == 0xf) continue;
        const __m128i index =
            _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(
                              _mm256_mul_pd(_mm256_sub_pd(_mm256_sqrt_pd(d2), _mm256_set1_pd(inner)),
                                            _mm256_set1_pd(perDevice)),
                              _mm256_set1_pd(0.5))),
                          _mm_set1_epi32(steps));
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
        std::uint32_t colour[4];
        // A pixel outside the ring can have an index below zero, so it reads entry 0 instead. That
        // colour is discarded by the stay mask.
        for (int j = 0; j < 4; ++j)
            std::memcpy(&colour[j], table + 4 * ((skipped >> j) & 1 ? 0 : at[j]), 4);
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour));
        // Table entries are stored B, G, R, A, so alpha is the top byte of the little-endian word.
        const __m128i alpha = _mm_srli_epi32(c, 24);
        // Pixels outside the ring, or where the gradient is clear, stay as they are.
        const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
        // Spreads each bit of skipped over its own 32-bit lane: the value 5 keeps pixels 0 and 2.
        const __m128i stay = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(skipped), bits), bits),
                                          _mm_cmpeq_epi32(alpha, zero));
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * 4));
        // 255 - alpha for each channel word of each pixel.
        const __m128i inverse = _mm_sub_epi32(_mm_set1_epi32(255), alpha);
        // Doubles the weight into both 16-bit halves; the unpacking below doubles it again, giving
        // one weight for each of a pixel's four channels.
        const __m128i inverseWords = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
        const auto half = [&](__m128i px, __m128i weights, __m128i colours) {
            const __m128i v = _mm_add_epi16(_mm_mullo_epi16(px, weights), _mm_set1_epi16(127));
            // Divides by 255 without a division. For a pixel value of 200 and weight 127, v is
            // 25527 and (25527 + 1 + 99) >> 8 is 100, the same as 25527 / 255.
            const __m128i q =
                _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_set1_epi16(1)), _mm_srli_epi16(v, 8)), 8);
            return _mm_add_epi16(q, colours);
        };
        const __m128i low = half(_mm_unpacklo_epi8(pixels, zero),
                                 _mm_unpacklo_epi32(inverseWords, inverseWords), _mm_unpacklo_epi8(c, zero));
        const __m128i high = half(_mm_unpackhi_epi8(pixels, zero),
                                  _mm_unpackhi_epi32(inverseWords, inverseWords), _mm_unpackhi_epi8(c, zero));
        // Packing saturates at 255, which matches the std::min in the scalar loop.
        const __m128i blended = _mm_packus_epi16(low, high);
        // All 16 bytes are stored, but pixels marked to stay are written back with their old
        // value.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x * 4), _mm_blendv_epi8(blended, pixels, stay));
    }
    return x;
}

} // namespace

// A glow-like gradient (concentric circles, drawn over an unclipped bitmap in a space scaled alike on both
// axes) shaded per device pixel directly: Cairo's general radial gradient costs several times more.
// Colours are interpolated unpremultiplied between stops, then composited over the bitmap. False when the
// case does not apply and Cairo must draw it.
bool GraphicsContext::concentricOver(const Gradient& g, Point centre, double startRadius,
                                     double endRadius) noexcept {
    Impl& d = *impl_;
    // The loops below write raw bytes with source-over arithmetic, so they need the bitmap itself,
    // no clip and the OVER operator. Equal or reversed radii are left to Cairo, which also keeps
    // the ring width in the later division above zero.
    if (d.surface == nullptr || d.state.clipped || cairo_get_operator(d.cr) != CAIRO_OPERATOR_OVER ||
        !(endRadius > startRadius))
        return false;
    cairo_matrix_t m;
    cairo_get_matrix(d.cr, &m);
    // With no rotation or skew and the same scale on both axes, circles stay circles in device
    // space. Comparing absolute values admits the mirrored y axis of the default space.
    if (m.xy != 0.0 || m.yx != 0.0 || std::abs(m.xx) != std::abs(m.yy) || m.xx == 0.0) return false;
    const auto stops = g.stops();
    // The table search walks the stops in order. The negated test also turns away a NaN location
    // next to another stop.
    for (std::size_t i = 1; i < stops.size(); ++i)
        if (!(stops[i].location >= stops[i - 1].location)) return false;
    // Device pixels per user unit; from here on centre and radii are in device pixels.
    const double unit = std::abs(m.xx);
    const double cx = m.xx * centre.x + m.x0, cy = m.yy * centre.y + m.y0;
    const double reach = endRadius * unit;
    // The circle's box cut to the bitmap, with x1 and y1 exclusive. A centre at 50 and a reach of
    // 20.5 give 29 to 72 before cutting.
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - reach)));
    const int x1 = std::min(d.deviceWidth, static_cast<int>(std::ceil(cx + reach)) + 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - reach)));
    const int y1 = std::min(d.deviceHeight, static_cast<int>(std::ceil(cy + reach)) + 1);
    cairo_surface_flush(d.surface);
    std::uint8_t* data = cairo_image_surface_get_data(d.surface);
    const int stride = cairo_image_surface_get_stride(d.surface);
    // The premultiplied colour (B, G, R, A) at t = i / steps.
    constexpr int steps = 256;
    std::uint8_t table[steps + 1][4];
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        std::size_t k = 0;
        // Finds the segment holding t: with stops at 0, 0.5 and 1, t = 0.75 stops at k = 1 and
        // gives f = 0.5 below.
        while (k + 1 < stops.size() && stops[k + 1].location < t)
            ++k;
        const GradientStop& a = stops[k];
        const GradientStop& b = stops[std::min(k + 1, stops.size() - 1)];
        // The span is 0 where two stops coincide or when a and b are both the last stop. The
        // choice then falls on one side of the jump, so nothing is divided by zero and the last
        // colour continues to the end.
        const double span = b.location - a.location;
        const double f =
            span > 0.0 ? std::clamp((t - a.location) / span, 0.0, 1.0) : (t < a.location ? 0.0 : 1.0);
        // Alpha as a fraction from 0 to 1. The colours are mixed first and multiplied by it
        // afterwards, so red 255 at alpha 128 is stored as 128.
        const double alpha = (a.color.alpha + (b.color.alpha - a.color.alpha) * f) / 255.0;
        table[i][0] =
            static_cast<std::uint8_t>((a.color.blue + (b.color.blue - a.color.blue) * f) * alpha + 0.5);
        table[i][1] =
            static_cast<std::uint8_t>((a.color.green + (b.color.green - a.color.green) * f) * alpha + 0.5);
        table[i][2] =
            static_cast<std::uint8_t>((a.color.red + (b.color.red - a.color.red) * f) * alpha + 0.5);
        table[i][3] = static_cast<std::uint8_t>(alpha * 255.0 + 0.5);
    }
    const double reach2 = reach * reach, inner = startRadius * unit, inner2 = inner * inner;
    // Table steps per device pixel of distance: a ring 64 pixels wide gives 4, so a pixel 10 from
    // the inner edge uses entry 40.
    const double perDevice = steps / (unit * (endRadius - startRadius));
    const bool vector = hasAvx2();
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        // Distances are taken to pixel centres, hence the half.
        const double dy = y + 0.5 - cy;
        int x = x0;
        if (vector) x = concentricRow(row, x0, x1, dy, cx, reach2, inner, inner2, perDevice, &table[0][0]);
        // Finishes the pixels the vector version left, or does the whole row without AVX2. Both
        // versions must round alike, or a seam would show where they meet.
        for (; x < x1; ++x) {
            const double dx = x + 0.5 - cx;
            const double d2 = dx * dx + dy * dy;
            // Comparing squares avoids a square root for pixels outside the ring.
            if (d2 > reach2 || d2 < inner2) continue;
            const int i = std::min(steps, static_cast<int>((std::sqrt(d2) - inner) * perDevice + 0.5));
            const std::uint8_t* c = table[i];
            const int sa = c[3];
            if (sa == 0) continue;
            std::uint8_t* px = row + x * 4;
            for (int k = 0; k < 4; ++k)
                px[k] = static_cast<std::uint8_t>(std::min(255, c[k] + (px[k] * (255 - sa) + 127) / 255));
        }
    }
    // Tells Cairo that the bytes changed behind its back. The sizes are held at 0 for a circle
    // that misses the bitmap.
    cairo_surface_mark_dirty_rectangle(d.surface, x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    return true;
}

void GraphicsContext::drawRadialGradient(const Gradient& g, Point startCentre, double startRadius,
                                         Point endCentre, double endRadius) noexcept {
    // Negative radii are refused here, along with non-finite numbers and a gradient without stops.
    if (impl_->state.singular || !finite(startCentre) || !finite(endCentre) || !finite(startRadius) ||
        !finite(endRadius) || startRadius < 0.0 || endRadius < 0.0 || g.stops().empty())
        return;
    cairo_pattern_t* pattern =
        withStops(cairo_pattern_create_radial(startCentre.x, startCentre.y, startRadius, endCentre.x,
                                              endCentre.y, endRadius),
                  g);
    if (pattern == nullptr) return;
    cairo_t* cr = impl_->cr;
    // The direct version serves circles with one common centre only. When it declines, it has
    // drawn nothing and Cairo continues with the pattern made above.
    if (startCentre == endCentre && concentricOver(g, startCentre, startRadius, endRadius)) {
        cairo_pattern_destroy(pattern);
        return;
    }
    cairo_set_source(cr, pattern);
    // Without extension nothing lies outside the two circles' bounds (a unit of margin for edge pixels),
    // so only that box is filled rather than the whole clip.
    const double left = std::min(startCentre.x - startRadius, endCentre.x - endRadius) - 1.0;
    // Top and bottom only mean the smaller and larger y; in a y-up space the smaller one is lower
    // on the output.
    const double top = std::min(startCentre.y - startRadius, endCentre.y - endRadius) - 1.0;
    const double right = std::max(startCentre.x + startRadius, endCentre.x + endRadius) + 1.0;
    const double bottom = std::max(startCentre.y + startRadius, endCentre.y + endRadius) + 1.0;
    cairo_new_path(cr);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

// Decides whether drawImage() may sample the image straight into the bitmap. It leaves the context
// as it was and fills walk only when it answers true.
bool GraphicsContext::directWalk(const Image& image, Rect r, resample::AffineWalk& walk) const noexcept {
    if (cairoSurfaceOf(image) == nullptr || impl_->state.singular || !finite(r.x) || !finite(r.y) ||
        !finite(r.width) || !finite(r.height) || r.width == 0.0 || r.height == 0.0)
        return false;
    const bool filtered = impl_->state.quality == InterpolationQuality::medium ||
                          impl_->state.quality == InterpolationQuality::high;
    if (!filtered || impl_->surface == nullptr || impl_->state.clipped) return false;
    cairo_t* cr = impl_->cr;
    // Direct sampling replaces pixels without blending, which is right only in copy mode.
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_SOURCE) return false;
    const int w = image.width(), h = image.height();
    // placeImage() changes the transform, and only the resulting matrix is wanted, so the change
    // is undone at once.
    cairo_save(cr);
    bool whole = false;
    const cairo_matrix_t m = placeImage(cr, r, w, h, impl_->deviceWidth, impl_->deviceHeight, whole);
    cairo_restore(cr);
    // Direct sampling writes the whole target, so the image must cover it. The determinant is the
    // area one image pixel takes on the device: a scale of 0.8 on both axes gives 0.64 and passes,
    // while 0.7 gives 0.49 and is refused, as bilinear sampling would skip too many pixels.
    if (!whole || !(std::abs(m.xx * m.yy - m.xy * m.yx) > 0.5)) return false;
    cairo_matrix_t inverse = m;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
    // The centre of device pixel (0, 0), taken back into image space as the starting position.
    double x0 = 0.5, y0 = 0.5;
    cairo_matrix_transform_point(&inverse, &x0, &y0);
    // After the start come the image-space steps for one device pixel to the right (xx, yx) and
    // for one device row down (xy, yy).
    walk = {x0, y0, inverse.xx, inverse.yx, inverse.xy, inverse.yy};
    return true;
}

// Tries three ways in turn: direct sampling over a whole bitmap, an averaged copy for reductions,
// and Cairo's own filtering for the rest.
void GraphicsContext::drawImage(const Image& image, Rect r) noexcept {
    cairo_surface_t* surface = cairoSurfaceOf(image);
    if (surface == nullptr || impl_->state.singular || !finite(r.x) || !finite(r.y) || !finite(r.width) ||
        !finite(r.height) || r.width == 0.0 || r.height == 0.0)
        return;
    const int w = image.width(), h = image.height();

    // Replacing a whole bitmap by a transformed image (rotated layers): sampled directly, which is several
    // times faster than Cairo's general affine path.
    if (resample::AffineWalk walk{}; directWalk(image, r, walk)) {
        cairo_surface_flush(impl_->surface);
        cairo_surface_flush(surface);
        resample::bilinearCopy(cairo_image_surface_get_data(surface), w, h,
                               cairo_image_surface_get_stride(surface),
                               cairo_image_surface_get_data(impl_->surface), impl_->deviceWidth,
                               impl_->deviceHeight, cairo_image_surface_get_stride(impl_->surface), walk);
        cairo_surface_mark_dirty(impl_->surface);
        return;
    }

    cairo_t* cr = impl_->cr;
    const bool filtered = impl_->state.quality == InterpolationQuality::medium ||
                          impl_->state.quality == InterpolationQuality::high;
    cairo_save(cr);
    bool whole = false;
    const cairo_matrix_t m = placeImage(cr, r, w, h, impl_->deviceWidth, impl_->deviceHeight, whole);

    // Averaging applies to an upright, unrotated image that is not enlarged on either axis and is
    // reduced on at least one. The 0.999 lets an almost exact 1:1 placement take the ordinary path
    // instead of building a copy.
    if (filtered && m.xy == 0.0 && m.yx == 0.0 && m.xx > 0.0 && m.yy > 0.0 && m.xx <= 1.0 && m.yy <= 1.0 &&
        (m.xx < 0.999 || m.yy < 0.999)) {
        // Drawn smaller: bilinear filtering would skip pixels and alias. The image is averaged over each
        // device pixel once, kept with the image while it is drawn at the same place, and copied.
        const resample::Placement px{m.x0, m.xx}, py{m.y0, m.yy};
        int firstX, firstY, tw, th;
        resample::coveredRange(px, w, firstX, tw);
        resample::coveredRange(py, h, firstY, th);
        // When the copy cannot be made, control falls through to the filtered drawing below, which
        // gives a coarser picture but still draws.
        if (cairo_surface_t* reduced = reducedCopy(image, px, py, firstX, firstY, tw, th)) {
            // The copy is already in device pixels, so the transform is dropped and nearest
            // filtering moves each pixel over unchanged.
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, reduced, firstX, firstY);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_new_path(cr);
            cairo_rectangle(cr, firstX, firstY, tw, th);
            cairo_fill(cr);
            // Balances the cairo_save() above on this early exit; without it the identity
            // transform would remain in force.
            cairo_restore(cr);
            return;
        }
    }
    const double sw = w, sh = h;
    cairo_surface_t* source = surface;
    // Must follow placeImage(), because Cairo fixes a source to the transform in force when it is
    // set. Each call makes a new pattern, so the filter and extend settings below do not carry
    // over to other draws.
    cairo_set_source_surface(cr, source, 0.0, 0.0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, filterOf(impl_->state.quality));
    // Edge pixels repeat outward so a scaled image keeps solid borders; the rectangle bounds it.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    if (whole) {
        // The image covers the whole target: painting gives the same pixels without a mask.
        cairo_paint(cr);
    } else {
        // The current space counts image pixels, so this rectangle is exactly the image's area.
        cairo_new_path(cr);
        cairo_rectangle(cr, 0.0, 0.0, sw, sh);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void GraphicsContext::drawText(std::string_view utf8, const Font& font, Color color, Rect box,
                               TextAlignment alignment) noexcept {
    if (impl_->state.singular || utf8.empty() || !finite(box.x) || !finite(box.y) || !finite(box.width) ||
        !finite(box.height))
        return;
    cairo_t* cr = impl_->cr;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    if (layout == nullptr) return;
    // Font options must be in place before the layout is measured, or the sizes used for alignment
    // would differ from the drawn text.
    configureText(pango_layout_get_context(layout));
    setText(layout, utf8, font);
    pango_cairo_update_layout(cr, layout);
    // Taken in user units before any mirroring, which does not change the sizes.
    const TextMetrics m = layoutMetrics(layout);

    cairo_save(cr);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // A negative determinant means the space is mirrored, in which glyphs would come out upside
    // down. For a box from y 20 to 60 the flip maps y to 80 - y, which swaps the edges and keeps
    // the middle at 40, so the positioning below needs no second case.
    if (ctm.xx * ctm.yy - ctm.xy * ctm.yx < 0.0) {
        // A y-up user space: mirror the box onto itself so the glyphs stand upright on the output.
        cairo_translate(cr, 0.0, box.y + box.maxY());
        cairo_scale(cr, 1.0, -1.0);
        pango_cairo_update_layout(cr, layout);
    }
    // Left alignment is the default. Text 60 wide centred in a box 100 wide starts 20 in; wider
    // text runs past the box, since nothing here wraps or clips it.
    double x = box.x;
    if (alignment == TextAlignment::centre)
        x = box.midX() - m.width * 0.5;
    else if (alignment == TextAlignment::right)
        x = box.maxX() - m.width;
    // The layout is drawn from its top-left corner, so half its height is taken off to centre it
    // vertically.
    cairo_move_to(cr, x, box.midY() - m.height * 0.5);
    setSource(cr, color);
    pango_cairo_show_layout(cr, layout);
    // Cairo's current path is not part of what save and restore cover, so the point set by the
    // move is cleared by hand.
    cairo_new_path(cr);
    cairo_restore(cr);
    g_object_unref(layout);
}

// Needs no drawing target: it lays the text out in a fresh Pango context with the same font setup
// as drawText(). A failure on the way gives default metrics.
TextMetrics GraphicsContext::measureText(std::string_view utf8, const Font& font) noexcept {
    // The default font map belongs to Pango and is not released here, unlike the context and
    // layout created from it.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (map == nullptr) return {};
    PangoContext* context = pango_font_map_create_context(map);
    if (context == nullptr) return {};
    configureText(context);
    PangoLayout* layout = pango_layout_new(context);
    TextMetrics m;
    if (layout != nullptr) {
        setText(layout, utf8, font);
        m = layoutMetrics(layout);
        g_object_unref(layout);
    }
    g_object_unref(context);
    return m;
}

} // namespace zrv::platform
