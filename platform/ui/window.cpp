/*
 * Runs one window: its content tree, first responder, key state, child windows, event delivery and
 * drawing. An event enters through sendEvent and goes to the view under the pointer, the view
 * tracking the mouse or the first responder; if it ends at the window's own handlers it is marked
 * unhandled, and a key press is then offered to buttons as a key equivalent. Views that leave or
 * hide first lose focus and mouse tracking, because the first responder is a raw pointer. Redraw
 * requests merge into one dirty rectangle, which draw resets after painting the tree.
 */
#include "platform/ui/window.h"

#include "platform/graphics/context.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/button.h"
#include "platform/ui/field_editor.h"
#include "platform/ui/theme.h"
#include "platform/ui/view.h"

#include <algorithm>

namespace zrv::platform {

Window::Window(Application& app, Rect contentRect, unsigned style, WindowKind kind)
    : app_(&app), number_(app.nextNumber_++), style_(style), kind_(kind), frame_(contentRect) {
    setContentView(std::make_shared<View>(Rect{0, 0, contentRect.width, contentRect.height}));
    // Made last, so the backend receives a window that already has its number, frame and content
    // view.
    peer_ = app.backend().makePeer(*this);
}

Window::~Window() {
    for (auto& child : children_)
        child->parent_ = nullptr;
    // The content view may be held elsewhere and outlive the window, so its pointers back here are
    // cleared through the whole tree.
    if (content_) {
        content_->willMoveToWindowRecursively(nullptr);
        content_->rootOf_ = nullptr;
        content_->setWindowRecursively(nullptr);
    }
    if (app_) app_->forget(*this);
}

void Window::setContentView(std::shared_ptr<View> view) {
    if (view == content_) return;
    if (content_) {
        // Focus and tracking are released while the old tree still belongs to this window.
        viewWillLeave(*content_);
        content_->willMoveToWindowRecursively(nullptr);
        content_->rootOf_ = nullptr;
        content_->setWindowRecursively(nullptr);
        content_->viewDidMoveToWindow();
    }
    content_ = std::move(view);
    if (content_) {
        // A content view has no superview: its place is given by the window, and its next
        // responder comes from rootOf_.
        content_->removeFromSuperview();
        content_->willMoveToWindowRecursively(this);
        content_->rootOf_ = this;
        content_->setFrame({0, 0, frame_.width, frame_.height});
        content_->setWindowRecursively(this);
        content_->viewDidMoveToWindow();
    }
    invalidate({0, 0, frame_.width, frame_.height});
}

void Window::setFrameOrigin(Point origin) {
    // Children keep their offset from the parent: moving it from (100, 100) to (130, 90) takes a
    // child at (150, 120) to (180, 110). The recursion carries grandchildren along.
    const double dx = origin.x - frame_.x, dy = origin.y - frame_.y;
    frame_.x = origin.x;
    frame_.y = origin.y;
    for (auto& child : children_)
        child->setFrameOrigin({child->frame_.x + dx, child->frame_.y + dy});
    if (peer_) peer_->frameChanged();
}

void Window::setContentSize(Size size) {
    frame_.width = size.width;
    frame_.height = size.height;
    if (content_) content_->setFrame({0, 0, size.width, size.height});
    invalidate({0, 0, size.width, size.height});
    if (peer_) peer_->frameChanged();
}

void Window::centerOn(Rect r) {
    setFrameOrigin({r.midX() - frame_.width / 2, r.midY() - frame_.height / 2});
}

// Returns false when the view belongs elsewhere, the old responder refuses to resign or the new
// one refuses the role. In the last case the old one has already resigned, so the window may be
// left with no first responder.
bool Window::makeFirstResponder(Responder* responder) {
    if (responder == firstResponder_) return true;
    if (auto* view = dynamic_cast<View*>(responder); view && view->window() != this) return false;
    // A field being edited counts as first responder through its editor. Going on would end the
    // editing and start it again with the whole text selected.
    if (fieldEditor_ && firstResponder_ == fieldEditor_.get() && fieldEditor_->field() == responder)
        return true;
    if (Responder* old = firstResponder_) {
        if (!old->resignFirstResponder()) return false;
        // Resigning can run code that picks another responder, so the pointer is cleared only if
        // it still names the old one.
        if (firstResponder_ == old) firstResponder_ = nullptr;
    }
    if (!responder) {
        firstResponder_ = nullptr;
        return true;
    }
    // Assigned before asking, so a text field can hand the role on to the field editor.
    firstResponder_ = responder;
    if (!responder->becomeFirstResponder()) {
        if (firstResponder_ == responder) firstResponder_ = nullptr;
        return false;
    }
    return true;
}

FieldEditor& Window::fieldEditor() {
    if (!fieldEditor_) fieldEditor_ = std::make_unique<FieldEditor>(*this);
    return *fieldEditor_;
}

void Window::orderFront() {
    // An explicit order to the front overrides both marks, even for a window that is already
    // visible.
    hiddenByDeactivation_ = false;
    closed_ = false;
    if (visible_) return;
    visible_ = true;
    invalidate({0, 0, frame_.width, frame_.height});
    if (peer_) peer_->visibilityChanged();
}

void Window::orderOut() {
    hiddenByDeactivation_ = false;
    if (!visible_) return;
    visible_ = false;
    // Key status passes to the parent, or to no window when there is none. It happens after
    // visible_ is cleared, so the application sees this window as hidden.
    if (app_ && isKeyWindow()) app_->setKeyWindow(parent_);
    if (peer_) peer_->visibilityChanged();
}

bool Window::isKeyWindow() const {
    return app_ && app_->key_ == this;
}

void Window::makeKeyWindow() {
    if (app_) app_->setKeyWindow(this);
}

void Window::makeKeyAndOrderFront() {
    orderFront();
    makeKeyWindow();
}

void Window::becameKey() {
    if (peer_) peer_->keyChanged();
}

void Window::resignedKey() {
    if (peer_) peer_->keyChanged();
    // Copy: a handler may remove itself or others.
    auto observers = resignObservers_;
    for (auto& [id, handler] : observers) {
        // Looks the id up in the live list, so a handler removed earlier in this round is skipped.
        // One added during the round waits for the next.
        const bool stillThere = std::any_of(resignObservers_.begin(), resignObservers_.end(),
                                            [id = id](const auto& o) { return o.first == id; });
        if (stillThere) handler();
    }
}

void Window::close() {
    if (closed_) return; // already closed and not shown since
    // Set before the delegate is told, so a close called from windowWillClose returns at once.
    closed_ = true;
    // Keeps the window alive to the end of this method, since the application or the parent may
    // drop the last reference.
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->windowWillClose(*this);
    if (app_) app_->windowClosing(*this);
    // Must precede the removal from the parent, because orderOut hands key status to parent_.
    orderOut();
    if (parent_) parent_->removeChildWindow(*this);
}

// The closable style limits only this path; close itself does not look at it.
bool Window::performClose() {
    if (!(style_ & kWindowStyleClosable)) return false;
    close();
    return true;
}

void Window::addChildWindow(std::shared_ptr<Window> child) {
    if (!child || child.get() == this) return;
    for (Window* w = this; w; w = w->parent_)
        if (w == child.get()) return; // no cycles
    if (child->parent_ == this) return;
    // A child has one parent at a time. The shared pointer passed in keeps it alive while the old
    // parent lets go.
    if (child->parent_) child->parent_->removeChildWindow(*child);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void Window::removeChildWindow(Window& child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const std::shared_ptr<Window>& w) { return w.get() == &child; });
    if (it == children_.end()) return;
    auto keep = *it; // the child may hold its last reference here
    children_.erase(it);
    child.parent_ = nullptr;
}

