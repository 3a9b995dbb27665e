/*
 * Holds loading, colour tables, studio sampling, rotor shading, caching and lettering against
 * values worked out here from the source bytes. decodeByte, encodeLinear and straight restate the
 * colour arithmetic, so a shaded pixel is compared with a second calculation. LoadedSkin runs on
 * the built artwork, while HandMadeSkin writes its own layers, loads them and draws the rotor once
 * before a test body starts. A skin is loaded first, then gives a bitmap context, then draws; the
 * rotor cache and its generation counter are the state those draws leave for the checks.
 */
#include "editor/skin.h"
#include "tests/editor/skin_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

namespace zrv::monodial::editor {
namespace {

using test::pixelOf;
using test::Pixels;
using test::TempBundle;

// Independent spelling of the colour rules, for hand-computed expectations.
double decodeByte(int k) {
    // The sRGB decoding curve has a straight foot: k = 10 gives 0.0392 and is divided by 12.92,
    // while k = 11 gives 0.0431 and takes the power branch.
    const double c = k / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
int encodeLinear(double x) {
    const double y = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(255.0 * y));
}
int straight(int c, int a) {
    // Undoes premultiplication, rounding to nearest: c = 28 at a = 180 gives (7140 + 90) / 180 =
    // 40. Zero alpha returns early because it would divide by zero, and the cap holds colour bytes
    // greater than their alpha at 255.
    return a == 0 ? 0 : std::min(255, (255 * c + a / 2) / a);
}

void writeBytes(const test::fs::path& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test loads the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SkinLoad, NeedsEveryLayerReadableAtItsSize) {
    using Change = std::function<void(const TempBundle&)>;
    const auto resize = [](const char* name, int w, int h) {
        return [=](const TempBundle& b) {
            Pixels p(w, h);
            p.fill({10, 20, 30, 255});
            ASSERT_TRUE(p.write(b.file(name)));
        };
    };
    const struct {
        const char* what;
        Change change;
        bool loads;
    } cases[] = {
        {"the built artwork", [](const TempBundle&) {}, true},
        {"power icons of any size", resize("amber-on", 5, 7), true},
        {"no pose", [](const TempBundle& b) { test::fs::remove(b.file("pose")); }, false},
        {"no base", [](const TempBundle& b) { test::fs::remove(b.file("base")); }, false},
        {"a 256 x 256 studio", resize("studio", 256, 256), false},
        {"a base one pixel narrow", resize("base", 965, 814), false},
        {"a lighting map one row short", resize("lighting", 966, 813), false},
        {"an arc that is no PNG", [](const TempBundle& b) { writeBytes(b.file("arc"), "not a picture"); },
         false},
        {"a truncated rotor",
         [](const TempBundle& b) {
             // A PNG signature and its header chunk take 33 bytes, so 200 bytes keep the stated
             // size while the picture data breaks off. The input is closed before writeBytes
             // truncates the same path.
             std::ifstream in(b.file("rotor"), std::ios::binary);
             std::string head(200, '\0');
             in.read(head.data(), static_cast<std::streamsize>(head.size()));
             in.close();
             writeBytes(b.file("rotor"), head);
         },
         false},
        {"a directory named like the studio",
         [](const TempBundle& b) {
             test::fs::remove(b.file("studio"));
             test::fs::create_directory(b.file("studio"));
         },
         false},
    };
    for (const auto& c : cases) {
        TempBundle bundle;
        c.change(bundle);
        Skin skin;
        EXPECT_EQ(skin.load(bundle.bundle()), c.loads) << c.what;
    }
}

TEST(SkinLoad, KeepsWhatLoadedBeforeAFailure) {
    TempBundle bundle;
    test::fs::remove(bundle.file("pose"));
    Skin skin;
    ASSERT_FALSE(skin.load(bundle.bundle()));
    for (Skin::Slot slot :
         {Skin::base, Skin::rotor, Skin::lighting, Skin::arc, Skin::amberOff, Skin::amberOn})
        EXPECT_TRUE(skin.image(slot)) << slot;
    // studio.png is still in the bundle, yet its slot is empty and there are no glyphs: load gives
    // up at the missing pose. The slots checked above are filled before that point and are not
    // rolled back.
    EXPECT_FALSE(skin.image(Skin::pose));
    EXPECT_FALSE(skin.image(Skin::studio));
    EXPECT_EQ(skin.glyph(0), nullptr);
}

TEST(SkinLoad, RefusesAMissingBundle) {
    Skin skin;
    EXPECT_FALSE(skin.load(platform::Bundle("/nonexistent/ZRV Tessel.vst3")));
    EXPECT_FALSE(skin.load(platform::Bundle("")));
}

TEST(SkinLoad, FillsTheColourTablesAndGlyphs) {
    Skin skin;
    ASSERT_TRUE(skin.load(platform::Bundle(ZRV_TEST_BUNDLE)));
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(skin.decodeTable()[static_cast<std::size_t>(k)], decodeByte(k));
    // Index i stands for linear i / 4096, so 2048 is 0.5. The table has 4097 entries, one more
    // than the steps, to give 1.0 its own index.
    for (int i = 0; i <= 4096; ++i)
        EXPECT_EQ(skin.encodeTable()[static_cast<std::size_t>(i)], encodeLinear(i / 4096.0));
    EXPECT_EQ(skin.encodeTable()[0], 0);
    EXPECT_EQ(skin.encodeTable()[4096], 255);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        EXPECT_NE(skin.glyph(i), nullptr);
    // NaN marks that no rotor has been drawn yet. It equals no angle, so a first request cannot
    // look like one already cached.
    EXPECT_TRUE(std::isnan(skin.cachedRotorAngle()));
    EXPECT_FALSE(skin.rotorCache());
}

class LoadedSkin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(skin.load(platform::Bundle(ZRV_TEST_BUNDLE))); }

