#include "issues/header_art.h"

namespace zrv::issues::art {

namespace {

// Each letter 9 units wide, 6 units apart; straight strokes only.
constexpr Point z[] = {{15, 21}, {24, 21}, {15, 32}, {24, 32}};
constexpr Point rStem[] = {{30, 32}, {30, 21}, {36.5, 21}, {39, 23.2}, {39, 24.6}, {36.5, 26.6}, {30, 26.6}};
constexpr Point rLeg[] = {{35, 26.6}, {39, 32}};
constexpr Point v[] = {{45, 21}, {49.5, 32}, {54, 21}};

constexpr Stroke zStrokes[] = {{z}};
constexpr Stroke rStrokes[] = {{rStem}, {rLeg}};
constexpr Stroke vStrokes[] = {{v}};

constexpr IconOp undo[] = {
    {IconOp::Move, {{4.34, 19}}},
    {IconOp::Line, {{0, 23.2}}},
    {IconOp::Line, {{4.34, 27.12}}},
    {IconOp::Move, {{0, 23.2}}},
    {IconOp::Line, {{8.4, 23.2}}},
    {IconOp::Curve, {{11.76, 23.2}, {14, 25.3}, {14, 27.96}}},
    {IconOp::Curve, {{14, 30.9}, {11.62, 33}, {8.54, 33}}},
};

// The mirror of `undo` in the 14-unit box, written out as its offsets rather than computed, so that
// the drawing and the test that compares both icons read the same numbers the design gives.
constexpr IconOp redo[] = {
    {IconOp::Move, {{9.66, 19}}},
    {IconOp::Line, {{14, 23.2}}},
    {IconOp::Line, {{9.66, 27.12}}},
    {IconOp::Move, {{14, 23.2}}},
    {IconOp::Line, {{5.6, 23.2}}},
    {IconOp::Curve, {{2.24, 23.2}, {0, 25.3}, {0, 27.96}}},
    {IconOp::Curve, {{0, 30.9}, {2.38, 33}, {5.46, 33}}},
};

} // namespace

std::span<const Stroke> monogramLetter(int letter) {
    switch (letter) {
    case 0: return zStrokes;
    case 1: return rStrokes;
    case 2: return vStrokes;
    }
    return {};
}

std::span<const IconOp> undoIcon() { return undo; }
std::span<const IconOp> redoIcon() { return redo; }

Rect buttonFrame(int button, double widthUnits) {
    return {widthUnits - 100 + 32.0 * button, 13, 28, 26};
}

} // namespace zrv::issues::art
