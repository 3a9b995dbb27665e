/*
 * Keeps the view tree, its geometry and its redraw requests. Adding or removing a view relinks
 * parent and child, then pushes the window pointer down the subtree, with hooks before and after.
 * Points are converted one level at a time by a pair of superview mappings, with window
 * coordinates as the meeting place between two views. Changes of geometry, visibility or
 * appearance end in a dirty rectangle in window coordinates that is passed to the window.
 */
#include "platform/ui/view.h"

#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

namespace zrv::platform {

View::View(Rect frame) : frame_(frame) {}

// Subviews may outlive this view through other shared references, so their raw back pointers are
// cleared.
View::~View() {
    for (auto& sub : subviews_)
        sub->superview_ = nullptr;
}

void View::setFrameSize(Size size) {
    if (size.width == frame_.width && size.height == frame_.height) return;
    // The superview repaints what the view no longer covers: shrinking from 100 to 60 wide
    // uncovers a strip of 40.
    if (superview_) superview_->setNeedsDisplay();
    frame_.width = size.width;
    frame_.height = size.height;
    setNeedsDisplay();
}

void View::setFrameOrigin(Point origin) {
    if (origin.x == frame_.x && origin.y == frame_.y) return;
    if (superview_) superview_->setNeedsDisplay();
    frame_.x = origin.x;
    frame_.y = origin.y;
    setNeedsDisplay();
}

void View::setFrame(Rect frame) {
    setFrameOrigin({frame.x, frame.y});
    setFrameSize({frame.width, frame.height});
}

void View::setBoundsOrigin(Point origin) {
    boundsOrigin_ = origin;
    setNeedsDisplay();
}

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    // Runs before the flag changes, so the window can end editing and mouse tracking inside the
    // view first.
    if (hidden && window_) window_->viewWillHide(*this);
    hidden_ = hidden;
    if (superview_) superview_->setNeedsDisplay();
    setNeedsDisplay();
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_) return true;
    return false;
}

bool View::isDescendantOf(const View& ancestor) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == &ancestor) return true;
    return false;
}

void View::addSubview(std::shared_ptr<View> view) {
    if (!view || isDescendantOf(*view)) return; // a view cannot contain itself or an ancestor
    if (view->superview_ == this) {
        // Adding an existing subview again only raises it to the top: with a, b, c, adding a gives
        // b, c, a, and no window hooks run.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        std::rotate(it, it + 1, subviews_.end());
        setNeedsDisplay();
        return;
    }
    // Removal leaves the view without a window, so a move within one window still runs the leaving
    // hooks and then the joining ones.
    if (view->superview_) view->removeFromSuperview();
    if (view->window_ != window_) view->willMoveToWindowRecursively(window_);
    subviews_.push_back(view);
    view->superview_ = this;
    // Must be read before the next call overwrites the view's window.
    const bool moved = view->window_ != window_;
    view->setWindowRecursively(window_);
    if (moved) view->viewDidMoveToWindow();
    view->setNeedsDisplay();
}

void View::removeFromSuperview() {
    if (!superview_) return;
    auto keep = weak_from_this().lock(); // the superview may hold the last reference
    if (window_) {
        // Comes first because the window finds a responder or tracked view inside this one by
        // walking superview links, which are cut below.
        window_->viewWillLeave(*this);
        willMoveToWindowRecursively(nullptr);
    }
    View* parent = superview_;
    auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                           [this](const std::shared_ptr<View>& v) { return v.get() == this; });
    std::shared_ptr<View> removed;
    if (it != parent->subviews_.end()) {
        removed = std::move(*it);
        parent->subviews_.erase(it);
    }
    superview_ = nullptr;
    const bool moved = window_ != nullptr;
    setWindowRecursively(nullptr);
    if (moved) viewDidMoveToWindow();
    parent->setNeedsDisplay();
}

void View::setWindowRecursively(Window* window) {
    window_ = window;
    for (auto& sub : subviews_)
        sub->setWindowRecursively(window);
}

void View::willMoveToWindowRecursively(Window* window) {
    viewWillMoveToWindow(window);
    for (auto& sub : subviews_)
        sub->willMoveToWindowRecursively(window);
}

