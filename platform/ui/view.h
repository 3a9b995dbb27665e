// A retained view: frame in the superview's coordinates, bounds in its own (flipped views have y down),
// subviews drawn in order, redraw requests, hit testing, accessibility names. Views are shared objects:
// a superview keeps its subviews alive, and the window keeps the view that is handling an event alive
// until the event is done, so a view may be removed while it handles one. UI thread only.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/responder.h"

#include <memory>
#include <string>
#include <vector>

namespace zrv::platform {

class GraphicsContext;
class Window;

enum class Appearance { inherited, light, dark };

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    explicit View(Rect frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry. The bounds have the frame's size; only their origin can move.
    Rect frame() const { return frame_; }
    virtual void setFrameSize(Size size);
    void setFrameOrigin(Point origin);
    void setFrame(Rect frame); // origin, then setFrameSize
    Rect bounds() const { return {boundsOrigin_.x, boundsOrigin_.y, frame_.width, frame_.height}; }
    void setBoundsOrigin(Point origin);
    virtual bool isFlipped() const { return false; }
    virtual bool isOpaque() const { return false; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;

    // Tree.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View> view); // moves it from its old superview; on top of the others
    void removeFromSuperview();
    Window* window() const { return window_; }
    bool isDescendantOf(const View& ancestor) const; // true for the view itself
    // Called on the view and every subview before it joins, leaves or changes window.
    virtual void viewWillMoveToWindow(Window* newWindow) { (void)newWindow; }
    virtual void viewDidMoveToWindow() {}

    // Coordinates. A null view stands for the window (origin bottom left, y up).
    Point convertPointFromView(Point p, const View* from) const;
    Point convertPointToView(Point p, const View* to) const;
    Rect convertRectToView(Rect r, const View* to) const;
    Rect convertRectFromView(Rect r, const View* from) const;

    // Drawing. A request marks the view; the window collects requests until it next renders.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(Rect dirty);
    bool needsDisplay() const { return needsDisplay_; }
    // Draws the view's own content in its bounds' coordinates (y down when flipped), clipped to its bounds.
    virtual void drawRect(GraphicsContext& context, Rect dirty) {
        (void)context;
        (void)dirty;
    }
    void setAppearance(Appearance appearance);
    Appearance effectiveAppearance() const; // light when nothing up the tree sets one

    // The deepest visible view under p (given in the superview's coordinates), or null.
    virtual View* hitTest(Point pointInSuperview);
    // Whether a click that activates the window also acts on the view.
    virtual bool acceptsFirstMouse(const Event& e) const {
        (void)e;
        return false;
    }

    // Accessibility: how a person names the control (a button's title or a label's text unless set); the
    // identifier lets tests find it.
    virtual const std::string& accessibilityLabel() const { return label_; }
    void setAccessibilityLabel(std::string label) { label_ = std::move(label); }
    const std::string& accessibilityIdentifier() const { return identifier_; }
    void setAccessibilityIdentifier(std::string id) { identifier_ = std::move(id); }
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string tip) { toolTip_ = std::move(tip); }

    // Depth-first search of this view and its subviews.
    View* findViewWithIdentifier(const std::string& identifier);
    View* findViewWithLabel(const std::string& label);

    Responder* nextResponder() const override;

private:
    friend class Window;
    void setWindowRecursively(Window* window);
    void willMoveToWindowRecursively(Window* window);
    void clearNeedsDisplayRecursively();
    // Frame-relative mapping: this view's coordinates from/to its superview's.
    Point fromSuperview(Point p) const;
    Point toSuperview(Point p) const;

    Rect frame_;
    Point boundsOrigin_;
    bool hidden_ = false;
    bool needsDisplay_ = true;
    Appearance appearance_ = Appearance::inherited;
    View* superview_ = nullptr;
    Window* window_ = nullptr;
    Window* rootOf_ = nullptr; // set on a window's content view
    std::vector<std::shared_ptr<View>> subviews_;
    std::string label_;
    std::string identifier_;
    std::string toolTip_;
};

} // namespace zrv::platform
