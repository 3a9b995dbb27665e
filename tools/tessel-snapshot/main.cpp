// tessel-snapshot: renders the knob face from the bundle's artwork to a PNG, or with --editor the whole
// editor window as a host shows it (knob view in its container at the adapter's size).
//
//   tessel-snapshot [--bundle DIR] [--value V] [--off] [--pressed] [--hide-value] [--scale 1|2] OUT.png
//   tessel-snapshot --editor [--size WxH] [--focus knob|power|undo|redo] [--entry [--type TEXT]]
//                   [--menu] [--report] [--bundle DIR] [--value V] [--off] [--pressed] [--scale 1|2] OUT.png
//   tessel-snapshot --help | --version
#include "tools/tessel-snapshot/editor_snapshot.h"
#include "tools/tessel-snapshot/face_snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The same text serves --help, on standard output with status 0, and usage errors, on standard
// error with status 2.
constexpr const char* kUsage =
    "usage: tessel-snapshot [--bundle DIR] [--value 0..1] [--off] [--pressed] [--hide-value]\n"
    "                       [--scale 1|2] OUT.png\n"
    "       tessel-snapshot --editor [--size WxH] [--focus knob|power|undo|redo]\n"
    "                       [--entry [--type TEXT]] [--menu] [--report] [--bundle DIR]\n"
    "                       [--value 0..1] [--off]\n"
    "                       [--pressed] [--scale 1|2] OUT.png\n"
    "       tessel-snapshot --help | --version\n";

// A usage error: the text on standard error, exit status 2.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Accepts text only if all of it is a number: "0.5" passes, while "0.5x" and an empty argument
// fail. The range is not checked here, and out is overwritten even on failure.
bool number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

} // namespace

// Arguments are gathered into two option sets, then one of two paths runs: the editor window or
// the bare knob face. Status 0 means done, 1 that loading, rendering or writing failed, and 2 a
// usage error.
int main(int argc, char** argv) {
    std::string bundle = ZRV_DEFAULT_BUNDLE, output;
    zrv::snapshot::FaceOptions options;
    zrv::snapshot::EditorOptions editor;
    bool editorMode = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last matches none of its branches; since it
        // starts with a dash it is not taken as the output either, and ends in the usage error.
        const bool hasValue = i + 1 < argc;
        // Acts at once, so arguments after it are not looked at, while a bad one before it has
        // already ended the run.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("tessel-snapshot %s\n", ZRV_VERSION);
            return 0;
        } else if (arg == "--bundle" && hasValue) {
            bundle = argv[++i];
        } else if (arg == "--value" && hasValue) {
            if (!number(argv[++i], options.value)) return usage();
        } else if (arg == "--scale" && hasValue) {
            double s = 0;
            // Compared as a number, so "2.0" is as good as "2", and 1.5 is refused, not cut down
            // to 1 by the cast.
            if (!number(argv[++i], s) || (s != 1 && s != 2)) return usage();
            options.scale = static_cast<int>(s);
        } else if (arg == "--off") {
            options.on = false;
        } else if (arg == "--pressed") {
            options.pressed = true;
        } else if (arg == "--hide-value") {
            options.showValue = false;
        } else if (arg == "--editor") {
            editorMode = true;
        } else if (arg == "--size" && hasValue) {
            // Both numbers must be read: "200x204" gives 2 conversions, "200x" only 1 and so the
            // usage error.
            if (std::sscanf(argv[++i], "%dx%d", &editor.width, &editor.height) != 2) return usage();
        } else if (arg == "--focus" && hasValue) {
            const std::string target = argv[++i];
            static const char* const kTargets[] = {"knob", "power", "undo", "redo"};
            // Cleared first so that an unknown name is refused even after an earlier valid
            // --focus. The index in kTargets is the focus value itself, so "undo" gives 2; the
            // order has to match EditorOptions::focus.
            editor.focus = -1;
            for (int t = 0; t < 4; ++t)
                if (target == kTargets[t]) editor.focus = t;
            if (editor.focus < 0) return usage();
        } else if (arg == "--menu") {
            editor.menu = true;
        } else if (arg == "--report") {
            editor.report = true;
        } else if (arg == "--entry") {
            editor.entry = true;
        } else if (arg == "--type" && hasValue) {
            const std::string text = argv[++i];
            editor.typed.assign(text.begin(), text.end()); // ASCII: the field takes Amount text
        } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
            // Only the first bare argument becomes the output; a second one falls through to the
            // usage error.
            output = arg;
        } else {
            return usage();
        }
    }
    if (output.empty()) return usage();

    if (editorMode) {
        // Checked after the loop so that the order of the arguments does not matter. Hiding the
        // value applies to the bare face only, and typed text needs the entry field open.
        if (!options.showValue || (!editor.typed.empty() && !editor.entry)) return usage();
        // The options shared by both modes were collected in the face options, so they are copied
        // over here.
        editor.value = options.value;
        editor.on = options.on;
        editor.pressed = options.pressed;
        editor.scale = options.scale;
        std::string error;
        if (!zrv::snapshot::renderEditor(zrv::platform::Bundle(bundle), editor, output, error)) {
            std::fprintf(stderr, "tessel-snapshot: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    zrv::monodial::editor::Skin skin;
    if (!skin.load(zrv::platform::Bundle(bundle))) {
        std::fprintf(stderr, "tessel-snapshot: cannot load the artwork of %s\n", bundle.c_str());
        return 1;
    }
    zrv::snapshot::Bitmap face;
    // The PNG is written only if the face was rendered; either failure ends in the same message.
    // The rows are tight, four bytes a pixel, hence the stride of width times 4.
    if (!zrv::snapshot::renderFace(skin, options, face) ||
        !zrv::platform::writePng(output, face.pixels.data(), face.width, face.height, face.width * 4)) {
        std::fprintf(stderr, "tessel-snapshot: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
