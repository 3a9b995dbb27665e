// System-font descriptions for labels and buttons: the system face (regular, semibold, bold) or the
// monospaced face, at a size in user-space units. Plain values; any thread.
#pragma once

namespace zrv::platform {

enum class FontWeight { regular, semibold, bold };
enum class FontFace { system, monospaced };

struct Font {
    FontFace face = FontFace::system;
    FontWeight weight = FontWeight::regular;
    double size = 12.0; // em size in user-space units

    static constexpr Font system(double size, FontWeight weight = FontWeight::regular) {
        return {FontFace::system, weight, size};
    }
    static constexpr Font monospaced(double size, FontWeight weight = FontWeight::regular) {
        return {FontFace::monospaced, weight, size};
    }
};

enum class TextAlignment { left, centre, right };

// Size of laid-out text in user-space units: the advance width, the line height and the distance from the
// line's top to its baseline.
struct TextMetrics {
    double width = 0.0;
    double height = 0.0;
    double baseline = 0.0;
};

} // namespace zrv::platform
