/*
 * Writes eight flat-colour PNGs into a new temporary directory on first request and gives later
 * callers the same bundle. A local static in testArtworkBundle holds it, makeBundle creates the
 * images through writeFlat, and an exit handler removes the directory. A failed mkdtemp or PNG
 * write throws.
 */
#include "tests/editor/test_artwork.h"

#include "platform/graphics/image.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace zrv::monodial::editor {

namespace {

void writeFlat(const std::filesystem::path& path, int width, int height, std::uint8_t b, std::uint8_t g,
               std::uint8_t r, std::uint8_t a) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = a;
    }
    if (!platform::writePng(path.string(), pixels.data(), width, height, width * 4))
        throw std::runtime_error("cannot write " + path.string());
}

platform::Bundle makeBundle() {
    std::string root = (std::filesystem::temp_directory_path() / "zrv-editor-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in root itself, so the paths below have to be built
    // after this call.
    if (::mkdtemp(root.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    const auto dir = std::filesystem::path(root) / "Contents" / "Resources" / "ZRVArtwork";
    std::filesystem::create_directories(dir);
    writeFlat(dir / "base.png", 966, 814, 40, 44, 48, 255);
    writeFlat(dir / "rotor.png", 966, 814, 120, 120, 120, 255);
    writeFlat(dir / "lighting.png", 966, 814, 255, 128, 128, 255);
    writeFlat(dir / "arc.png", 966, 814, 30, 160, 240, 255);
    writeFlat(dir / "amber-off.png", 24, 24, 20, 60, 90, 255);
    writeFlat(dir / "amber-on.png", 24, 24, 40, 170, 250, 255);
    writeFlat(dir / "pose.png", 966, 814, 255, 64, 0, 255);
    writeFlat(dir / "studio.png", 128, 128, 200, 200, 200, 255);
    // The handler is a plain function pointer and cannot capture root, so it reads this static.
    // Being constructed before atexit is called, kept is destroyed after the handler has run.
    static const std::string kept = root;
    std::atexit([] { std::filesystem::remove_all(kept); });
    return platform::Bundle(root);
}

} // namespace

const platform::Bundle& testArtworkBundle() {
    static const platform::Bundle bundle = makeBundle();
    return bundle;
}

} // namespace zrv::monodial::editor