    // A small y-down context to paint into; what it shows does not matter here.
    std::unique_ptr<platform::GraphicsContext> canvas() { return skin.bitmap(canvasPixels, 64); }

    Skin skin;
    std::vector<std::uint8_t> canvasPixels;
};

TEST_F(LoadedSkin, StudioSamplesAtTheCornersAreTheCornerPixels) {
    const platform::Image& studio = skin.image(Skin::studio);
    // Gives the expected sample for a map pixel: colour bytes made straight, decoded, scaled by 4
    // and reordered to red, green, blue, then alpha / 255. The passage through float matches the
    // precision of the samples, which are compared exactly.
    const auto mapped = [&](int x, int y) {
        const auto p = pixelOf(studio, x, y); // B, G, R, A
        const auto lin = [&](int c) {
            return static_cast<double>(static_cast<float>(4.0 * decodeByte(straight(c, p[3]))));
        };
        return std::array<double, 4>{lin(p[2]), lin(p[1]), lin(p[0]),
                                     static_cast<double>(static_cast<float>(p[3] / 255.0))};
    };
    // Coordinates -1 to 1 span pixels 0 to 127. The row {5, 9} clamps to (1, 1) and so to pixel
    // (127, 127); NaN in x counts as -1 and lands in column 0.
    const struct {
        double x, y;
        int px, py;
    } cases[] = {
        {1, 1, 127, 127}, {-1, -1, 0, 0}, {1, -1, 127, 0},           {-1, 1, 0, 127},
        {5, 9, 127, 127}, {-7, -2, 0, 0}, {std::nan(""), 1, 0, 127}, // outside the disc: clamped
    };
    for (const auto& c : cases)
        EXPECT_EQ(skin.sampleStudio(c.x, c.y), mapped(c.px, c.py)) << c.x << ", " << c.y;

    // The centre falls halfway between the four middle pixels.
    const auto centre = skin.sampleStudio(0, 0);
    const auto a = mapped(63, 63), b = mapped(64, 63), c = mapped(63, 64), d = mapped(64, 64);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(centre[k], (a[k] + b[k] + c[k] + d[k]) / 4.0, 1e-12);
}

TEST_F(LoadedSkin, RotorIsRegeneratedOnlyWhenItsAngleChanges) {
    // The generation counter makes a cache hit visible. Positions 0.3, 0.3, 0.31, 0.3 give counts
    // 1, 1, 2, 3: going back to 0.3 shades again. NaN then makes the fourth, and 0.5 reuses it
    // because both map to angle 0.
    auto ctx = canvas();
    skin.paint(*ctx, 0.3, true, true, false);
    skin.paint(*ctx, 0.3, false, false, true); // power and value do not touch the rotor
    EXPECT_EQ(skin.rotorGenerations(), 1u);
    EXPECT_EQ(skin.cachedRotorAngle(), calibratedAngle(0.3, 44.7673));
    skin.paint(*ctx, 0.31, true, true, false);
    EXPECT_EQ(skin.rotorGenerations(), 2u);
    skin.paint(*ctx, 0.3, true, true, false); // only the last angle is kept
    EXPECT_EQ(skin.rotorGenerations(), 3u);
    skin.paint(*ctx, std::nan(""), true, true, false);
    skin.paint(*ctx, 0.5, true, true, false); // NaN paints the centre, which is the same angle
    EXPECT_EQ(skin.rotorGenerations(), 4u);
    EXPECT_EQ(skin.cachedRotorAngle(), 0.0);
}

