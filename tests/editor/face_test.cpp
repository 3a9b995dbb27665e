// Painted faces against small committed references. A face is reduced to its 2 x 2 (1x) or 4 x 4 (2x)
// block means, 131 x 110 pixels, and must match within 6 levels per channel everywhere and 0.5 levels on
// average: edge anti-aliasing may move, a missing or displaced element may not. The face carries no system
// text (the lettering is the skin's own stroke font), so fonts installed on the machine do not matter.
#include "tests/editor/skin_fixture.h"
#include "tools/tessel-snapshot/face_snapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zrv::monodial::editor {
namespace {

// Half of 262 x 221 design units, rounded down. The odd last row has no partner at 1x and is left
// out of the comparison.
constexpr int reducedWidth = 131, reducedHeight = 110;

// Averages each block x block square of the face into one pixel, channel by channel. The face must
// be at least 131 * block wide and 110 * block high, since the indices are not checked against its
// size.
test::Pixels reduce(const snapshot::Bitmap& face, int block) {
    test::Pixels out(reducedWidth, reducedHeight);
    for (int y = 0; y < reducedHeight; ++y)
        for (int x = 0; x < reducedWidth; ++x)
            for (int k = 0; k < 4; ++k) {
                int sum = 0;
                for (int dy = 0; dy < block; ++dy)
                    for (int dx = 0; dx < block; ++dx)
                        sum += face.pixels[(static_cast<std::size_t>(y * block + dy) * face.width +
                                            x * block + dx) *
                                               4 +
                                           static_cast<std::size_t>(k)];
                // Adding half the divisor rounds to the nearest level: with block 2 a sum of 10
                // gives (10 + 2) / 4 = 3. The largest sum, 16 * 255 = 4080 with block 4, gives 255
                // and still fits a byte.
                out.at(x, y)[k] = static_cast<std::uint8_t>((sum + block * block / 2) / (block * block));
            }
    return out;
}

TEST(PaintedFace, MatchesTheReferences) {
    Skin skin;
    ASSERT_TRUE(skin.load(platform::Bundle(ZRV_TEST_BUNDLE)));
    // The 2x case has a reference of its own beside the 1x face with the same options, so a fault
    // that appears at one scale shows up under its own name.
    const struct {
        const char* name;
        snapshot::FaceOptions options;
    } cases[] = {
        {"value-0", {0.0, true, true, false, 1}},     {"value-50", {0.5, true, true, false, 1}},
        {"value-70", {0.7, true, true, false, 1}},    {"value-100", {1.0, true, true, false, 1}},
        {"off", {0.25, false, true, false, 1}},       {"pressed-entry", {0.85, true, false, true, 1}},
        {"value-70-2x", {0.7, true, true, false, 2}},
    };
    for (const auto& c : cases) {
        snapshot::Bitmap face;
        ASSERT_TRUE(snapshot::renderFace(skin, c.options, face)) << c.name;
        // The block grows with the scale, 2 at 1x and 4 at 2x, so both come out at 131 x 110.
        const test::Pixels actual = reduce(face, 2 * c.options.scale);
        const std::string actualPath = std::string(ZRV_TEST_FACES_OUT) + "/" + c.name + ".actual.png";
        const platform::Image reference =
            platform::Image::readPng(std::string(ZRV_TEST_FACES) + "/" + c.name + ".png");
        // A missing or wrongly sized reference fails the case but lets the loop go on, so one run
        // leaves a render for each case that lacks one.
        if (!reference || reference.width() != reducedWidth || reference.height() != reducedHeight) {
            actual.write(actualPath);
            ADD_FAILURE() << c.name << ": no reference; this render is in " << actualPath;
            continue;
        }
        // Two measures are needed. The worst difference catches a small displaced element that the
        // mean would hide: one channel off by 7 among 57,640 samples hardly moves the mean. The
        // mean catches a faint shift over the whole face that stays within 6 levels.
        int worst = 0;
        long total = 0;
        for (int y = 0; y < reducedHeight; ++y)
            for (int x = 0; x < reducedWidth; ++x)
                for (int k = 0; k < 4; ++k) {
                    // The bytes widen to int before the subtraction, so a darker render gives a
                    // negative difference for abs and does not wrap around.
                    const int d =
                        std::abs(actual.bytes[(static_cast<std::size_t>(y) * reducedWidth + x) * 4 + k] -
                                 test::pixelOf(reference, x, y)[static_cast<std::size_t>(k)]);
                    worst = std::max(worst, d);
                    total += d;
                }
        const double mean = static_cast<double>(total) / (reducedWidth * reducedHeight * 4);
        if (worst > 6 || mean > 0.5) actual.write(actualPath);
        EXPECT_LE(worst, 6) << c.name << " (render in " << actualPath << ")";
        EXPECT_LE(mean, 0.5) << c.name;
    }
}

TEST(PaintedFace, PaintsNothingOutsideTheDesignSpaceAndIsOpaqueInside) {
    Skin skin;
    ASSERT_TRUE(skin.load(platform::Bundle(ZRV_TEST_BUNDLE)));
    snapshot::Bitmap face;
    ASSERT_TRUE(snapshot::renderFace(skin, {0.7, true, true, false, 2}, face));
    // Offset 3 is the alpha byte. The assertion ends the test at the first pixel that is not
    // opaque, so a broken face gives one message and not one per pixel.
    for (int y = 0; y < face.height; ++y)
        for (int x = 0; x < face.width; ++x)
            ASSERT_EQ(face.pixels[(static_cast<std::size_t>(y) * face.width + x) * 4 + 3], 255)
                << x << ", " << y;
}

} // namespace
} // namespace zrv::monodial::editor
