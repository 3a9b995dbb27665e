// tessel-snapshot's editor mode: the window at the adapter's size and scale, and its options visible.
#include "tools/tessel-snapshot/editor_snapshot.h"

#include "tests/editor/test_artwork.h"

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace zrv::snapshot {
namespace {

// Each picture makes a round trip through a PNG file, so the tests read what the tool writes and
// not a bitmap in memory.
class EditorSnapshotTest : public ::testing::Test {
protected:
    platform::Image render(const EditorOptions& options) {
        // The process id keeps test processes that run side by side from writing to the same file.
        // Renders within one process share the name, which works because they run one after
        // another and the file is removed after it is read.
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("zrv-editor-snapshot-" + std::to_string(::getpid()) + ".png"))
                                     .string();
        std::string error;
        EXPECT_TRUE(renderEditor(monodial::editor::testArtworkBundle(), options, path, error)) << error;
        platform::Image image = platform::Image::readPng(path);
        std::filesystem::remove(path);
        return image;
    }
    // Sizes are compared first, so images of different dimensions count as unequal without their
    // pixels being read.
    static bool samePixels(const platform::Image& a, const platform::Image& b) {
        return a.width() == b.width() && a.height() == b.height() &&
               std::memcmp(a.pixels(), b.pixels(), static_cast<std::size_t>(a.stride()) * a.height()) == 0;
    }
};

TEST_F(EditorSnapshotTest, TheWindowHasTheAdaptersSizeAtTheScale) {
    const platform::Image plain = render({});
    EXPECT_EQ(plain.width(), 157);
    EXPECT_EQ(plain.height(), 159);
    // Width and height are given before scaling: 314 x 318 at scale 2 must give 628 x 636 pixels.
    EditorOptions larger;
    larger.width = 314;
    larger.height = 318;
    larger.scale = 2;
    const platform::Image big = render(larger);
    EXPECT_EQ(big.width(), 628);
    EXPECT_EQ(big.height(), 636);

    std::string error;
    // A refused size is reported through the return value and the error text, which the test pins
    // word for word.
    EditorOptions refused;
    refused.width = 200;
    refused.height = 100;
    EXPECT_FALSE(renderEditor(monodial::editor::testArtworkBundle(), refused, "/tmp/unused.png", error));
    EXPECT_EQ(error, "the editor does not take that size");
}

TEST_F(EditorSnapshotTest, FocusRingEntryAndPressShow) {
    const platform::Image plain = render({});
    EditorOptions focus;
    // Zero is a real focus target and not "no focus": the picture has to differ from the plain
    // one.
    focus.focus = 0;
    EditorOptions entry;
    entry.entry = true;
    entry.typed = u"25";
    EditorOptions pressed;
    pressed.pressed = true;
    // Each option is compared with the plain window, so an option that is accepted but not drawn
    // fails here.
    EXPECT_FALSE(samePixels(render(focus), plain));
    EXPECT_FALSE(samePixels(render(entry), plain));
    EXPECT_FALSE(samePixels(render(pressed), plain));
}

} // namespace
} // namespace zrv::snapshot
