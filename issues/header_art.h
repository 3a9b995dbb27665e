// What the header bar draws, in header units (the bar is 52 units high, y grows downwards): the palette,
// the monogram's strokes, the icon outlines, the button frames, and `paint`, which draws the whole bar
// from a `Look`. Main thread (one context at a time); painting allocates only its paths.
#pragma once

#include "platform/graphics/context.h"

#include <array>
#include <cstdint>
#include <span>

namespace zrv::issues::art {

using platform::Color;
using platform::Point;
using platform::Rect;

inline constexpr Color background{36, 41, 42};
inline constexpr Color border{67, 76, 77};
inline constexpr Color separator{89, 97, 96};
inline constexpr Color iconDisabled{100, 112, 111};
inline constexpr Color iconEnabled{213, 223, 221};
inline constexpr Color pressedFill{57, 69, 70};
inline constexpr Color focusRing{186, 197, 195};
inline constexpr std::array<Color, 3> monogramColours{{{4, 215, 228}, {255, 192, 75}, {239, 50, 153}}};

inline constexpr double height = 52.0;
inline constexpr double monogramWidth = 1.8;
inline constexpr double iconWidth = 1.25;
inline constexpr double iconBox = 14.0;

// The buttons' indices as the bar's history state names them.
inline constexpr int undoIndex = 2;
inline constexpr int redoIndex = 3;
inline constexpr int helpIndex = 4;

// One open polyline of the monogram.
struct Stroke {
    std::span<const Point> points;
};

// The letters Z, R, V (0, 1, 2) in the box x 15 ... 54, y 21 ... 32; empty for any other index.
std::span<const Stroke> monogramLetter(int letter);

// Icon outlines relative to the icon box's left edge x0; y in bar units.
struct IconOp {
    enum Kind { Move, Line, Curve } kind;
    Point p[3]; // Move/Line: p[0]; Curve: control 1, control 2, end
};

std::span<const IconOp> undoIcon();
std::span<const IconOp> redoIcon();

// The frame of button `index` (undoIndex, redoIndex, helpIndex) in a bar `widthUnits` wide.
Rect buttonFrame(int index, double widthUnits);

// Everything the drawing depends on besides the bar's size.
struct Look {
    bool undoEnabled = false;
    bool redoEnabled = false;
    std::int64_t focus = -1;   // undoIndex, redoIndex, or none
    std::int64_t pressed = -1; // undoIndex, redoIndex, or none
    bool helpShown = false;    // the popover is open
};

// Draws the bar into a y-down user space whose origin is the bar's top-left corner, `scale` points per
// header unit and `widthUnits` units wide. Nothing when scale is not positive.
void paint(platform::GraphicsContext& g, double scale, double widthUnits, const Look& look);

} // namespace zrv::issues::art
