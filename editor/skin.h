// Paints the knob face: the base plate, the lit arc revealed by a wedge, the rotor re-lit per pixel from a
// studio light map (cached until its angle changes), the value and power lettering and the power button.
// Loads its artwork once from the bundle's "ZRVArtwork" resources. Main thread only; one Skin per knob view.
// A new rotor angle costs three rotated 352 × 352 renders and a shading pass into buffers kept between
// paints, plus the new cache image; any other paint redraws the cache.
#pragma once

#include "editor/glyphs.h"
#include "platform/bundle.h"
#include "platform/graphics/graphics.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zrv::monodial::editor {

// The face's design space (the knob view scales its bounds to it) and the artwork space of the large layers.
inline constexpr double designWidth = 262.0;
inline constexpr double designHeight = 221.0;
inline constexpr int artworkWidth = 966;
inline constexpr int artworkHeight = 814;
inline constexpr int rotorWindowSize = 352;
inline constexpr int studioSize = 128;
static_assert(studioSize == 128);

// Value-to-angle curve in degrees: a shape-preserving cubic through (0, 0), (0.4, knee), (1, 135) in the
// distance |2·value − 1| from the centre, odd about value 0.5. Non-finite values count as 0.5; clamped.
double calibratedAngle(double value, double knee) noexcept;

// Draws `image` upright into `rect` of a flipped (y-down) context.
void drawImage(platform::GraphicsContext& ctx, const platform::Image& image, platform::Rect rect) noexcept;

class Skin {
public:
    // Artwork slots, in loading order.
    enum Slot { base, rotor, lighting, arc, amberOff, amberOn, pose, studio, slotCount };
    static constexpr std::array<const char*, slotCount> artworkNames{
        "base", "rotor", "lighting", "arc", "amber-off", "amber-on", "pose", "studio"};

    Skin() noexcept;
    ~Skin();
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;

    // Loads artwork, glyphs and tables; true on complete success. On failure what was loaded stays until the
    // Skin is destroyed and the face must not be painted.
    bool load(const platform::Bundle& bundle) noexcept;

    // The whole face in design space (262 × 221, y down). value: normalized Amount; on: not bypassed;
    // showValue: false while the entry field is open; pressed: the power button's pressed look.
    void paint(platform::GraphicsContext& ctx, double value, bool on, bool showValue, bool pressed) noexcept;

    // In artwork space (966 × 814, y down).
    void drawArc(platform::GraphicsContext& ctx, double degrees) noexcept;
    void drawRotor(platform::GraphicsContext& ctx, double degrees) noexcept;
    // In design space.
    void power(platform::GraphicsContext& ctx, bool on, bool pressed) noexcept;
    // Strokes a zero-terminated wide string centred on (centreX, centreY) in the current user space.
    void lettering(platform::GraphicsContext& ctx, const wchar_t* text, double centreX, double centreY,
                   bool small) noexcept;

    // Bilinear sample of the studio map at a normal's (x, y) in −1 … 1: red, green, blue, weight.
    std::array<double, 4> sampleStudio(double x, double y) const noexcept;

    // Resizes `buffer` to size·size·4 bytes, zero unless `clear` is false (then only new bytes are), and
    // answers a y-down context over it with high interpolation and blend mode copy; null when it cannot be
    // made. The caller releases the context before using the pixels.
    std::unique_ptr<platform::GraphicsContext> bitmap(std::vector<std::uint8_t>& buffer, int size,
                                                      bool clear = true) noexcept;

    // Observers, for the knob view and for tests.
    const platform::Image& image(Slot slot) const noexcept { return images[slot]; }
    const platform::Path* glyph(std::size_t index) const noexcept {
        return index < glyphPaths.size() ? glyphPaths[index].get() : nullptr;
    }
    // Over the skin's own pixels: valid until the rotor is generated again.
    const platform::Image& rotorCache() const noexcept { return rotorCacheImage; }
    double cachedRotorAngle() const noexcept { return rotorCacheAngle; }
    std::uint64_t rotorGenerations() const noexcept { return rotorGenerationCount; }
    const std::array<double, 256>& decodeTable() const noexcept { return decode; }
    const std::array<std::uint8_t, 4097>& encodeTable() const noexcept { return encode; }

private:
    std::array<platform::Image, slotCount> images;
    std::array<std::unique_ptr<platform::Path>, alphabet.size()> glyphPaths;
    platform::Image rotorCacheImage;
    std::vector<std::uint8_t> rotorLayer;
    std::vector<std::uint8_t> lightingLayer;
    std::vector<std::uint8_t> poseLayer;
    // Where the rotor artwork is transparent, in its pixels: outside a disc around the pivot.
    platform::resample::ClearOutside rotorClear{0.0, 0.0, 1e9};
    std::array<double, 256> decode{};
    std::array<std::uint8_t, 4097> encode{};
    std::vector<float> studioMap; // studioSize² pixels × (red, green, blue, weight), top row first
    double rotorCacheAngle;
    std::uint64_t rotorGenerationCount = 0;
};

} // namespace zrv::monodial::editor
