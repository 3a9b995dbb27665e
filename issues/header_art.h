// What the header bar draws, as data in header units (the bar is 52 units high, y grows downwards):
// colours, the monogram's strokes, the icon outlines and the button frames. Constant tables; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zrv::issues::art {

struct Rgb {
    std::uint8_t r, g, b;
};

inline constexpr Rgb background{36, 41, 42};
inline constexpr Rgb border{67, 76, 77};
inline constexpr Rgb separator{89, 97, 96};
inline constexpr Rgb iconDisabled{100, 112, 111};
inline constexpr Rgb iconEnabled{213, 223, 221};
inline constexpr Rgb pressedFill{57, 69, 70};
inline constexpr Rgb focusRing{186, 197, 195};
inline constexpr std::array<Rgb, 3> monogramColours{{{4, 215, 228}, {255, 192, 75}, {239, 50, 153}}};

inline constexpr double height = 52.0;
inline constexpr double monogramWidth = 1.8;
inline constexpr double iconWidth = 1.25;
inline constexpr double iconBox = 14.0;

struct Point {
    double x, y;
};

// One open polyline of the monogram.
struct Stroke {
    std::span<const Point> points;
};

// The three letters in the box x 15 ... 54, y 21 ... 32, one list of strokes per letter.
std::span<const Stroke> monogramLetter(int letter);

// Icon outlines relative to the icon box's left edge x0; y in bar units.
struct IconOp {
    enum Kind { Move, Line, Curve } kind;
    Point p[3]; // Move/Line: p[0]; Curve: control 1, control 2, end
};

std::span<const IconOp> undoIcon();
std::span<const IconOp> redoIcon();

struct Rect {
    double x, y, w, h;
};

// Button frames for a bar W units wide: 0 undo, 1 redo, 2 help.
Rect buttonFrame(int button, double widthUnits);

} // namespace zrv::issues::art
