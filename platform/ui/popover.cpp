/*
 * Places a borderless child window beside a rectangle of another window's view and keeps the
 * application informed of its state. Each popover registers with the application on construction
 * and leaves the list on destruction. show() computes a screen position, then creates the window
 * or moves the one left from an earlier show. Closing hides and detaches that window but keeps it
 * for the next show().
 */
#include "platform/ui/popover.h"

#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace zrv::platform {

namespace {
constexpr double kGap = 4; // between the positioning rectangle and the popover
} // namespace

Popover::Popover(Application& app) : app_(&app) {
    app.popovers_.push_back(this);
}

Popover::~Popover() {
    closeSilently();
    if (app_) std::erase(app_->popovers_, this);
}

void Popover::setContentView(std::shared_ptr<View> view) {
    content_ = std::move(view);
    if (window_) window_->setContentView(content_);
}

void Popover::show(Rect rect, View& view, RectEdge edge) {
    Window* anchor = view.window();
    if (!anchor || !app_) return;
    // The explicit size counts only when both dimensions are positive; otherwise the content
    // view's frame decides, and without content the size is zero.
    const Size size = size_.width > 0 && size_.height > 0 ? size_
                      : content_ ? Size{content_->frame().width, content_->frame().height}
                                 : Size{};
    // The rectangle's edges in screen coordinates (y up).
    const Rect inWindow = view.convertRectToView(rect, nullptr);
    const Point low = anchor->convertPointToScreen({inWindow.minX(), inWindow.minY()});
    const Rect r{low.x, low.y, inWindow.width, inWindow.height};
    const bool flipped = view.isFlipped();
    Point origin;
    switch (edge) {
    case RectEdge::maxY:
    case RectEdge::minY: {
        const bool below = (edge == RectEdge::maxY) == flipped; // maxY of a flipped view is its bottom edge
        // For a rectangle spanning x 100 to 140 and y 200 to 220 on screen and a popover of 80 by
        // 50, below gives the origin (80, 146): its top edge lies at 196, 4 under the rectangle.
        origin = {r.midX() - size.width / 2, below ? r.minY() - kGap - size.height : r.maxY() + kGap};
        break;
    }
    case RectEdge::minX:
        origin = {r.minX() - kGap - size.width, r.midY() - size.height / 2};
        break;
    case RectEdge::maxX:
        origin = {r.maxX() + kGap, r.midY() - size.height / 2};
        break;
    }
    if (!window_)
        window_ = app_->makeWindow({origin.x, origin.y, size.width, size.height}, kWindowStyleBorderless,
                                   WindowKind::popover);
    else {
        window_->setContentSize(size);
        window_->setFrameOrigin(origin);
    }
    if (content_ && window_->contentView() != content_.get()) window_->setContentView(content_);
    window_->unhandledKey_ = [this](const Event& e) {
        if (e.charactersIgnoringModifiers != u"\x1b") return false;
        close();
        return true;
    };
    anchor->addChildWindow(window_);
    window_->orderFront();
    shown_ = true;
    app_->popoverShown(*this);
}

void Popover::close() {
    if (!shown_) return;
    closeSilently();
    // The delegate is told last, when shown_ is already false, so calling close() again from the
    // callback does nothing.
    if (delegate_) delegate_->popoverDidClose(*this);
}

void Popover::closeSilently() {
    if (!shown_) return;
    shown_ = false;
    if (app_) app_->popoverClosed(*this);
    if (window_) {
        window_->orderOut();
        if (Window* parent = window_->parentWindow()) parent->removeChildWindow(*window_);
    }
}

} // namespace zrv::platform