std::vector<Window*> Window::childWindows() const {
    std::vector<Window*> out;
    for (auto& c : children_)
        out.push_back(c.get());
    return out;
}

void Window::setDefaultButton(Button* button) {
    if (auto old = std::dynamic_pointer_cast<Button>(defaultButton_.lock())) old->setNeedsDisplay();
    // Held weakly, so the window does not keep a removed button alive.
    defaultButton_ = button ? button->weak_from_this() : std::weak_ptr<View>{};
    if (button) {
        button->setKeyEquivalent(u"\r");
        button->setNeedsDisplay();
    }
}

Button* Window::defaultButton() const {
    auto view = defaultButton_.lock();
    // The cast holds because setDefaultButton is where the pointer is stored, and it takes a
    // Button. A button that has since left the window is not reported.
    return view && view->window() == this ? static_cast<Button*>(view.get()) : nullptr;
}

Window::ObserverId Window::observeResignKey(std::function<void()> handler) {
    const ObserverId id = nextObserver_++;
    resignObservers_.emplace_back(id, std::move(handler));
    return id;
}

void Window::removeObserver(ObserverId id) {
    std::erase_if(resignObservers_, [id](const auto& o) { return o.first == id; });
}

bool Window::sendEvent(const Event& event) {
    if (!app_) return false;
    // Handlers below may close or release the window, and its members are still read after they
    // return.
    auto keep = weak_from_this().lock();
    Event e = event;
    e.windowNumber = number_;
    // An event counts as handled until one of the window's own handlers sets this.
    unhandled_ = false;
    switch (e.type) {
    case EventType::mouseDown: {
        // Read before the window becomes key: a click that activates the window goes no further
        // unless the view under it accepts the first mouse.
        const bool wasKey = isKeyWindow();
        if (!wasKey) makeKeyWindow();
        // Hit testing follows the key change, whose observers may have altered the tree.
        View* hit = content_ ? content_->hitTest(e.locationInWindow) : nullptr;
        std::shared_ptr<View> target = hit ? hit->weak_from_this().lock() : nullptr;
        if (!target || (!wasKey && !target->acceptsFirstMouse(e))) {
            tracking_.reset();
            unhandled_ = true;
        } else {
            // Drags and the release go to this view even when the pointer has left it.
            tracking_ = target;
            if (target->acceptsFirstResponder() && firstResponder_ != target.get()) {
                // The field editor already is the responder of the field it edits.
                FieldEditor* editor = fieldEditor_.get();
                if (!(editor && editor->field() == target.get() && firstResponder_ == editor))
                    makeFirstResponder(target.get());
            }
            // Changing the first responder can run code that removes the target. The click is then
            // not delivered, but it still counts as handled.
            if (target->window() == this)
                target->mouseDown(e);
            else
                unhandled_ = false;
        }
        if (app_) app_->mouseDownDelivered(*this);
        break;
    }
    case EventType::mouseDragged:
    case EventType::mouseUp: {
        std::shared_ptr<View> target = tracking_;
        // Cleared before delivery; the local reference keeps the view alive through its mouseUp.
        if (e.type == EventType::mouseUp) tracking_.reset();
        if (!target || target->window() != this) {
            unhandled_ = true;
            break;
        }
        if (e.type == EventType::mouseDragged)
            target->mouseDragged(e);
        else
            target->mouseUp(e);
        break;
    }
    case EventType::scrollWheel: {
        View* hit = content_ ? content_->hitTest(e.locationInWindow) : nullptr;
        std::shared_ptr<View> target = hit ? hit->weak_from_this().lock() : nullptr;
        if (target)
            target->scrollWheel(e);
        else
            unhandled_ = true;
        break;
    }
    case EventType::keyDown:
    case EventType::keyUp: {
        // With no first responder the window takes the key itself, which marks it unhandled and so
        // leads to the key equivalents below.
        Responder* responder = firstResponder_ ? firstResponder_ : this;
        std::shared_ptr<View> hold;
        if (auto* view = dynamic_cast<View*>(responder)) hold = view->weak_from_this().lock();
        if (e.type == EventType::keyDown)
            responder->keyDown(e);
        else
            responder->keyUp(e);
        if (unhandled_ && e.type == EventType::keyDown) {
            // The flag starts afresh for the second attempt: first the buttons, then the
            // unhandledKey_ callback. It is set again only if both decline, and key releases get
            // no such attempt.
            unhandled_ = false;
            if (!performKeyEquivalent(e) && !(unhandledKey_ && unhandledKey_(e))) unhandled_ = true;
        }
        break;
    }
    }
    return !unhandled_;
}

