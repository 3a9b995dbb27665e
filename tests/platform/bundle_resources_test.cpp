/*
 * Checks how a bundle finds its resources, using a small tree built under the temporary directory,
 * the built bundle at ZRV_TEST_BUNDLE, and the module the test itself runs in. A lookup answers
 * with an optional path: set for a regular file or a link to one, empty for the rest. The tree's
 * name carries the process id, so test runs side by side do not share it.
 */
#include "platform/bundle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using zrv::platform::Bundle;

TEST(BundleResources, FindsRegularFilesUnderContentsResources) {
    const fs::path root = fs::temp_directory_path() / ("zrv-bundle-" + std::to_string(::getpid()) + ".vst3");
    // Making this directory also makes ZRVArtwork, which base.png and the link below need.
    fs::create_directories(root / "Contents/Resources/ZRVArtwork/studio.png"); // a directory, not a file
    std::ofstream(root / "Contents/Resources/ZRVArtwork/base.png") << "x";
    std::ofstream(root / "Contents/Resources/notes.txt") << "x";
    fs::create_symlink(root / "Contents/Resources/ZRVArtwork/base.png",
                       root / "Contents/Resources/ZRVArtwork/arc.png");
    const Bundle bundle(root.string());

    // A null row fails for one reason each: no such file, a directory, a wrong extension, a
    // missing subdirectory, an empty name. The row without a subdirectory shows that Resources is
    // not searched downwards.
    const struct {
        const char *name, *extension, *subdirectory;
        const char* found; // relative to the bundle, or null
    } cases[] = {
        {"base", "png", "ZRVArtwork", "Contents/Resources/ZRVArtwork/base.png"},
        {"arc", "png", "ZRVArtwork", "Contents/Resources/ZRVArtwork/arc.png"}, // a link to a file
        {"notes", "txt", "", "Contents/Resources/notes.txt"},
        {"pose", "png", "ZRVArtwork", nullptr},
        {"studio", "png", "ZRVArtwork", nullptr},
        {"base", "jpg", "ZRVArtwork", nullptr},
        {"base", "png", "", nullptr},
        {"", "png", "ZRVArtwork", nullptr},
    };
    for (const auto& c : cases) {
        const auto url = bundle.urlForResource(c.name, c.extension, c.subdirectory);
        if (c.found == nullptr) {
            EXPECT_FALSE(url) << c.name << "." << c.extension;
        } else {
            // Has to stop the test on failure, because the next line dereferences url.
            ASSERT_TRUE(url) << c.name << "." << c.extension;
            EXPECT_EQ(*url, (root / c.found).string());
        }
    }
    EXPECT_FALSE(Bundle("").urlForResource("base", "png", "ZRVArtwork"));
    fs::remove_all(root);
}

TEST(BundleResources, TheBuiltBundleCarriesTheArtwork) {
    const Bundle bundle(ZRV_TEST_BUNDLE);
    for (const char* name : {"base", "rotor", "lighting", "arc", "amber-off", "amber-on", "pose", "studio"})
        EXPECT_TRUE(bundle.urlForResource(name, "png", "ZRVArtwork")) << name;
}

TEST(BundleResources, ModuleBundleIsFoundFromTheLoadedImage) {
    const auto own = Bundle::ofModule();
    ASSERT_TRUE(own);
    // A test executable is no bundle: its own file is the answer.
    EXPECT_EQ(fs::path(own->path()).filename(), "platform_bundle_test");
    EXPECT_FALSE(Bundle::containing(nullptr));
}

} // namespace
