/*
 * Paints a header strip: background and border, a three-letter monogram at the left, a separator,
 * and undo, redo and help buttons placed from the right edge. Shapes come from constant tables in
 * unscaled header units, and paint scales the context once, so all the drawing below it uses those
 * units. Line and colour settings persist in the context between steps, so each step sets what it
 * needs before it draws.
 */
#include "issues/header_art.h"

#include "platform/graphics/path.h"

namespace zrv::issues::art {

namespace {

// Each letter 9 units wide, 6 units apart; straight strokes only.
constexpr Point z[] = {{15, 21}, {24, 21}, {15, 32}, {24, 32}};
// Runs from the foot up the stem, around the bowl and back to the stem at y 26.6. The leg is a
// stroke of its own because it starts partway along the bowl's lower edge.
constexpr Point rStem[] = {{30, 32}, {30, 21}, {36.5, 21}, {39, 23.2}, {39, 24.6}, {36.5, 26.6}, {30, 26.6}};
constexpr Point rLeg[] = {{35, 26.6}, {39, 32}};
constexpr Point v[] = {{45, 21}, {49.5, 32}, {54, 21}};

constexpr Stroke zStrokes[] = {{z}};
constexpr Stroke rStrokes[] = {{rStem}, {rLeg}};
constexpr Stroke vStrokes[] = {{v}};

// x counts from the icon's left edge, but y is already a header coordinate (19 to 33). The second
// Move starts the shaft at the arrow's tip.
constexpr IconOp undo[] = {
    {IconOp::Move, {{4.34, 19}}},
    {IconOp::Line, {{0, 23.2}}},
    {IconOp::Line, {{4.34, 27.12}}},
    {IconOp::Move, {{0, 23.2}}},
    {IconOp::Line, {{8.4, 23.2}}},
    {IconOp::Curve, {{11.76, 23.2}, {14, 25.3}, {14, 27.96}}},
    {IconOp::Curve, {{14, 30.9}, {11.62, 33}, {8.54, 33}}},
};

// The mirror of `undo` in the 14-unit box, written out as the design's own offsets (14 - d) rather than
// computed, so that no rounding of the subtraction reaches the drawing.
constexpr IconOp redo[] = {
    {IconOp::Move, {{9.66, 19}}},
    {IconOp::Line, {{14, 23.2}}},
    {IconOp::Line, {{9.66, 27.12}}},
    {IconOp::Move, {{14, 23.2}}},
    {IconOp::Line, {{5.6, 23.2}}},
    {IconOp::Curve, {{2.24, 23.2}, {0, 25.3}, {0, 27.96}}},
    {IconOp::Curve, {{0, 30.9}, {2.38, 33}, {5.46, 33}}},
};

// Shifts x only, since the tables hold final y values. Width, caps, joins and colour are whatever
// the caller has set.
void strokeIcon(platform::GraphicsContext& g, std::span<const IconOp> ops, double x0) {
    platform::Path path;
    const auto at = [x0](Point p) { return Point{x0 + p.x, p.y}; };
    for (const auto& op : ops) {
        switch (op.kind) {
        case IconOp::Move:
            path.moveTo(at(op.p[0]));
            break;
        case IconOp::Line:
            path.lineTo(at(op.p[0]));
            break;
        case IconOp::Curve:
            path.curveTo(at(op.p[0]), at(op.p[1]), at(op.p[2]));
            break;
        }
    }
    g.stroke(path);
}

void fillPressed(platform::GraphicsContext& g, Rect frame) {
    platform::Path rounded;
    rounded.addRoundedRect(frame.insetBy(1, 1), 4);
    g.setFillColor(pressedFill);
    g.fill(rounded);
}

} // namespace

// Other indices give an empty span. The spans refer to static tables, so they stay valid.
std::span<const Stroke> monogramLetter(int letter) {
    switch (letter) {
    case 0:
        return zStrokes;
    case 1:
        return rStrokes;
    case 2:
        return vStrokes;
    }
    return {};
}

std::span<const IconOp> undoIcon() {
    return undo;
}
std::span<const IconOp> redoIcon() {
    return redo;
}

// Buttons are 28 wide at a 32-unit pitch, leaving gaps of 4. At width 400 the undo button starts
// at 300 and the next index at 332.
Rect buttonFrame(int index, double widthUnits) {
    return {widthUnits - 100 + 32.0 * (index - undoIndex), 13, 28, 26};
}

void paint(platform::GraphicsContext& g, double scale, double widthUnits, const Look& look) {
    // Written as a negation so that NaN is refused too, and placed before save so the early return
    // leaves nothing to restore.
    if (!(scale > 0)) return;
    const double w = widthUnits;
    g.save();
    g.scale(scale, scale);

    g.setFillColor(background);
    g.fillRect({0, 0, w, height});
    g.setLineWidth(1);
    g.setStrokeColor(border);
    // The half-unit inset keeps the whole 1-unit line inside the strip; centred on the edge, half
    // of it would fall outside.
    g.strokeRect({0.5, 0.5, w - 1, height - 1});

    g.setLineWidth(monogramWidth);
    g.setLineCap(platform::LineCap::round);
    g.setLineJoin(platform::LineJoin::round);
    for (int letter = 0; letter < 3; ++letter) {
        platform::Path path;
        for (const auto& stroke : monogramLetter(letter)) {
            // Needs at least one point in each stroke, which the tables provide.
            path.moveTo(stroke.points.front());
            for (const auto& p : stroke.points.subspan(1))
                path.lineTo(p);
        }
        g.setStrokeColor(monogramColours[letter]);
        g.stroke(path);
    }

    platform::Path rule;
    rule.moveTo({62, 18});
    rule.lineTo({62, 34});
    g.setLineWidth(1);
    // Replaces the monogram's round caps, which would lengthen the rule by half a unit at each
    // end.
    g.setLineCap(platform::LineCap::butt);
    g.setStrokeColor(separator);
    g.stroke(rule);

    for (int index : {undoIndex, redoIndex, helpIndex}) {
        const Rect frame = buttonFrame(index, w);
        Color icon = iconEnabled;
        // Help has no disabled look and no focus ring, and its fill follows helpShown instead of
        // pressed. A disabled undo or redo shows no pressed fill but can still show focus.
        if (index != helpIndex) {
            const bool enabled = index == undoIndex ? look.undoEnabled : look.redoEnabled;
            if (!enabled) icon = iconDisabled;
            if (enabled && index == look.pressed) fillPressed(g, frame);
            if (index == look.focus) {
                g.setLineWidth(1);
                g.setStrokeColor(focusRing);
                g.strokeRect(frame.insetBy(2, 2));
            }
        } else if (look.helpShown) {
            fillPressed(g, frame);
        }

        // Centres a 14-unit icon in the 28-unit frame: (28 - 14) / 2 = 7.
        const double x0 = frame.x + 7;
        // Set again for each button because the focus ring may have changed the width and stroke
        // colour.
        g.setLineWidth(iconWidth);
        g.setLineCap(platform::LineCap::round);
        g.setLineJoin(platform::LineJoin::round);
        g.setStrokeColor(icon);
        if (index == undoIndex) {
            strokeIcon(g, undo, x0);
        } else if (index == redoIndex) {
            strokeIcon(g, redo, x0);
        } else {
            const Rect box{x0, 19, iconBox, iconBox};
            platform::Path circle;
            circle.addEllipse(box);
            g.stroke(circle);
            g.drawText("?", platform::Font::system(10, platform::FontWeight::bold), icon, box);
        }
    }
    g.restore();
}

} // namespace zrv::issues::art