bool Window::performKeyEquivalent(const Event& e) {
    if (!content_) return false;
    // Depth-first walk in drawing order. Subviews are pushed last to first, so with a and b the
    // top of the stack is a, and all of a's subtree is tried before b. A hidden view is skipped
    // together with its subviews. The shared pointers keep the views alive while a click runs.
    std::vector<std::shared_ptr<View>> stack{content_};
    while (!stack.empty()) {
        auto view = std::move(stack.back());
        stack.pop_back();
        if (view->isHidden()) continue;
        if (auto* button = dynamic_cast<Button*>(view.get())) {
            if (button->isEnabled() && button->matchesKeyEquivalent(e)) {
                // The walk ends here, so changes the click makes to the tree cannot disturb it.
                button->performClick();
                return true;
            }
        }
        for (auto it = view->subviews().rbegin(); it != view->subviews().rend(); ++it)
            stack.push_back(*it);
    }
    return false;
}

// The window's own mouse and key handlers do nothing but report back to sendEvent that no view
// consumed the event.
void Window::mouseDown(const Event&) {
    unhandled_ = true;
}
void Window::mouseDragged(const Event&) {
    unhandled_ = true;
}
void Window::mouseUp(const Event&) {
    unhandled_ = true;
}
void Window::scrollWheel(const Event&) {
    unhandled_ = true;
}
void Window::keyDown(const Event&) {
    unhandled_ = true;
}
void Window::keyUp(const Event&) {
    unhandled_ = true;
}

