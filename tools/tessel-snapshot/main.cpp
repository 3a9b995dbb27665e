// tessel-snapshot: renders the knob face from the bundle's artwork to a PNG.
//
//   tessel-snapshot [--bundle DIR] [--value V] [--off] [--pressed] [--hide-value] [--scale 1|2] OUT.png
#include "tools/tessel-snapshot/face_snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tessel-snapshot [--bundle DIR] [--value 0..1] [--off] [--pressed] [--hide-value]\n"
                 "                       [--scale 1|2] OUT.png\n");
    return 2;
}

bool number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

} // namespace

int main(int argc, char** argv) {
    std::string bundle = ZRV_DEFAULT_BUNDLE, output;
    zrv::snapshot::FaceOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--bundle" && hasValue) {
            bundle = argv[++i];
        } else if (arg == "--value" && hasValue) {
            if (!number(argv[++i], options.value)) return usage();
        } else if (arg == "--scale" && hasValue) {
            double s = 0;
            if (!number(argv[++i], s) || (s != 1 && s != 2)) return usage();
            options.scale = static_cast<int>(s);
        } else if (arg == "--off") {
            options.on = false;
        } else if (arg == "--pressed") {
            options.pressed = true;
        } else if (arg == "--hide-value") {
            options.showValue = false;
        } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
            output = arg;
        } else {
            return usage();
        }
    }
    if (output.empty()) return usage();

    zrv::monodial::editor::Skin skin;
    if (!skin.load(zrv::platform::Bundle(bundle))) {
        std::fprintf(stderr, "tessel-snapshot: cannot load the artwork of %s\n", bundle.c_str());
        return 1;
    }
    zrv::snapshot::Bitmap face;
    if (!zrv::snapshot::renderFace(skin, options, face) ||
        !zrv::platform::writePng(output, face.pixels.data(), face.width, face.height, face.width * 4)) {
        std::fprintf(stderr, "tessel-snapshot: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
