/*
 * Paints a knob face from layered artwork and keeps the costly part, the relit rotor, between
 * paints. load() reads the images and derives the glyph paths, the two colour tables and the
 * studio map; these are what the painting draws from, so it has to succeed first. paint() turns
 * one value into two angles, then stacks the base, the arc, the rotor, the optional value text and
 * the power button. The rotor image is drawn from the pixels of rotorLayer, so that buffer, the
 * cached image and the cached angle must change together.
 */
#include "editor/skin.h"

#include "editor/rotor_shading.h"
#include "face_common/knob_policy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace zrv::monodial::editor {
namespace {

using platform::Color;
using platform::GraphicsContext;
using platform::Image;
using platform::Point;
using platform::Rect;

// Also the rotor curve's knee: at value 0.7 calibratedAngle() returns this very angle, so the
// artwork is drawn there with no turn.
constexpr double rotorArtworkAngle = 44.7673; // the rotor artwork shows its pointer here
// 0.4 of 135, which makes both segment slopes in calibratedAngle() 135 and the arc's curve a
// straight line.
constexpr double arcKnee = 54.0;
constexpr Point pivot{491.5, 478.0};
// The layer buffers hold one pixel per artwork unit of this window; the pivot falls at (176.5,
// 176) inside it.
constexpr Rect rotorWindow{315.0, 302.0, rotorWindowSize, rotorWindowSize};
constexpr Rect artworkRect{0.0, 0.0, artworkWidth, artworkHeight};
// Has to reach beyond the artwork corner farthest from the pivot, or the wedge's rim would cut
// into the arc layer.
constexpr double wedgeRadius = 1200.0;
constexpr Point powerCentre{217.0, 167.5};
// Centred on powerCentre (204.5 + 12.5 = 217, 155 + 12.5 = 167.5); move the two together.
constexpr Rect powerDisc{204.5, 155.0, 25.0, 25.0};

using rotor_shading::unpremultiply;

} // namespace

// Maps 0 ... 1 to -135 ... 135 degrees, odd about 0.5, through a monotone cubic that passes the
// knee at 0.4 of the half range: 0.5 gives 0, 0.7 the knee, 0.3 minus the knee. Finite values
// outside the range stop at the ends; NaN and both infinities count as 0.5.
double calibratedAngle(double value, double knee) noexcept {
    if (!std::isfinite(value)) value = 0.5;
    double s = 2.0 * std::min(value, 1.0) - 1.0;
    if (value < 0.0) s = -1.0;
    const double e = std::abs(s);

    // Mean slopes of the two segments, 0.4 and 0.6 long. The knee's tangent m1 is their weighted
    // harmonic mean, which keeps the curve from overshooting; m0 and m2 are three-point end
    // tangents. For knee 44.7673 the slopes are about 111.9 and 150.4, and m1 about 127.1.
    const double d0 = knee / 0.4;
    const double d1 = (135.0 - knee) / 0.6;
    const double m0 = 1.4 * d0 - 0.4 * d1;
    const double m1 = 3.0 / (1.6 / d0 + 1.4 / d1);
    const double m2 = 1.6 * d1 - 0.6 * d0;

    double start, end, length, mStart, mEnd, t;
    if (e <= 0.4) {
        start = 0.0, end = knee, length = 0.4, mStart = m0, mEnd = m1;
        t = e / 0.4;
    } else {
        start = knee, end = 135.0, length = 0.6, mStart = m1, mEnd = m2;
        t = (e - 0.4) / 0.6;
    }
    const double t2 = t * t, t3 = t2 * t;
    // Cubic Hermite form. The tangents are per unit of e while t runs 0 ... 1 over the segment,
    // hence the factor length.
    const double p = (2.0 * t3 - 3.0 * t2 + 1.0) * start + (t3 - 2.0 * t2 + t) * length * mStart +
                     (-2.0 * t3 + 3.0 * t2) * end + (t3 - t2) * length * mEnd;
    return std::copysign(std::abs(p), s);
}

