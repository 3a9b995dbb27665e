// The snapshot tool's pictures with the help popover or the report panel open: one picture holding the
// editor and the window above it, each where it stands on the screen.
#include "tools/tessel-snapshot/editor_snapshot.h"
#include "tools/tessel-snapshot/window_composite.h"

#include "platform/graphics/image.h"
#include "tests/editor/test_artwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using zrv::snapshot::EditorOptions;

zrv::platform::Image render(const EditorOptions& options, const char* name) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::string error;
    EXPECT_TRUE(zrv::snapshot::renderEditor(zrv::monodial::editor::testArtworkBundle(), options, path, error))
        << error;
    return zrv::platform::Image::readPng(path);
}

zrv::platform::Color at(const zrv::platform::Image& image, int x, int y) {
    const std::uint8_t* p = image.pixels() + y * image.stride() + x * 4;
    return {p[2], p[1], p[0], p[3]};
}

TEST(SnapshotWindows, PopoverAndPanelShowNextToTheEditor) {
    struct Case {
        const char* name;
        bool menu, report;
        double width, height; // points: the editor and the window above it, 12 points of desktop around
    };
    // The popover hangs 4 points below the help button, centred on it; the panel is centred on the
    // editor and has a 24-point title bar.
    const Case cases[] = {
        {"zrv-snapshot-plain.png", false, false, 157, 159},
        {"zrv-snapshot-menu.png", true, false, 12 + (146 + 111) + 12, 12 + 6.5 + 13 + 4 + 188 + 12},
        {"zrv-snapshot-report.png", false, true, 12 + 424 + 12, 12 + 24 + 252 + 12},
    };
    for (const Case& c : cases) {
        EditorOptions options;
        options.menu = c.menu;
        options.report = c.report;
        options.scale = 2;
        const auto image = render(options, c.name);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image.width(), std::lround(c.width * 2)) << c.name;
        EXPECT_EQ(image.height(), std::lround(c.height * 2)) << c.name;
        if (c.menu || c.report) {
            EXPECT_EQ(at(image, 1, 1), zrv::snapshot::kDesktop) << c.name;
        }
    }
}

} // namespace
