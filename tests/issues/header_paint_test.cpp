// The bar's drawing against small reference renders (tolerance in reference_image.h), and the pixel
// facts the design states.
#include "issues/header_art.h"
#include "tests/issues/reference_image.h"

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace zrv::issues::art;
using zrv::platform::GraphicsContext;
using zrv::platform::Image;

using namespace zrv::issues::testing;

constexpr double widthUnits = 314; // the bar at the default editor size

struct Render {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;

    const std::uint8_t* px(int x, int row) const {
        return bytes.data() + (static_cast<std::size_t>(row) * width + x) * 4;
    }
};

// The bar at the default size (157 x 26 points) with `backing` pixels per point.
Render render(int backing, const Look& look, double scaleUnits = 0.5) {
    Render r;
    r.width = static_cast<int>(widthUnits * scaleUnits * backing);
    r.height = static_cast<int>(height * scaleUnits * backing);
    r.bytes.assign(static_cast<std::size_t>(r.width) * r.height * 4, 0);
    auto g = GraphicsContext::overBitmap(r.bytes.data(), r.width, r.height, r.width * 4);
    // A flipped view: y down from the top-left corner, points scaled to pixels.
    g->translate(0, r.height);
    g->scale(backing, -backing);
    paint(*g, scaleUnits, widthUnits, look);
    g->flush();
    return r;
}

std::string outputDir() {
    const std::string dir = ZRV_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(dir);
    return dir;
}

struct Reference {
    const char* name;
    int backing;
    Look look;
};

void PrintTo(const Reference& r, std::ostream* os) {
    *os << r.name;
}

class HeaderPaint : public ::testing::TestWithParam<Reference> {};

TEST_P(HeaderPaint, MatchesReference) {
    const Reference& ref = GetParam();
    const Render got = render(ref.backing, ref.look);
    const std::string actual = outputDir() + "/" + ref.name + ".png";
    ASSERT_TRUE(zrv::platform::writePng(actual, got.bytes.data(), got.width, got.height, got.width * 4));

    const Comparison c = compareBar(got.bytes.data(), got.width, got.height, got.width * 4,
                                    reference(ref.name), widthUnits, 0.5 * ref.backing);
    ASSERT_TRUE(c.sized) << "no reference of this size for " << ref.name << "; this run drew " << actual;
    EXPECT_LE(c.worst, kChannelTolerance) << "compare " << actual << " with the reference";
    EXPECT_GT(c.glyphInk, 0) << "no question mark drawn";
}

INSTANTIATE_TEST_SUITE_P(
    Looks, HeaderPaint,
    ::testing::Values(Reference{"idle-1x", 1, {}}, Reference{"idle-2x", 2, {}},
                      Reference{"enabled-2x", 2, {true, true, -1, -1, false}},
                      Reference{"undo-pressed-focus-2x", 2, {true, false, undoIndex, undoIndex, false}},
                      Reference{"redo-focus-disabled-2x", 2, {true, false, redoIndex, redoIndex, false}},
                      Reference{"help-open-1x", 1, {true, true, -1, -1, true}},
                      Reference{"help-open-2x", 2, {true, true, -1, -1, true}}),
    [](const auto& info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

// Opaque everywhere, the frame in the border colour and the fill in the background colour.
TEST(HeaderPaintPixels, FillBorderAndSeparator) {
    const Render r = render(2, {}); // one pixel per header unit
    for (int row = 0; row < r.height; ++row)
        for (int x = 0; x < r.width; ++x)
            ASSERT_EQ(r.px(x, row)[3], 255) << x << ',' << row;
    const auto rgb = [&](int x, int row) {
        const auto* p = r.px(x, row);
        return Color{p[2], p[1], p[0]};
    };
    EXPECT_EQ(rgb(0, 0), border);
    EXPECT_EQ(rgb(r.width - 1, r.height - 1), border);
    EXPECT_EQ(rgb(100, 5), background);
    // The separator runs from y 18 to 34 along x 62 (pixel column 61.5 ... 62.5 holds half of it on each
    // side).
    EXPECT_NE(rgb(62, 25), background);
    EXPECT_EQ(rgb(62, 10), background);
    EXPECT_EQ(rgb(62, 40), background);
}

// The redo icon is the mirror of the undo icon: its pixels, flipped about the middle of the icon box,
// match the undo pixels.
TEST(HeaderPaintPixels, RedoDrawsTheMirrorOfUndo) {
    const Render r = render(2, {true, true, -1, -1, false});
    const int undo0 = static_cast<int>(buttonFrame(undoIndex, widthUnits).x + 7);
    const int redo0 = static_cast<int>(buttonFrame(redoIndex, widthUnits).x + 7);
    int worst = 0, ink = 0;
    for (int row = 17; row < 36; ++row)
        for (int d = -2; d < 16; ++d) {
            const std::uint8_t* a = r.px(undo0 + d, row);
            const std::uint8_t* b = r.px(redo0 + 13 - d, row);
            for (int ch = 0; ch < 3; ++ch)
                worst = std::max(worst, std::abs(a[ch] - b[ch]));
            if (a[1] > 150) ++ink;
        }
    EXPECT_GT(ink, 20);
    EXPECT_LE(worst, 8); // curves are flattened in their own direction, so the two differ by a few levels
}

TEST(HeaderPaintPixels, NothingForAnEmptyScale) {
    std::vector<std::uint8_t> bytes(16 * 4, 0);
    auto g = GraphicsContext::overBitmap(bytes.data(), 4, 4, 16);
    paint(*g, 0.0, widthUnits, {});
    paint(*g, -1.0, widthUnits, {});
    g->flush();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

} // namespace