static bool responderInside(Responder* responder, View& view, FieldEditor* editor) {
    if (!responder) return false;
    // During editing the first responder is the editor, not the field, so the test is made on the
    // field it edits.
    if (editor && responder == editor) return editor->field() && editor->field()->isDescendantOf(view);
    auto* v = dynamic_cast<View*>(responder);
    return v && v->isDescendantOf(view);
}

void Window::viewWillLeave(View& view) {
    if (responderInside(firstResponder_, view, fieldEditor_.get())) {
        Responder* old = firstResponder_;
        old->resignFirstResponder(); // leaving is not refusable
        if (firstResponder_ == old) firstResponder_ = nullptr;
    } else if (fieldEditor_ && fieldEditor_->field() && fieldEditor_->field()->isDescendantOf(view)) {
        // The editor may still be attached to a field without being first responder, and must let
        // go of it as well.
        fieldEditor_->resignFirstResponder();
    }
    if (tracking_ && tracking_->isDescendantOf(view)) tracking_.reset();
}

// Hiding costs a view its focus and tracking just as leaving does, and showing it again does not
// restore them.
void Window::viewWillHide(View& view) {
    viewWillLeave(view);
}

void Window::invalidate(Rect r) {
    if (r.width <= 0 || r.height <= 0) return;
    // An empty dirty rectangle is replaced, not merged, or its zero origin would stretch the
    // result to the window's corner.
    if (!needsDisplay_ || dirty_.width <= 0 || dirty_.height <= 0) {
        dirty_ = r;
    } else {
        // Keeps the smallest rectangle around both: (0, 0) sized 10 by 10 and (20, 5) sized 10 by
        // 10 give (0, 0) sized 30 by 15. The peer is passed just the new part.
        const double x0 = std::min(dirty_.minX(), r.minX()), y0 = std::min(dirty_.minY(), r.minY());
        const double x1 = std::max(dirty_.maxX(), r.maxX()), y1 = std::max(dirty_.maxY(), r.maxY());
        dirty_ = {x0, y0, x1 - x0, y1 - y0};
    }
    needsDisplay_ = true;
    if (peer_) peer_->invalidate(r);
}

void Window::setBackgroundColor(Color color) {
    background_ = color;
    hasBackground_ = true;
    invalidate({0, 0, frame_.width, frame_.height});
}

void Window::draw(GraphicsContext& context) {
    const Rect all{0, 0, frame_.width, frame_.height};
    // A normal window with no colour set paints no background here and relies on its views to
    // cover it.
    if (hasBackground_ || kind_ != WindowKind::normal) {
        const auto& colors = theme::palette(content_ ? content_->effectiveAppearance() : Appearance::light);
        context.save();
        context.setFillColor(hasBackground_ ? background_ : colors.windowBackground);
        if (kind_ == WindowKind::popover) {
            Path shape;
            shape.addRoundedRect(all, 8);
            context.fill(shape);
            Path edge;
            // A stroke of width 1 extends 0.5 to each side of its path, so the inset of 0.5 keeps
            // it inside the window; the radius shrinks by the same 0.5 to follow the filled
            // corner.
            edge.addRoundedRect(all.insetBy(0.5, 0.5), 7.5);
            context.setStrokeColor(colors.windowEdge);
            context.setLineWidth(1);
            context.stroke(edge);
        } else {
            context.fillRect(all);
        }
        context.restore();
    }
    if (content_) {
        // Covers the whole tree up front, because drawView turns back at hidden views and would
        // leave their marks set.
        content_->clearNeedsDisplayRecursively();
        drawView(context, *content_);
    }
    needsDisplay_ = false;
    dirty_ = {};
}

void Window::drawView(GraphicsContext& context, View& view) {
    if (view.isHidden()) return;
    auto keep = view.weak_from_this().lock();
    const Rect b = view.bounds();
    // Map the view's bounds onto its place in its superview (the window for the content view), whose
    // coordinates the context already has: window y points up, so y mirrors where the two orientations differ.
    const Point origin = view.convertPointToView({b.x, b.y}, view.superview());
    const bool superFlipped = view.superview() != nullptr && view.superview()->isFlipped();
    context.save();
    context.translate(origin.x, origin.y);
    if (view.isFlipped() != superFlipped) context.scale(1, -1);
    context.translate(-b.x, -b.y);
    // Stays in force until the restore below, so subviews are clipped to this view as well.
    context.clipToRect(b);
    view.needsDisplay_ = false;
    view.drawRect(context, b);
    const auto subviews = view.subviews(); // drawing must not change the tree, but stay safe if it does
    for (auto& sub : subviews)
        drawView(context, *sub);
    context.restore();
}

} // namespace zrv::platform