// Local y = 0 lands on the rectangle's bottom edge and y = height on its top. The save and restore
// keep this flip from later drawing.
void drawImage(GraphicsContext& ctx, const Image& image, Rect rect) noexcept {
    ctx.save();
    ctx.translate(rect.x, rect.y + rect.height);
    ctx.scale(1.0, -1.0);
    ctx.drawImage(image, {0.0, 0.0, rect.width, rect.height});
    ctx.restore();
}

// NaN equals no angle, itself included, so an unset cache can't match a request.
Skin::Skin() noexcept : rotorCacheAngle(std::numeric_limits<double>::quiet_NaN()) {}

Skin::~Skin() = default;

// Any failure, exceptions included, returns false and may leave members partly filled.
bool Skin::load(const platform::Bundle& bundle) noexcept {
    try {
        for (int slot = 0; slot < slotCount; ++slot) {
            const auto url =
                bundle.urlForResource(artworkNames[static_cast<std::size_t>(slot)], "png", "ZRVArtwork");
            if (!url) return false;
            images[static_cast<std::size_t>(slot)] = Image::readPng(*url);
            if (!images[static_cast<std::size_t>(slot)]) return false;
        }
        // These layers are all drawn into the same artworkRect, so they must agree in size to line
        // up.
        for (Slot slot : {base, rotor, lighting, arc, pose})
            if (images[slot].width() != artworkWidth || images[slot].height() != artworkHeight) return false;
        if (images[studio].width() != studioSize || images[studio].height() != studioSize) return false;
        // Must follow the size check: the pixels are read with the artwork's dimensions, not the
        // image's own.
        rotorClear = platform::resample::clearOutside(images[rotor].pixels(), artworkWidth, artworkHeight,
                                                      images[rotor].stride(), pivot.x, pivot.y);

        // Kept in the alphabet's order, so the index from glyphIndex() serves both arrays in
        // lettering().
        for (std::size_t i = 0; i < alphabet.size(); ++i) {
            glyphPaths[i] = glyphPath(alphabet[i].path);
            if (!glyphPaths[i]) return false;
        }

        for (int k = 0; k < 256; ++k) {
            const double c = k / 255.0;
            // sRGB to linear light. Byte 10 (0.0392) still takes the straight part and gives about
            // 0.0030; byte 11 (0.0431) takes the power curve.
            decode[static_cast<std::size_t>(k)] =
                c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        // Runs to 4096 inclusive, so that full light, 1.0, has its own entry, 255. Entry 12
        // (0.00293) is on the straight part and gives 9.65, rounded to 10.
        for (int i = 0; i <= 4096; ++i) {
            const double x = i / 4096.0;
            const double y = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
            encode[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(255.0 * y));
        }

        std::vector<std::uint8_t> buffer;
        {
            // The inner block ends the context before the buffer's pixels are read below.
            auto ctx = bitmap(buffer, studioSize);
            if (!ctx) return false;
            drawImage(*ctx, images[studio], {0.0, 0.0, studioSize, studioSize});
        }
        studioMap.assign(static_cast<std::size_t>(studioSize) * studioSize * 4, 0.0f);
        for (std::size_t i = 0; i < static_cast<std::size_t>(studioSize) * studioSize; ++i) {
            const std::uint8_t* px = buffer.data() + i * 4;
            const unsigned a = px[platform::pixelAlpha];
            float* out = studioMap.data() + i * 4;
            // Colours are unpremultiplied, made linear and scaled to 0 ... 4, so a studio pixel
            // can light beyond full white: red 188 at alpha 255 is stored as about 2.01. The
            // relighting clamps only after applying the material. Alpha is kept apart as the
            // weight of the rotor's own colour.
            out[0] = static_cast<float>(4.0 * decode[unpremultiply(px[platform::pixelRed], a)]);
            out[1] = static_cast<float>(4.0 * decode[unpremultiply(px[platform::pixelGreen], a)]);
            out[2] = static_cast<float>(4.0 * decode[unpremultiply(px[platform::pixelBlue], a)]);
            out[3] = static_cast<float>(a / 255.0);
        }
        return true;
    } catch (...) {
        return false;
    }
}

void Skin::paint(GraphicsContext& ctx, double value, bool on, bool showValue, bool pressed) noexcept {
    ctx.save();
    ctx.setInterpolationQuality(platform::InterpolationQuality::high);
    ctx.save();
    // Artwork units apply only up to the inner restore; the text and the power button are placed
    // in design units.
    ctx.scale(static_cast<float>(designWidth / artworkWidth),
              static_cast<float>(designHeight / artworkHeight));
    drawImage(ctx, images[base], artworkRect);
    // The arc and the rotor follow different curves that meet at 0, 0.5 and 1. At 0.7 the arc ends
    // at 54 degrees while the rotor stands at 44.7673.
    drawArc(ctx, calibratedAngle(value, arcKnee));
    drawRotor(ctx, calibratedAngle(value, rotorArtworkAngle));
    ctx.restore();
    if (showValue) {
        wchar_t text[64];
        knob_policy::format(value, text, 64);
        lettering(ctx, text, 133.0, 192.0, false);
    }
    power(ctx, on, pressed);
    ctx.restore();
}

// Shows the part of the arc layer between twelve o'clock and the angle, by clipping it to a pie
// slice. At 54 degrees the slice runs from -90 to -36.
void Skin::drawArc(GraphicsContext& ctx, double degrees) noexcept {
    if (std::abs(degrees) < 1e-8) return;
    try {
        platform::Path wedge;
        // Starting at the pivot and closing back to it makes a slice; the arc alone would close
        // along its chord.
        wedge.moveTo(pivot);
        // Angles grow clockwise on screen in this y-down space, so a positive value sweeps to the right.
        wedge.addArc(pivot, wedgeRadius, -std::numbers::pi / 2.0,
                     degrees * std::numbers::pi / 180.0 - std::numbers::pi / 2.0,
                     degrees < 0.0 ? platform::ArcDirection::decreasing : platform::ArcDirection::increasing);
        wedge.close();
        ctx.save();
        ctx.clip(wedge);
        drawImage(ctx, images[arc], artworkRect);
        ctx.restore();
    } catch (...) {
    }
}

// Reuses the last image only for exactly the same angle. Otherwise it turns the three layers,
// relights the rotor's pixels in place and caches the result.
void Skin::drawRotor(GraphicsContext& ctx, double degrees) noexcept {
    if (rotorCacheImage && degrees == rotorCacheAngle) {
        drawImage(ctx, rotorCacheImage, rotorWindow);
        return;
    }
    // The cache is drawn from the rotor layer's own pixels, which the new generation overwrites.
    rotorCacheImage = Image();
    // Cleared before any step that can fail, so an early return draws no rotor and the next paint
    // tries again.
    rotorCacheAngle = std::numeric_limits<double>::quiet_NaN();
    // The turn is relative to the pose in the artwork: at 135 degrees the layers rotate by
    // 90.2327.
    const double theta = degrees - rotorArtworkAngle;
    const double radians = theta * std::numbers::pi / 180.0;
    const double sine = std::sin(radians);
    const double cosine = std::cos(radians);
    const rotor_shading::Tables tables{decode.data(), encode.data(),
                                       studioMap.empty() ? nullptr : studioMap.data()};
    constexpr std::size_t rowPixels = rotorWindowSize;
    constexpr std::size_t rowBytes = rowPixels * 4;

    // The order matters: sources follows it, and destinations and the relighting arguments must
    // match it.
    const std::pair<Slot, std::vector<std::uint8_t>*> layers[] = {
        {rotor, &rotorLayer}, {lighting, &lightingLayer}, {pose, &poseLayer}};
    // The last call acts first on the image: flip, move the pivot to the origin, rotate, then
    // shift into the window. A null context is passed on to the caller.
    const auto turned = [&](std::vector<std::uint8_t>& buffer, bool clear) {
        auto layer = bitmap(buffer, rotorWindowSize, clear);
        if (layer) {
            layer->translate(pivot.x - rotorWindow.x, pivot.y - rotorWindow.y);
            layer->rotate(radians);
            layer->translate(-pivot.x, -pivot.y);
            // As drawImage(): the image's top row at the rectangle's bottom edge.
            layer->translate(artworkRect.x, artworkRect.y + artworkRect.height);
            layer->scale(1.0, -1.0);
        }
        return layer;
    };
    // The three layers share one transform: where the platform samples them directly, one pass samples all
    // three, the lighting and pose only where the rotor shows (the relighting reads them nowhere else).
    const Image& first = images[rotor];
    // The shared sampling takes a single width, height and stride for all three sources.
    const bool alike = std::all_of(std::begin(layers), std::end(layers), [&](const auto& l) {
        const Image& image = images[l.first];
        return image.width() == first.width() && image.height() == first.height() &&
               image.stride() == first.stride();
    });
    // Uncleared at first: sampled directly, every pixel of the rotor layer is written.
    auto rotorContext = turned(rotorLayer, false);
    if (!rotorContext) return;
    const Rect imageRect{0.0, 0.0, artworkRect.width, artworkRect.height};
    platform::resample::AffineWalk walk{};
    if (alike && rotorContext->directWalk(first, imageRect, walk)) {
        rotorContext.reset();
        // A few rows at a time, sampled and relit while the lighting and pose rows are still in the cache;
        // only the rotor's rows are kept.
        constexpr int blockRows = 4;
        try {
            // The other branch grows these buffers to the full window, so each branch sets the
            // size it needs.
            lightingLayer.resize(blockRows * rowBytes);
            poseLayer.resize(blockRows * rowBytes);
        } catch (...) {
            return;
        }
        const std::uint8_t* sources[3];
        for (std::size_t i = 0; i < 3; ++i)
            sources[i] = images[layers[i].first].pixels();
        for (int row = 0; row < rotorWindowSize; row += blockRows) {
            // The last block is shorter when the window's height is no multiple of four.
            const int rows = std::min(blockRows, rotorWindowSize - row);
            // The rotor pointer moves down with the rows, while the other two buffers are refilled
            // from their start for each block.
            std::uint8_t* const destinations[3] = {rotorLayer.data() + row * rowBytes, lightingLayer.data(),
                                                   poseLayer.data()};
            platform::resample::bilinearCopyLayers(sources, destinations, 3, first.width(), first.height(),
                                                   first.stride(), rotorWindowSize, {row, rows},
                                                   platform::tightStride(rotorWindowSize), walk, &rotorClear);
            // Treats the block as one run of pixels, which relies on rows having no gap between
            // them.
            rotor_shading::relight(destinations[0], destinations[1], destinations[2], rows * rowPixels, sine,
                                   cosine, tables);
        }
    } else {
        // Ends this context before turned() clears the same buffer and opens another over it.
        rotorContext.reset();
        for (const auto& [slot, buffer] : layers) {
            // Cleared, because pixels the turned image doesn't reach would otherwise keep an
            // earlier angle's values.
            auto layer = turned(*buffer, true);
            if (!layer) return;
            layer->drawImage(images[slot], imageRect);
        }
        rotor_shading::relight(rotorLayer.data(), lightingLayer.data(), poseLayer.data(),
                               rowPixels * rowPixels, sine, cosine, tables);
    }

    Image generated = Image::overPixels(rotorLayer.data(), rotorWindowSize, rotorWindowSize,
                                        platform::tightStride(rotorWindowSize));
    if (!generated) return;
    rotorCacheImage = std::move(generated);
    // Recorded only once an image exists, so a matching angle means a usable cache.
    rotorCacheAngle = degrees;
    ++rotorGenerationCount;
    drawImage(ctx, rotorCacheImage, rotorWindow);
}

// Draws from back to front: glow, disc, outline, then the on or off image, with the label below.
void Skin::power(GraphicsContext& ctx, bool on, bool pressed) noexcept {
    try {
        if (on) {
            // Painted before the opaque disc, which hides it out to radius 12.5. The colour fades
            // out at 0.73 of 20.5, about 15, so only a thin ring shows.
            static const platform::Gradient glow{{0.0, {255, 189, 81, 166}}, {0.12, {255, 189, 81, 166}},
                                                 {0.38, {244, 162, 31, 71}}, {0.56, {234, 161, 48, 21}},
                                                 {0.73, {234, 161, 48, 0}},  {1.0, {234, 161, 48, 0}}};
            ctx.drawRadialGradient(glow, powerCentre, 0.0, powerCentre, 20.5);
        }
        platform::Path disc;
        disc.addEllipse(powerDisc);
        static const platform::Gradient face{{0.0, {162, 139, 82, 255}},
                                             {0.35, {73, 59, 37, 255}},
                                             {0.62, {27, 34, 29, 255}},
                                             {1.0, {165, 144, 90, 255}}};
        ctx.save();
        ctx.clip(disc);
        // The line runs through powerCentre at 55 degrees below the horizontal. Its length, 25
        // (sin 55 + cos 55) = 34.82, puts the end colours exactly at two opposite corners of
        // powerDisc's square; work it out anew if the disc changes.
        ctx.drawLinearGradient(face, {207.0145470158735, 153.23929522430265},
                               {226.9854529841265, 181.76070477569735});
        // Lifts the clip first, or the outline would lose its outer half.
        ctx.restore();
        ctx.setLineWidth(1.0);
        ctx.setStrokeColor({68, 61, 43, 255});
        ctx.stroke(disc);

        // Pressed, the image shrinks to 97% and sinks by 0.6: its top edge moves from 155.5 to
        // 156.46.
        const double side = pressed ? 23.28 : 24.0;
        const double drop = pressed ? 0.6 : 0.0;
        drawImage(ctx, images[on ? amberOn : amberOff],
                  {powerCentre.x - side / 2.0, powerCentre.y - side / 2.0 + drop, side, side});
    } catch (...) {
    }
    lettering(ctx, on ? L"ON" : L"OFF", powerCentre.x, 187.5, true);
}

void Skin::lettering(GraphicsContext& ctx, const wchar_t* text, double centreX, double centreY,
                     bool small) noexcept {
    if (text == nullptr) return;
    const LetteringStyle style = letteringStyle(small);
    const double width = letteringWidth(text, small);
    ctx.save();
    // Centres the scaled text on centreX, adjusted by the style's offset, and puts glyph height y
    // = 6 on centreY. The skew shifts points sideways in proportion to their y.
    ctx.concat({style.scale, 0.0, style.skew, style.scale,
                centreX - width * style.scale / 2.0 + style.offsetX, centreY - 6.0 * style.scale});
    ctx.setStrokeColor({234, 217, 176, 255});
    ctx.setLineWidth(style.lineWidth);
    ctx.setLineCap(platform::LineCap::round);
    ctx.setLineJoin(platform::LineJoin::round);
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        const int index = glyphIndex(static_cast<char32_t>(*c));
        // Characters outside the alphabet take no room; letteringWidth() has to count likewise for
        // the text to stay centred.
        if (index < 0) continue;
        if (const platform::Path* path = glyphPaths[static_cast<std::size_t>(index)].get()) ctx.stroke(*path);
        // Moves in glyph units, since the matrix above already scales; the restore undoes the
        // accumulated steps.
        ctx.translate(alphabet[static_cast<std::size_t>(index)].advance + style.spacing, 0.0);
    }
    ctx.restore();
}