TEST_F(LoadedSkin, TransparentRotorPixelsStayTransparent) {
    auto ctx = canvas();
    // At the artwork's own angle the layers are not resampled: coverage comes through unchanged.
    skin.drawRotor(*ctx, 44.7673);
    const platform::Image& cache = skin.rotorCache();
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache.width(), 352);
    int transparent = 0;
    for (int y = 0; y < 352; ++y)
        for (int x = 0; x < 352; ++x) {
            const auto p = pixelOf(cache, x, y);
            ASSERT_EQ(p[3], pixelOf(skin.image(Skin::rotor), 315 + x, 302 + y)[3]) << x << ", " << y;
            if (p[3] == 0) {
                ++transparent;
                // Colour left at zero alpha would be added to the background when the
                // premultiplied cache is blended, so it has to be zero.
                ASSERT_EQ(p, (std::array<int, 4>{0, 0, 0, 0})) << x << ", " << y;
            }
        }
    EXPECT_GT(transparent, 1000); // the corners of the window lie outside the rotor

    // These angles resample the layers, so alpha can no longer be compared with the source. Zero
    // alpha must still carry no colour, and premultiplied colour must not exceed alpha.
    for (double degrees : {-135.0, -20.5, 91.0}) {
        skin.drawRotor(*ctx, degrees);
        for (int y = 0; y < 352; ++y)
            for (int x = 0; x < 352; ++x) {
                const auto p = pixelOf(skin.rotorCache(), x, y);
                ASSERT_TRUE(p[3] != 0 || p == (std::array<int, 4>{0, 0, 0, 0}))
                    << degrees << ": " << x << ", " << y;
                ASSERT_LE(std::max({p[0], p[1], p[2]}), p[3]);
            }
    }
}

// A bundle of hand-made layers: everything transparent but a few rotor pixels, flat normals, a studio map
// that is a colour ramp.
class HandMadeSkin : public ::testing::Test {
protected:
    static constexpr int wx = 315, wy = 302; // rotor window origin

