#include "platform/graphics/graphics.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zrv::platform;

struct Canvas {
    int width, height;
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<GraphicsContext> ctx;

    Canvas(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4, 0) {
        ctx = GraphicsContext::overBitmap(bytes.data(), w, h, w * 4);
    }
    // B, G, R, A of the pixel in memory row `row` (row 0 on top).
    std::array<int, 4> at(int x, int row) {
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
    c.ctx->scale(0.0, 1.0);
    c.ctx->fillRect({0, 0, 2, 2});
    c.ctx->restore();
    EXPECT_EQ(c.at(0, 0)[3], 0);
    c.ctx->fillRect({0, 0, 2, 2});
    EXPECT_EQ(c.at(0, 0)[3], 255);
}

TEST(Image, PngRoundTripKeepsPremultipliedPixelsAndSize) {
    const std::vector<std::uint8_t> pixels{10, 20, 30, 40,  0, 0, 0, 0,   255, 255, 255, 255,
                                           1,  2,  3,  255, 9, 8, 7, 200, 0,   0,   0,   0};
    const std::string path = tempPath("roundtrip.png");
    ASSERT_TRUE(writePng(path, pixels.data(), 3, 2, 12));
    const Image back = Image::readPng(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.width(), 3);
    EXPECT_EQ(back.height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(back.pixels()[y * back.stride() + i], pixels[static_cast<std::size_t>(y * 12 + i)]);
    std::filesystem::remove(path);
}

TEST(Image, RefusesWhatIsNotAnImage) {
    EXPECT_FALSE(Image::readPng(tempPath("does-not-exist.png")));
    const std::vector<std::uint8_t> junk{0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_FALSE(Image::readPng(junk));
    const std::uint8_t px[4] = {};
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
    EXPECT_GT(m.width, 20.0);
    EXPECT_GT(m.height, 15.0);
    EXPECT_GT(GraphicsContext::measureText("Hello, world", font).width, m.width);
    Canvas c(120, 40);
    c.ctx->drawText("Hello", font, {255, 255, 255, 255}, {0, 0, 120, 40});
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            ink += c.at(x, y)[3] > 0;
    EXPECT_GT(ink, 50);
}

} // namespace
