// A reusable vector path: a list of subpaths built from moves, lines, quadratic and cubic curves and arcs,
// kept as plain data and replayed by a GraphicsContext whenever it fills, strokes or clips with it.
// Any thread (one at a time per object); building allocates, replay does not.
#pragma once

#include "platform/graphics/geometry.h"

#include <cstddef>
#include <span>
#include <vector>

namespace zrv::platform {

// Direction of an arc in the user space's angle measure (angles in radians from the +x axis towards +y).
// `increasing` sweeps from +x towards +y: clockwise on screen when y points down, counter-clockwise when
// y points up.
enum class ArcDirection { increasing, decreasing };

class Path {
public:
    enum class Kind { move, line, quad, cubic, arc, close };

    // One recorded element. move/line: points[0] is the end point. quad: points[0] control, points[1] end.
    // cubic: points[0], points[1] controls, points[2] end. arc: points[0] centre, radius, start/end angles
    // and direction. close: no operands.
    struct Element {
        Kind kind = Kind::move;
        Point points[3] = {};
        double radius = 0.0;
        double startAngle = 0.0;
        double endAngle = 0.0;
        ArcDirection direction = ArcDirection::increasing;
    };

    // Begins a new subpath at p.
    void moveTo(Point p);
    // Segments from the current point; with no current point they begin a subpath at their end point.
    void lineTo(Point p);
    void quadTo(Point control, Point end);
    void curveTo(Point control1, Point control2, Point end);
    // Circular arc around `centre`; a line joins the current point (if any) to the arc's start.
    void addArc(Point centre, double radius, double startAngle, double endAngle, ArcDirection direction);
    // Closes the current subpath; the current point returns to the subpath's start.
    void close();

    // Closed subpaths of their own (each starts with a move).
    void addRect(Rect r);
    void addEllipse(Rect r);                    // inscribed in r, four cubic curves
    void addRoundedRect(Rect r, double radius); // radius clamped to half the shorter side

    bool empty() const noexcept { return elements_.empty(); }
    std::span<const Element> elements() const noexcept { return elements_; }
    // The end of the last element, the subpath start after close; (0, 0) for an empty path.
    Point currentPoint() const noexcept { return current_; }
    bool hasCurrentPoint() const noexcept { return hasCurrent_; }

private:
    std::vector<Element> elements_;
    Point current_{};
    Point subpathStart_{};
    bool hasCurrent_ = false;
};

} // namespace zrv::platform