    void SetUp() override {
        Pixels plain(966, 814), rotor(966, 814), lighting(966, 814), pose(966, 814), studio(128, 128),
            icon(1, 1);
        // Bytes run B, G, R, A. Lighting red and green of 128 decode to 0.004 and blue of 255 to
        // 1, a normal facing almost straight out. Pose blue 255 means brightness 1 and green 0
        // means mix 0, so the background neither darkens nor reflects.
        lighting.fill({255, 128, 128, 255});
        pose.fill({255, 0, 0, 255});
        // Pixel A: a warm colour at alpha 180 with a tilted normal and a part-reflective material.
        rotor.set(wx + 100, wy + 50, {28, 85, 141, 180});
        lighting.set(wx + 100, wy + 50, {230, 60, 200, 255});
        pose.set(wx + 100, wy + 50, {230, 128, 0, 255});
        // Pixel B: no coverage, so nothing of the other layers shows.
        lighting.set(wx + 101, wy + 50, {10, 250, 20, 255});
        // Pixel C: opaque, without normal and material (alpha 0): normal (0, 0), brightness 1, mix 0.
        rotor.set(wx + 200, wy + 300, {200, 150, 100, 255});
        lighting.set(wx + 200, wy + 300, {0, 0, 0, 0});
        pose.set(wx + 200, wy + 300, {0, 0, 0, 0});
        // Pixel D: premultiplied lighting at alpha 128.
        rotor.set(wx + 5, wy + 7, {255, 255, 255, 255});
        // The straight value is what counts: red 70 at alpha 128 becomes 139, a slight tilt of
        // 0.09, whereas the raw 70 would read as -0.45.
        lighting.set(wx + 5, wy + 7, {40, 100, 70, 128});
        // Red rises with x, green with y, blue falls with y and alpha climbs from 200 to 242, so
        // swapped axes or channels give a different sample.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                studio.set(x, y,
                           {static_cast<std::uint8_t>(255 - y), static_cast<std::uint8_t>(2 * y),
                            static_cast<std::uint8_t>(2 * x), static_cast<std::uint8_t>(200 + x / 3)});
        // Premultiplied bytes must not exceed alpha.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                std::uint8_t* p = studio.at(x, y);
                for (int k = 0; k < 3; ++k)
                    p[k] = std::min(p[k], p[3]);
            }
        studioPixels = studio;
        ASSERT_TRUE(plain.write(bundle.file("base")) && plain.write(bundle.file("arc")) &&
                    rotor.write(bundle.file("rotor")) && lighting.write(bundle.file("lighting")) &&
                    pose.write(bundle.file("pose")) && studio.write(bundle.file("studio")) &&
                    icon.write(bundle.file("amber-on")) && icon.write(bundle.file("amber-off")));
        ASSERT_TRUE(skin.load(bundle.bundle()));
        ctx = skin.bitmap(canvasPixels, 8);
        // This first draw fills the cache the tests read and counts as generation 1. It needs the
        // loaded layers and a context, so it follows both.
        skin.drawRotor(*ctx, 44.7673); // the artwork's own angle: no rotation
        ASSERT_TRUE(skin.rotorCache());
    }

    // The studio map value of channel k (red, green, blue, weight) at a pixel, from the bytes written.
    double map(int x, int y, int k) {
        const std::uint8_t* p = studioPixels.at(x, y);
        if (k == 3) return static_cast<float>(p[3] / 255.0);
        const int byte = p[k == 0 ? 2 : k == 1 ? 1 : 0];
        return static_cast<float>(4.0 * decodeByte(straight(byte, p[3])));
    }

    // The relit premultiplied bytes B, G, R for a rotor pixel, spelled out from the rules.
    std::array<int, 4> relit(std::array<int, 4> rotorBgra, std::array<int, 4> lightBgra,
                             std::array<int, 4> poseBgra) {
        double nx = 0, ny = 0;
        if (lightBgra[3] != 0) {
            const double r = straight(lightBgra[2], lightBgra[3]) / 127.5 - 1.0;
            const double g = straight(lightBgra[1], lightBgra[3]) / 127.5 - 1.0;
            const double b = straight(lightBgra[0], lightBgra[3]) / 127.5 - 1.0;
            const double l = std::sqrt(r * r + g * g + b * b);
            if (l >= 1e-6) nx = r / l, ny = g / l;
        }
        // Turns a normal component from -1 to 1 into a map position from 0 to 127. Pixel A has nx
        // = 0.509 and ny = -0.474, hence X = 95.8 and Y = 33.4: a blend of columns 95 and 96 and
        // rows 33 and 34.
        const double X = std::clamp(0.5 * nx + 0.5, 0.0, 1.0) * 127,
                     Y = std::clamp(0.5 * ny + 0.5, 0.0, 1.0) * 127;
        // The cap at 126 keeps ix + 1 inside the map. At X = 127 it gives ix = 126 and fx = 1, so
        // the whole weight falls on column 127.
        const int ix = std::min(static_cast<int>(X), 126), iy = std::min(static_cast<int>(Y), 126);
        const double fx = X - ix, fy = Y - iy;
        std::array<double, 4> s{};
        for (int k = 0; k < 4; ++k) {
            const double top = (1 - fx) * map(ix, iy, k) + fx * map(ix + 1, iy, k);
            const double bottom = (1 - fx) * map(ix, iy + 1, k) + fx * map(ix + 1, iy + 1, k);
            s[static_cast<std::size_t>(k)] = (1 - fy) * top + fy * bottom;
        }
        double brightness = 1, mix = 0;
        if (poseBgra[3] != 0) {
            brightness = straight(poseBgra[0], poseBgra[3]) / 255.0;
            mix = straight(poseBgra[1], poseBgra[3]) / 255.0;
        }
        const int a = rotorBgra[3];
        std::array<int, 4> out{0, 0, 0, a};
        const int order[3] = {2, 1, 0}; // red, green, blue in memory order B, G, R
        for (int k = 0; k < 3; ++k) {
            const int c = order[k];
            double v = (decodeByte(straight(rotorBgra[static_cast<std::size_t>(c)], a)) * s[3] +
                        mix * s[static_cast<std::size_t>(k)]) *
                       brightness;
            v = std::clamp(v, 0.0, 1.0);
            // The value is first rounded to a 1/4096 step, as a lookup in the encode table would
            // do, and then premultiplied with rounding: byte 200 at alpha 180 gives (36000 + 127)
            // / 255 = 141.
            out[static_cast<std::size_t>(c)] =
                (encodeLinear(std::lround(v * 4096.0) / 4096.0) * a + 127) / 255;
        }
        return out;
    }

    // Members are destroyed from the last up, so the context goes before the pixels and the skin
    // it was made from, and the directory goes after them.
    TempBundle bundle{false};
    Pixels studioPixels{128, 128};
    Skin skin;
    std::vector<std::uint8_t> canvasPixels;
    std::unique_ptr<platform::GraphicsContext> ctx;
};

