#include "platform/graphics/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zrv::platform;

// The context draws into bytes, so the vector must keep its buffer while ctx lives. Members are
// destroyed in reverse order, which lets ctx go first.
struct Canvas {
    int width, height;
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<GraphicsContext> ctx;

    Canvas(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4, 0) {
        ctx = GraphicsContext::overBitmap(bytes.data(), w, h, w * 4);
    }
    // B, G, R, A of the pixel in memory row `row` (row 0 on top).
    std::array<int, 4> at(int x, int row) {
        // Drawing may still be pending in the context, so it is flushed before the bytes are read.
        ctx->flush();
        const std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(row) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("zrv-graphics-") + name)).string();
}

TEST(GraphicsContext, DefaultSpaceHasOriginBottomLeftAndColoursArePremultipliedBgra) {
    Canvas c(4, 4);
    ASSERT_TRUE(c.ctx);
    // Red 255 at alpha 128 is stored as 255 * 128 / 255 = 128, hence the expected bytes 0, 0, 128,
    // 128.
    c.ctx->setFillColor({255, 0, 0, 128});
    c.ctx->fillRect({0, 0, 1, 1}); // bottom-left pixel = memory row 3
    EXPECT_EQ(c.at(0, 3), (std::array<int, 4>{0, 0, 128, 128}));
    EXPECT_EQ(c.at(0, 0), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(GraphicsContext, CopyBlendReplacesDestinationAndSaveRestoresState) {
    Canvas c(2, 1);
    c.ctx->setFillColor({0, 255, 0, 255});
    c.ctx->fillRect({0, 0, 2, 1});
    c.ctx->save();
    // With copy, a fully transparent fill wipes the pixel to zeros; ordinary blending would leave
    // the green as it was.
    c.ctx->setBlendMode(BlendMode::copy);
    c.ctx->setFillColor({0, 0, 255, 0});
    c.ctx->fillRect({0, 0, 1, 1});
    c.ctx->restore();
    c.ctx->fillRect({1, 0, 1, 1}); // fill colour and blend mode restored: opaque green over green
    EXPECT_EQ(c.at(0, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(c.at(1, 0), (std::array<int, 4>{0, 255, 0, 255}));
    c.ctx->restore(); // unmatched: nothing happens
}

TEST(GraphicsContext, SingularTransformDrawsNothingUntilRestored) {
    Canvas c(2, 2);
    c.ctx->setFillColor({255, 255, 255, 255});
    c.ctx->save();
    // A zero scale gives a matrix without an inverse, which Cairo treats as an error that sticks
    // to its context. The second fill after restore shows that the context still draws.
    c.ctx->scale(0.0, 1.0);
    c.ctx->fillRect({0, 0, 2, 2});
    c.ctx->restore();
    EXPECT_EQ(c.at(0, 0)[3], 0);
    c.ctx->fillRect({0, 0, 2, 2});
    EXPECT_EQ(c.at(0, 0)[3], 255);
}

TEST(Image, PngRoundTripKeepsPremultipliedPixelsAndSize) {
    // Translucent pixels are the hard part: PNG stores straight alpha, so colours are divided by
    // alpha on writing and multiplied on reading. 10 at alpha 40 becomes 10 * 255 / 40, about 64,
    // and 64 * 40 / 255 rounds back to 10.
    const std::vector<std::uint8_t> pixels{10, 20, 30, 40,  0, 0, 0, 0,   255, 255, 255, 255,
                                           1,  2,  3,  255, 9, 8, 7, 200, 0,   0,   0,   0};
    const std::string path = tempPath("roundtrip.png");
    ASSERT_TRUE(writePng(path, pixels.data(), 3, 2, 12));
    const Image back = Image::readPng(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.width(), 3);
    EXPECT_EQ(back.height(), 2);
    // Only the 12 bytes of real pixels in a row are compared, since the stride of the image read
    // back may be larger.
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(back.pixels()[y * back.stride() + i], pixels[static_cast<std::size_t>(y * 12 + i)]);
    std::filesystem::remove(path);
}

TEST(Image, RefusesWhatIsNotAnImage) {
    EXPECT_FALSE(Image::readPng(tempPath("does-not-exist.png")));
    // The first four bytes match the PNG signature and the rest do not, so a look at the very
    // start is not enough.
    const std::vector<std::uint8_t> junk{0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_FALSE(Image::readPng(junk));
    const std::uint8_t px[4] = {};
    // One pixel takes four bytes, so a stride of 3 cannot hold a row. The lines after it try null
    // pointers and a width of 0.
    EXPECT_FALSE(Image::copyOfPixels(px, 1, 1, 3));
    EXPECT_FALSE(Image::copyOfPixels(nullptr, 1, 1, 4));
    EXPECT_FALSE(Image::overPixels(px, 0, 1, 4));
    EXPECT_FALSE(GraphicsContext::overBitmap(nullptr, 1, 1, 4));
}

TEST(GraphicsContext, DrawImageShowsTopRowAtMaximumY) {
    // Source: top row red, bottom row blue.
    const std::vector<std::uint8_t> src{0, 0, 255, 255, 255, 0, 0, 255};
    const Image image = Image::copyOfPixels(src.data(), 1, 2, 4);
    Canvas c(1, 2);
    c.ctx->setInterpolationQuality(InterpolationQuality::none);
    c.ctx->drawImage(image, {0, 0, 1, 2});
    EXPECT_EQ(c.at(0, 0), (std::array<int, 4>{0, 0, 255, 255})); // upright in the y-up default space
    EXPECT_EQ(c.at(0, 1), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(GraphicsContext, TextIsMeasuredAndDrawn) {
    const Font font = Font::system(20, FontWeight::bold);
    const TextMetrics m = GraphicsContext::measureText("Hello", font);
    // Lower bounds only, as the exact size depends on the font the system supplies.
    EXPECT_GT(m.width, 20.0);
    EXPECT_GT(m.height, 15.0);
    EXPECT_GT(GraphicsContext::measureText("Hello, world", font).width, m.width);
    Canvas c(120, 40);
    c.ctx->drawText("Hello", font, {255, 255, 255, 255}, {0, 0, 120, 40});
    // Counts pixels with any coverage, however faint, so soft glyph edges count too.
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            ink += c.at(x, y)[3] > 0;
    EXPECT_GT(ink, 50);
}

} // namespace

namespace {

// A random premultiplied image of w x h pixels.
std::vector<std::uint8_t> randomPixels(int w, int h, unsigned seed) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    // The same seed gives the same pixels, so a failure can be repeated. Unsigned overflow wraps
    // by definition.
    unsigned state = seed;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat quickly. Setting
        // 0x40 keeps alpha between 64 and 255.
        const unsigned a = (state >> 24) | 0x40;
        for (int c = 0; c < 3; ++c) {
            state = state * 1664525u + 1013904223u;
            // Scaling by alpha keeps each colour at or below it, as premultiplied pixels need: 200
            // at alpha 128 becomes 100.
            px[i + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((state >> 24) * a / 255);
        }
        px[i + 3] = static_cast<std::uint8_t>(a);
    }
    return px;
}

// Draws `image` into a fresh w x h y-down bitmap with copy blending after `transform`.
std::vector<std::uint8_t> drawnCopy(const Image& image, int w, int h, const AffineTransform& transform,
                                    InterpolationQuality quality = InterpolationQuality::high) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4, 0);
    auto ctx = GraphicsContext::overBitmap(out.data(), w, h, w * 4);
    // Together with the scale below this turns the default space over: y = 0 lands on the top
    // edge, at h, and y = h on the bottom edge, at 0.
    ctx->translate(0, h);
    ctx->scale(1, -1);
    ctx->setBlendMode(BlendMode::copy);
    ctx->setInterpolationQuality(quality);
    ctx->concat(transform);
    // Upright in the y-down space.
    ctx->translate(0, image.height());
    // The second flip undoes the first for the image itself, so its top row sits at y = 0 of the
    // space that transform maps from.
    ctx->scale(1, -1);
    ctx->drawImage(image, {0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())});
    return out;
}

TEST(DrawImage, RotationsOntoThePixelGridCopyPixelsExactly) {
    const int w = 40, h = 30;
    const auto src = randomPixels(w, h, 7);
    const Image image = Image::copyOfPixels(src.data(), w, h, w * 4);
    // A shift by whole pixels, and a quarter turn: destination (x, y) shows source (y + 2, 27 - x).
    const auto shifted = drawnCopy(image, 20, 16, {1, 0, 0, 1, -5, -3});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(shifted[(static_cast<std::size_t>(y) * 20 + x) * 4 + c],
                          src[(static_cast<std::size_t>(y + 3) * w + x + 5) * 4 + c]);
    // A pixel is a unit square, so the offset is 28 and not 27: the centre (2.5, 27.5) of source
    // pixel (2, 27) goes to (28 - 27.5, 2.5 - 2) = (0.5, 0.5), the centre of destination pixel (0,
    // 0). Both drawings stay inside the source, so no edge handling comes in.
    const auto turned = drawnCopy(image, 24, 24, {0, 1, -1, 0, 28, -2});
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(turned[(static_cast<std::size_t>(y) * 24 + x) * 4 + c],
                          src[(static_cast<std::size_t>(27 - x) * w + y + 2) * 4 + c])
                    << x << ", " << y;
}

// Bytes of 0 and 255 only, independently at random: neighbours differ by the most any can.
std::vector<std::uint8_t> extremePixels(int w, int h, unsigned seed) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    unsigned state = seed;
    for (auto& byte : px) {
        state = state * 1664525u + 1013904223u;
        byte = (state >> 31) != 0 ? 255 : 0;
    }
    return px;
}

TEST(DrawImage, RotatedCopyIsTheSixBitBilinearSampleEverywhere) {
    const int w = 120, h = 100, dw = 64, dh = 64;
    for (const auto& src : {randomPixels(w, h, 9), extremePixels(w, h, 9)}) {
        const Image image = Image::copyOfPixels(src.data(), w, h, w * 4);
        const double a = 0.4;
        // Source point (60, 50) lands on destination (32, 32); destination (X, Y) samples source
        // (60 + c·(X - 32) - s·(Y - 32), 50 + s·(X - 32) + c·(Y - 32)).
        const double c = std::cos(a), s = std::sin(a);
        const AffineTransform t{c, -s, s, c, 32 - (c * 60 + s * 50), 32 - (-s * 60 + c * 50)};
        const auto drawn = drawnCopy(image, dw, dh, t);
        // The walk in 16.16 fixed point, as a reference of its own.
        const double x0 = 60 + c * (0.5 - 32) - s * (0.5 - 32), y0 = 50 + s * (0.5 - 32) + c * (0.5 - 32);
        int mismatches = 0;
        for (int y = 0; y < dh; ++y) {
            long long u = std::llround((x0 - s * y - 0.5) * 65536),
                      v = std::llround((y0 + c * y - 0.5) * 65536);
            const long long su = std::llround(c * 65536), sv = std::llround(s * 65536);
            for (int x = 0; x < dw; ++x, u += su, v += sv) {
                const auto clampTo = [](long long i, int n) {
                    return static_cast<int>(std::clamp<long long>(i, 0, n - 1));
                };
                const int xa = clampTo(u >> 16, w), xb = clampTo((u >> 16) + 1, w);
                const int ya = clampTo(v >> 16, h), yb = clampTo((v >> 16) + 1, h);
                const int wx = static_cast<int>((u >> 10) & 63), wy = static_cast<int>((v >> 10) & 63);
                for (int k = 0; k < 4; ++k) {
                    const auto at = [&](int px, int py) {
                        return src[(static_cast<std::size_t>(py) * w + px) * 4 + k];
                    };
                    const int top = at(xa, ya) * (64 - wx) + at(xb, ya) * wx;
                    const int bottom = at(xa, yb) * (64 - wx) + at(xb, yb) * wx;
                    const int expected = (top * (64 - wy) + bottom * wy + 2048) >> 12;
                    mismatches += drawn[(static_cast<std::size_t>(y) * dw + x) * 4 + k] != expected;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Several images of one size sampled in one pass through the walk drawImage would take: the first exactly as
// drawImage draws it, the others wherever the first shows. Other drawings take no walk.
TEST(DrawImage, LayersThroughOneWalkMatchEachDrawnAlone) {
    const int w = 120, h = 100, dw = 64, dh = 64;
    std::vector<std::vector<std::uint8_t>> sources{randomPixels(w, h, 3), randomPixels(w, h, 4),
                                                   randomPixels(w, h, 5)};
    for (int y = 0; y < h; ++y) // the first layer's left half transparent
        for (int x = 0; x < w / 2; ++x)
            std::fill_n(sources[0].begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 4, 4, 0);
    std::vector<Image> images;
    for (const auto& px : sources)
        images.push_back(Image::copyOfPixels(px.data(), w, h, w * 4));
    const double c = std::cos(0.7), s = std::sin(0.7);
    const AffineTransform t{c, -s, s, c, 32 - (c * 60 + s * 50), 32 - (-s * 60 + c * 50)};

    std::vector<std::uint8_t> probe(static_cast<std::size_t>(dw) * dh * 4);
    auto ctx = GraphicsContext::overBitmap(probe.data(), dw, dh, dw * 4);
    ctx->translate(0, dh);
    ctx->scale(1, -1);
    ctx->setBlendMode(BlendMode::copy);
    ctx->setInterpolationQuality(InterpolationQuality::high);
    ctx->concat(t);
    ctx->translate(0, h);
    ctx->scale(1, -1);
    const Rect rect{0, 0, static_cast<double>(w), static_cast<double>(h)};
    resample::AffineWalk walk{};
    ASSERT_TRUE(ctx->directWalk(images[0], rect, walk));

    std::vector<std::vector<std::uint8_t>> layers(3, std::vector<std::uint8_t>(probe.size(), 0xAB));
    const std::uint8_t* from[3] = {sources[0].data(), sources[1].data(), sources[2].data()};
    std::uint8_t* to[3] = {layers[0].data(), layers[1].data(), layers[2].data()};
    resample::bilinearCopyLayers(from, to, 3, w, h, w * 4, dw, dh, dw * 4, walk);
    const auto first = drawnCopy(images[0], dw, dh, t);
    EXPECT_EQ(layers[0], first);
    std::size_t shown = 0;
    for (std::size_t layer = 1; layer < 3; ++layer) {
        const auto alone = drawnCopy(images[layer], dw, dh, t);
        for (std::size_t i = 0; i < alone.size(); i += 4) {
            if (first[i + 3] == 0) continue;
            shown += layer == 1;
            ASSERT_TRUE(std::equal(alone.begin() + i, alone.begin() + i + 4, layers[layer].begin() + i))
                << "layer " << layer << ", pixel " << i / 4;
        }
    }
    EXPECT_GT(shown, 0u);

    ctx->setBlendMode(BlendMode::normal);
    EXPECT_FALSE(ctx->directWalk(images[0], rect, walk)) << "only copy blending replaces the bitmap";
    ctx->setBlendMode(BlendMode::copy);
    ctx->setInterpolationQuality(InterpolationQuality::none);
    EXPECT_FALSE(ctx->directWalk(images[0], rect, walk)) << "unfiltered drawings are Cairo's";
}

// Sampled a few rows at a time and told where the first layer is clear, the layers come out as from one pass
// over every row: the first everywhere, with nothing left behind outside the disc, the others where it shows.
// Walks in both directions and a disc that reaches the destination's edges.
TEST(BilinearLayers, RowBlocksAndAClearDiscGiveTheWholePass) {
    const int w = 90, h = 80, dw = 48, dh = 40;
    const double cx = 45.0, cy = 41.0;
    std::vector<std::vector<std::uint8_t>> sources{randomPixels(w, h, 11), randomPixels(w, h, 12)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > 17.0)
                std::fill_n(sources[0].begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 4, 4, 0);
    const resample::ClearOutside disc = resample::clearOutside(sources[0].data(), w, h, w * 4, cx, cy);
    EXPECT_GT(disc.radius, 16.0);
    EXPECT_LE(disc.radius, 17.0);
    const std::uint8_t* from[2] = {sources[0].data(), sources[1].data()};
    for (const double angle : {0.0, 0.4, 2.5, -1.9}) {
        const double c = std::cos(angle), s = std::sin(angle);
        const resample::AffineWalk walk{
            cx - c * 24 + s * 20 + 0.5 * c - 0.5 * s, cy - s * 24 - c * 20 + 0.5 * s + 0.5 * c, c, s, -s, c};
        std::vector<std::vector<std::uint8_t>> whole(2, std::vector<std::uint8_t>(dw * dh * 4, 0));
        std::uint8_t* wholeTo[2] = {whole[0].data(), whole[1].data()};
        resample::bilinearCopyLayers(from, wholeTo, 2, w, h, w * 4, dw, dh, dw * 4, walk);

        std::vector<std::vector<std::uint8_t>> blocks(2, std::vector<std::uint8_t>(dw * dh * 4, 0xAB));
        for (int row = 0; row < dh; row += 3) {
            const int rows = std::min(3, dh - row);
            std::uint8_t* to[2] = {blocks[0].data() + row * dw * 4, blocks[1].data() + row * dw * 4};
            resample::bilinearCopyLayers(from, to, 2, w, h, w * 4, dw, {row, rows}, dw * 4, walk, &disc);
        }
        EXPECT_EQ(blocks[0], whole[0]) << "angle " << angle;
        for (std::size_t i = 0; i < whole[0].size(); i += 4) {
            if (whole[0][i + 3] == 0) continue;
            ASSERT_TRUE(std::equal(whole[1].begin() + i, whole[1].begin() + i + 4, blocks[1].begin() + i))
                << "angle " << angle << ", pixel " << i / 4;
        }
    }
}

// A row that reaches past the source's edge takes the clamped path for all its columns; where its samples
// lie inside they must equal those of a row that stays inside (same fractions, whole pixels further on).
TEST(BilinearLayers, RowsReachingPastTheEdgeWeighInsideSamplesAsInsideRows) {
    const int w = 40, h = 12, dw = 24;
    const std::vector<std::uint8_t> source = randomPixels(w, h, 21);
    for (const double fraction : {0.1, 0.37, 0.5, 0.83}) {
        // The clamped row starts 3.x pixels left of the source, the inside one 3 pixels later.
        const double dy = 0.05 * fraction;
        const resample::AffineWalk outside{-3.0 + fraction, 4.0 + fraction, 1.0, dy, 0.0, 1.0};
        const resample::AffineWalk inside{fraction, 4.0 + fraction + 3.0 * dy, 1.0, dy, 0.0, 1.0};
        std::vector<std::uint8_t> clamped(dw * 4), direct(dw * 4);
        resample::bilinearCopy(source.data(), w, h, w * 4, clamped.data(), dw, 1, dw * 4, outside);
        resample::bilinearCopy(source.data(), w, h, w * 4, direct.data(), dw, 1, dw * 4, inside);
        for (int col = 0; col + 3 < dw; ++col)
            ASSERT_TRUE(std::equal(direct.begin() + col * 4, direct.begin() + col * 4 + 4,
                                   clamped.begin() + (col + 3) * 4))
                << "fraction " << fraction << ", column " << col;
    }
}

TEST(DrawImage, SmallerDrawingsAverageTheirFootprint) {
    // 4 x 2 pixels drawn into 2 x 1: each destination pixel is the mean of a 2 x 2 block.
    const std::vector<std::uint8_t> src{0,  0,   0,  255, 100, 100, 100, 255, 10,  20, 30,
                                        40, 30,  20, 10,  40,  200, 200, 200, 255, 40, 40,
                                        40, 255, 50, 60,  70,  80,  70,  60,  50,  80};
    // The first output byte is (0 + 100 + 200 + 40) / 4 = 85. On the translucent side blue gives
    // (10 + 30 + 50 + 70) / 4 = 40 and alpha (40 + 40 + 80 + 80) / 4 = 60, averaged while
    // premultiplied.
    const Image image = Image::copyOfPixels(src.data(), 4, 2, 16);
    std::vector<std::uint8_t> out(2 * 4, 0);
    auto ctx = GraphicsContext::overBitmap(out.data(), 2, 1, 8);
    ctx->setBlendMode(BlendMode::copy);
    ctx->setInterpolationQuality(InterpolationQuality::high);
    ctx->drawImage(image, {0, 0, 2, 1});
    // Destroying the context finishes the drawing before out is compared.
    ctx.reset();
    EXPECT_EQ(out, (std::vector<std::uint8_t>{85, 85, 85, 255, 40, 40, 40, 60}));
    // Drawn again at the same size, from the kept copy, the same.
    auto again = GraphicsContext::overBitmap(out.data(), 2, 1, 8);
    again->setBlendMode(BlendMode::copy);
    again->drawImage(image, {0, 0, 2, 1});
    again.reset();
    EXPECT_EQ(out, (std::vector<std::uint8_t>{85, 85, 85, 255, 40, 40, 40, 60}));
}

// The area average pixel by pixel, in the resampler's floats and order: per source row the horizontal sums
// over each device column's taps, then per device row the sum of those rows by their weights, rounded.
std::vector<std::uint8_t> averagedPixels(const std::vector<std::uint8_t>& src, int w, int h,
                                         resample::Placement px, resample::Placement py, int firstX,
                                         int firstY, int dw, int dh) {
    struct Tap {
        int pixel;
        float weight;
    };
    const auto taps = [](int size, resample::Placement p, int device) {
        const double lo = std::max(0.0, (device - p.origin) / p.scale);
        const double hi = std::min(static_cast<double>(size), (device + 1 - p.origin) / p.scale);
        const int a = std::clamp(static_cast<int>(std::floor(lo)), 0, size - 1);
        const int b = std::clamp(static_cast<int>(std::ceil(hi)), a, size);
        std::vector<Tap> out;
        for (int k = a; hi > lo && k < b; ++k)
            out.push_back({k, static_cast<float>(
                                  std::max(std::min(hi, k + 1.0) - std::max(lo, 1.0 * k), 0.0) * p.scale)});
        return out;
    };
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh * 4);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            float sum[4] = {0, 0, 0, 0};
            bool firstRow = true;
            for (const Tap ty : taps(h, py, firstY + y)) {
                for (int c = 0; c < 4; ++c) {
                    float row = 0.0f;
                    bool firstColumn = true;
                    for (const Tap tx : taps(w, px, firstX + x)) {
                        const float product =
                            tx.weight * src[(static_cast<std::size_t>(ty.pixel) * w + tx.pixel) * 4 + c];
                        row = firstColumn ? product : row + product;
                        firstColumn = false;
                    }
                    sum[c] = firstRow ? ty.weight * row : sum[c] + ty.weight * row;
                }
                firstRow = false;
            }
            int v[4];
            for (int c = 0; c < 4; ++c)
                v[c] = static_cast<int>(std::min(std::max(sum[c] + 0.5f, 0.0f), 255.0f));
            for (int c = 0; c < 4; ++c)
                out[(static_cast<std::size_t>(y) * dw + x) * 4 + c] =
                    static_cast<std::uint8_t>(std::min(v[c], v[3]));
        }
    return out;
}

// Reductions of images that are transparent around what they show (the rotor's case, where whole footprints
// are left out of the sums) give the bits of the plain sums, also next to and between the shown parts.
TEST(AreaResample, TransparentSurroundingsGiveThePlainSums) {
    // Odd sizes leave a last row without a partner and columns past the last group of four.
    for (const auto& size : {std::pair{60, 52}, std::pair{59, 51}}) {
        const int w = size.first, h = size.second;
        const auto random = randomPixels(w, h, 31);
        const auto keep = [&](auto shown) {
            std::vector<std::uint8_t> px(random.size(), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (shown(x, y))
                        std::copy_n(random.begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 4, 4,
                                    px.begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 4);
            return px;
        };
        const struct {
            const char* name;
            std::vector<std::uint8_t> pixels;
        } images[] = {
            {"disc", keep([](int x, int y) { return std::hypot(x - 29.5, y - 26.0) < 20.0; })},
            {"ring", keep([](int x, int y) {
                 const double r = std::hypot(x - 29.5, y - 26.0);
                 return r < 22.0 && r > 9.0;
             })},
            {"two blobs", keep([](int x, int y) { return (x < 8 || x > 50) && y > 10 && y < 40; })},
            {"one pixel", keep([](int x, int y) { return x == 37 && y == 3; })},
            {"edges", keep([w, h](int x, int y) { return x == 0 || y == h - 1 || x == w - 1; })},
            {"nothing", keep([](int, int) { return false; })},
            {"everything", random},
        };
        const resample::Placement placements[][2] = {
            {{3.37, 0.2712}, {-1.25, 0.2715}}, {{10.9, 0.5424}, {4.01, 0.543}}, {{0.0, 0.9}, {0.5, 0.77}}};
        for (const auto& image : images)
            for (const auto& [px, py] : placements) {
                int firstX, firstY, dw, dh;
                resample::coveredRange(px, w, firstX, dw);
                resample::coveredRange(py, h, firstY, dh);
                std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh * 4, 0xAB);
                resample::areaResample(image.pixels.data(), w, h, w * 4, out.data(), dw, dh, dw * 4, px, py,
                                       firstX, firstY);
                EXPECT_EQ(out, averagedPixels(image.pixels, w, h, px, py, firstX, firstY, dw, dh))
                    << image.name << " at scale " << px.scale << ", " << w << "x" << h;
            }
    }
}

} // namespace

namespace {

TEST(RadialGradient, GlowOverABitmapMatchesTheGeneralPath) {
    // Unclipped, the glow is shaded directly; clipped (to everything), Cairo draws it. Both must agree.
    const Gradient glow{{0.0, {255, 189, 81, 166}},
                        {0.38, {244, 162, 31, 71}},
                        {0.73, {234, 161, 48, 0}},
                        {1.0, {234, 161, 48, 0}}};
    std::vector<std::uint8_t> direct(64 * 64 * 4), general(64 * 64 * 4);
    for (auto* pixels : {&direct, &general}) {
        auto ctx = GraphicsContext::overBitmap(pixels->data(), 64, 64, 256);
        ctx->setFillColor({20, 30, 40, 255});
        ctx->fillRect({0, 0, 64, 64});
        ctx->scale(2, 2);
        // After scale(2, 2) the bitmap spans 0 to 32, well inside -100 to 200, so the clip cuts
        // nothing off.
        if (pixels == &general) ctx->clipToRect({-100, -100, 300, 300});
        ctx->drawRadialGradient(glow, {15, 16}, 0, {15, 16}, 12);
        // Nothing beyond the end circle: no extension.
        ctx->drawRadialGradient(Gradient{{0.0, {255, 0, 0, 255}}, {1.0, {255, 0, 0, 255}}}, {15, 16}, 2,
                                {15, 16}, 3);
    }
    int worst = 0;
    for (std::size_t i = 0; i < direct.size(); ++i)
        worst = std::max(worst, std::abs(direct[i] - general[i]));
    // A few levels of difference are allowed, because the two ways round separately.
    EXPECT_LE(worst, 3);
    // A corner stays the background; the ring at radius 2.5 is red; inside radius 2 the glow shows.
    const auto at = [&](int x, int row) {
        return std::array<int, 4>{direct[(row * 64 + x) * 4], direct[(row * 64 + x) * 4 + 1],
                                  direct[(row * 64 + x) * 4 + 2], direct[(row * 64 + x) * 4 + 3]};
    };
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{40, 30, 20, 255}));
    // The scale puts the centre (15, 16) at device position (30, 32) and the ring at radii 4 to 6;
    // this pixel begins 5 to the right. Memory rows count from the top, hence 63 - 32.
    EXPECT_EQ(at(30 + 5, 63 - 32), (std::array<int, 4>{0, 0, 255, 255}));
    // Red 255 at alpha 166 over the background's 20 comes to about 173 at the very centre and
    // falls off outwards.
    EXPECT_GT(at(30, 63 - 32)[2], 150);
}

} // namespace
