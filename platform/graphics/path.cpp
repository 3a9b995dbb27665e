/*
 * Records drawing calls as a flat list of elements while keeping the current point and the start
 * of the subpath in step with it. Segments begin where the previous one ended, so each call
 * updates the current point for the next; the shape helpers are built from the same calls.
 */
#include "platform/graphics/path.h"

#include <algorithm>
#include <cmath>

namespace zrv::platform {
namespace {

Path::Element element(Path::Kind kind, Point p0 = {}, Point p1 = {}, Point p2 = {}) {
    Path::Element e;
    e.kind = kind;
    e.points[0] = p0;
    e.points[1] = p1;
    e.points[2] = p2;
    return e;
}

} // namespace

void Path::moveTo(Point p) {
    elements_.push_back(element(Kind::move, p));
    current_ = subpathStart_ = p;
    hasCurrent_ = true;
}

void Path::lineTo(Point p) {
    if (!hasCurrent_) return moveTo(p);
    elements_.push_back(element(Kind::line, p));
    current_ = p;
}

void Path::quadTo(Point control, Point end) {
    // The curve is still recorded after this implied move, so it runs from its first control point
    // to its end.
    if (!hasCurrent_) moveTo(control);
    elements_.push_back(element(Kind::quad, control, end));
    current_ = end;
}

void Path::curveTo(Point control1, Point control2, Point end) {
    if (!hasCurrent_) moveTo(control1);
    elements_.push_back(element(Kind::cubic, control1, control2, end));
    current_ = end;
}

void Path::addArc(Point centre, double radius, double startAngle, double endAngle, ArcDirection direction) {
    Element e = element(Kind::arc, centre);
    e.radius = radius;
    e.startAngle = startAngle;
    e.endAngle = endAngle;
    e.direction = direction;
    const Point start{centre.x + radius * std::cos(startAngle), centre.y + radius * std::sin(startAngle)};
    // Only a path without a current point gets a move here; the join from an existing point to the
    // arc's start is not recorded as an element of its own.
    if (!hasCurrent_) {
        elements_.push_back(element(Kind::move, start));
        subpathStart_ = start;
        hasCurrent_ = true;
    }
    elements_.push_back(e);
    current_ = {centre.x + radius * std::cos(endAngle), centre.y + radius * std::sin(endAngle)};
}

void Path::close() {
    if (!hasCurrent_) return;
    elements_.push_back(element(Kind::close));
    // The current point stays valid, so a lineTo() after a close continues from the subpath's
    // start.
    current_ = subpathStart_;
}

void Path::addRect(Rect r) {
    moveTo({r.x, r.y});
    lineTo({r.maxX(), r.y});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.x, r.maxY()});
    close();
}

void Path::addEllipse(Rect r) {
    // Four cubic quarters; 0.5522847498 is the control distance that best fits a circle.
    constexpr double k = 0.55228474983079339840;
    // For a circle of radius 10 around (0, 0) the first quarter runs from (10, 0) with controls
    // (10, 5.52) and (5.52, 10) to (0, 10).
    const double cx = r.midX(), cy = r.midY(), rx = r.width * 0.5, ry = r.height * 0.5;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    close();
}

void Path::addRoundedRect(Rect r, double radius) {
    // A 100 by 20 rectangle asked for radius 15 gets 10, which makes its short sides half circles.
    radius = std::clamp(radius, 0.0, std::min(r.width, r.height) * 0.5);
    // Written as a negation so that a NaN radius also takes the plain rectangle.
    if (!(radius > 0.0)) return addRect(r);
    constexpr double quarter = 1.57079632679489661923;
    moveTo({r.x + radius, r.y});
    // The straight sides are the joins between one arc's end and the next arc's start. The last
    // arc ends at (x + radius, y), where the path began.
    addArc({r.maxX() - radius, r.y + radius}, radius, -quarter, 0.0, ArcDirection::increasing);
    addArc({r.maxX() - radius, r.maxY() - radius}, radius, 0.0, quarter, ArcDirection::increasing);
    addArc({r.x + radius, r.maxY() - radius}, radius, quarter, 2.0 * quarter, ArcDirection::increasing);
    addArc({r.x + radius, r.y + radius}, radius, 2.0 * quarter, 3.0 * quarter, ArcDirection::increasing);
    close();
}

} // namespace zrv::platform