TEST_F(HandMadeSkin, RelitPixelsFollowTheShadingRuleExactly) {
    const auto& cache = skin.rotorCache();
    EXPECT_EQ(pixelOf(cache, 100, 50), relit({28, 85, 141, 180}, {230, 60, 200, 255}, {230, 128, 0, 255}));
    EXPECT_EQ(pixelOf(cache, 101, 50), (std::array<int, 4>{0, 0, 0, 0}));
    // Pixel C samples at 63.5, 63.5, where alpha is 200 + 21 = 221 in both columns. With mix 0 and
    // brightness 1 its linear colour is just multiplied by 221 / 255 = 0.87.
    EXPECT_EQ(pixelOf(cache, 200, 300), relit({200, 150, 100, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}));
    EXPECT_EQ(pixelOf(cache, 5, 7), relit({255, 255, 255, 255}, {40, 100, 70, 128}, {255, 0, 0, 255}));
    // Spot values, so a shared slip in both spellings would still show: pixel C sees the weight at the
    // centre.
    const auto c = pixelOf(cache, 200, 300);
    EXPECT_EQ(c[3], 255);
    EXPECT_GT(c[0], c[2]); // blue stays above red, as in the rotor colour
}

TEST_F(HandMadeSkin, CacheIsDrawnInTheRotorWindow) {
    // Paint the cached rotor into an artwork-sized canvas and find pixel A where it belongs.
    std::vector<std::uint8_t> big;
    auto art = skin.bitmap(big, 1024);
    ASSERT_TRUE(art);
    art->setBlendMode(platform::BlendMode::normal);
    skin.drawRotor(*art, 44.7673);
    EXPECT_EQ(skin.rotorGenerations(), 1u); // drawn from the cache
    // The context is released before its pixels are read. Over an empty canvas, normal blending
    // leaves a premultiplied pixel as it is, so the bytes can be compared with the cache exactly.
    art.reset();
    const std::uint8_t* p = big.data() + (static_cast<std::size_t>(wy + 50) * 1024 + wx + 100) * 4;
    const auto expected = pixelOf(skin.rotorCache(), 100, 50);
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), expected);
}

} // namespace
} // namespace zrv::monodial::editor

namespace zrv::monodial::editor {
namespace {

std::vector<std::uint8_t> lettered(Skin& skin, const wchar_t* text, bool small) {
    std::vector<std::uint8_t> pixels;
    auto ctx = skin.bitmap(pixels, 96);
    ctx->setBlendMode(platform::BlendMode::normal);
    // At scale 2 the 96-pixel canvas is 48 units wide, so the anchor (24, 24) is its centre, pixel
    // 48.
    ctx->scale(2, 2);
    skin.lettering(*ctx, text, 24, 24, small);
    ctx.reset();
    return pixels;
}

TEST_F(LoadedSkin, LetteringSkipsCharactersWithoutGlyphs) {
    // Equality with the shorter text also shows that a skipped character adds no width: a gap for
    // x would push the centred 5 aside.
    EXPECT_EQ(lettered(skin, L"x5", false), lettered(skin, L"5", false));
    EXPECT_EQ(lettered(skin, L"O?N", true), lettered(skin, L"ON", true));
    const auto blank = lettered(skin, L"", false);
    EXPECT_EQ(lettered(skin, L"xyz", false), blank);
    EXPECT_NE(lettered(skin, L"5", false), blank);
    // Centred: the ink of "Auto" is balanced about the centre column, allowing for the value style's lean.
    const auto ink = lettered(skin, L"Auto", false);
    long left = 0, right = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            (x < 48 ? left : right) += ink[(static_cast<std::size_t>(y) * 96 + x) * 4 + 3];
    EXPECT_GT(left, 0);
    EXPECT_NEAR(static_cast<double>(left) / static_cast<double>(right), 1.0, 0.25);
}

TEST(SkinUnloaded, PaintsWithoutArtwork) {
    Skin skin;
    std::vector<std::uint8_t> pixels;
    auto ctx = skin.bitmap(pixels, 64);
    // Nothing is loaded, so painting has to get by without images or glyphs, with the three flags
    // set and then cleared. Sampling the absent map gives four zeros.
    skin.paint(*ctx, 0.7, true, true, true);
    skin.paint(*ctx, 0.2, false, false, false);
    EXPECT_EQ(skin.sampleStudio(0.3, -0.2), (std::array<double, 4>{0, 0, 0, 0}));
}

} // namespace
} // namespace zrv::monodial::editor