void View::clearNeedsDisplayRecursively() {
    needsDisplay_ = false;
    for (auto& sub : subviews_)
        sub->clearNeedsDisplayRecursively();
}

// Measures from the view's top edge, which means the same in both orientations. With an unflipped
// superview, frame y 10 and height 30, a point at y 15 is 40 - 15 = 25 from the top; with a zero
// bounds origin that is y 25 in a flipped view and 30 - 25 = 5 in an unflipped one.
Point View::fromSuperview(Point p) const {
    const bool superFlipped = superview_ && superview_->isFlipped();
    const double fromTop = superFlipped ? p.y - frame_.y : frame_.maxY() - p.y;
    return {p.x - frame_.x + boundsOrigin_.x,
            isFlipped() ? boundsOrigin_.y + fromTop : boundsOrigin_.y + (frame_.height - fromTop)};
}

// The exact inverse of fromSuperview; a change to one needs the matching change in the other.
Point View::toSuperview(Point p) const {
    const bool superFlipped = superview_ && superview_->isFlipped();
    const double fromTop = isFlipped() ? p.y - boundsOrigin_.y : frame_.height - (p.y - boundsOrigin_.y);
    return {p.x - boundsOrigin_.x + frame_.x, superFlipped ? frame_.y + fromTop : frame_.maxY() - fromTop};
}

Point View::convertPointToView(Point p, const View* to) const {
    for (const View* v = this; v; v = v->superview_)
        p = v->toSuperview(p); // now in window coordinates
    return to ? to->convertPointFromView(p, nullptr) : p;
}

Point View::convertPointFromView(Point p, const View* from) const {
    if (from) p = from->convertPointToView(p, nullptr);
    std::vector<const View*> chain;
    for (const View* v = this; v; v = v->superview_)
        chain.push_back(v);
    // The chain was collected from this view outwards, but the mappings must be applied from the
    // outermost view inwards.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = (*it)->fromSuperview(p);
    return p;
}

// Corners can swap order when the orientations differ, so the rectangle is rebuilt from minimum
// and distance: y values 25 and 5 give y 5, height 20.
static Rect spanning(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

Rect View::convertRectToView(Rect r, const View* to) const {
    return spanning(convertPointToView({r.x, r.y}, to), convertPointToView({r.maxX(), r.maxY()}, to));
}

Rect View::convertRectFromView(Rect r, const View* from) const {
    return spanning(convertPointFromView({r.x, r.y}, from), convertPointFromView({r.maxX(), r.maxY()}, from));
}

void View::setNeedsDisplay() {
    setNeedsDisplayInRect(bounds());
}

void View::setNeedsDisplayInRect(Rect dirty) {
    needsDisplay_ = true;
    if (window_) window_->invalidate(convertRectToView(dirty, nullptr));
}

void View::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    setNeedsDisplay();
}

Appearance View::effectiveAppearance() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->appearance_ != Appearance::inherited) return v->appearance_;
    return Appearance::light;
}

View* View::hitTest(Point pointInSuperview) {
    if (hidden_) return nullptr;
    const Point local = fromSuperview(pointInSuperview);
    if (!bounds().contains(local)) return nullptr;
    // Later subviews are drawn on top, so they are asked first. Parts of a subview outside this
    // view's bounds cannot be hit.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (View* hit = (*it)->hitTest(local)) return hit;
    return this;
}

View* View::findViewWithIdentifier(const std::string& identifier) {
    if (identifier_ == identifier) return this;
    for (auto& sub : subviews_)
        if (View* found = sub->findViewWithIdentifier(identifier)) return found;
    return nullptr;
}

View* View::findViewWithLabel(const std::string& label) {
    if (accessibilityLabel() == label) return this;
    for (auto& sub : subviews_)
        if (View* found = sub->findViewWithLabel(label)) return found;
    return nullptr;
}

Responder* View::nextResponder() const {
    // A content view has no superview and passes on to its window; a detached view ends the chain
    // with null.
    if (superview_) return superview_;
    return rootOf_;
}

} // namespace zrv::platform
