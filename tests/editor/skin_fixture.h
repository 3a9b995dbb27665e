// Test bundles for the skin: a copy of the built artwork in a temporary bundle directory that a test may
// change, and helpers to read and write pixels.
#pragma once

#include "editor/skin.h"
#include "platform/graphics/graphics.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zrv::monodial::editor::test {

namespace fs = std::filesystem;

inline fs::path builtArtwork() {
    return fs::path(ZRV_TEST_BUNDLE) / "Contents/Resources/ZRVArtwork";
}

// A temporary bundle directory, removed with the object.
class TempBundle {
public:
    explicit TempBundle(bool withArtwork = true) {
        static int counter = 0;
        root = fs::temp_directory_path() /
               ("zrv-skin-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".vst3");
        fs::remove_all(root);
        fs::create_directories(artwork());
        if (withArtwork)
            for (const char* name : Skin::artworkNames)
                fs::copy_file(builtArtwork() / (std::string(name) + ".png"), file(name));
    }
    ~TempBundle() { fs::remove_all(root); }
    TempBundle(const TempBundle&) = delete;
    TempBundle& operator=(const TempBundle&) = delete;

    fs::path artwork() const { return root / "Contents/Resources/ZRVArtwork"; }
    fs::path file(const std::string& name) const { return artwork() / (name + ".png"); }
    platform::Bundle bundle() const { return platform::Bundle(root.string()); }

    fs::path root;
};

// Pixels in the platform layout (B, G, R, A premultiplied), tight rows.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    Pixels(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4, 0) {}
    std::uint8_t* at(int x, int y) { return bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    void set(int x, int y, std::array<std::uint8_t, 4> bgra) {
        std::copy(bgra.begin(), bgra.end(), at(x, y));
    }
    void fill(std::array<std::uint8_t, 4> bgra) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                set(x, y, bgra);
    }
    bool write(const fs::path& path) const {
        return platform::writePng(path.string(), bytes.data(), width, height, width * 4);
    }
};

inline std::array<int, 4> pixelOf(const platform::Image& image, int x, int y) {
    const std::uint8_t* p = image.pixels() + static_cast<std::ptrdiff_t>(y) * image.stride() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace zrv::monodial::editor::test