// Gives zeros without a map, matching the relighting's unlit studio.
std::array<double, 4> Skin::sampleStudio(double x, double y) const noexcept {
    std::array<double, 4> out{0.0, 0.0, 0.0, 0.0};
    if (!studioMap.empty()) rotor_shading::sampleMap(studioMap.data(), x, y, out.data());
    return out;
}

// Opens a square, y-down context over the buffer, or returns null on failure. It draws straight
// into the buffer's memory, so the buffer must not be resized or destroyed while the context is in
// use.
std::unique_ptr<GraphicsContext> Skin::bitmap(std::vector<std::uint8_t>& buffer, int size,
                                              bool clear) noexcept {
    if (size <= 0) return nullptr;
    try {
        const std::size_t bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4;
        // Without clearing, old pixels remain, and the caller must overwrite every one.
        if (clear)
            buffer.assign(bytes, 0);
        else
            buffer.resize(bytes);
    } catch (...) {
        return nullptr;
    }
    auto ctx = GraphicsContext::overBitmap(buffer.data(), size, size, platform::tightStride(size));
    if (!ctx) return nullptr;
    ctx->translate(0.0, size);
    ctx->scale(1.0, -1.0);
    ctx->setInterpolationQuality(platform::InterpolationQuality::high);
    // Drawing replaces pixels, alpha included, instead of blending with what the buffer held.
    ctx->setBlendMode(platform::BlendMode::copy);
    return ctx;
}

} // namespace zrv::monodial::editor
