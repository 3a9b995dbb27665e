/*
 * Tracks an editor's windows, key window and shown popovers, and moves key status between them as
 * the host is activated or deactivated. Windows are held weakly, so their owners decide how long
 * they live. Window and popover callbacks may change this state while it is being walked, so the
 * code works on copies and checks again after each call.
 */
#include "platform/ui/application.h"

#include "platform/ui/backend.h"
#include "platform/ui/main_loop.h"
#include "platform/ui/popover.h"

#include <algorithm>

namespace zrv::platform {

Application::Application(Backend& backend)
    : backend_(backend), loop_(std::make_shared<MainLoop>(backend.runLoop())) {}

// The loop stops first. The key pointer is cleared directly, so no window is told it resigned, and
// each delegate is removed before its window is ordered out.
Application::~Application() {
    loop_->shutdown();
    key_ = nullptr;
    for (auto& window : windows()) {
        window->setDelegate(nullptr);
        window->orderOut();
        window->peer_.reset();
        window->app_ = nullptr;
    }
    for (Popover* p : popovers_)
        p->app_ = nullptr;
}

Pasteboard& Application::pasteboard() const {
    return backend_.pasteboard();
}
Workspace& Application::workspace() const {
    return backend_.workspace();
}

std::shared_ptr<Window> Application::makeWindow(Rect contentRect, unsigned style, WindowKind kind) {
    auto window = std::make_shared<Window>(*this, contentRect, style, kind);
    std::erase_if(windows_, [](const std::weak_ptr<Window>& w) { return w.expired(); });
    windows_.push_back(window);
    return window;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& w : windows_)
        if (auto window = w.lock()) out.push_back(std::move(window));
    return out;
}

Window* Application::findWindow(const std::string& identifier) const {
    for (auto& w : windows_)
        if (auto window = w.lock(); window && window->identifier() == identifier) return window.get();
    return nullptr;
}

Window* Application::keyWindow() const {
    return key_;
}

// Moves key status; null or a hidden window leaves none. While inactive, a request is only
// remembered.
void Application::setKeyWindow(Window* window) {
    if (window && !active_) {
        keyBeforeDeactivation_ = window->weak_from_this(); // key again once the host is active
        return;
    }
    if (window && !window->isVisible()) window = nullptr;
    if (window == key_) return;
    Window* old = key_;
    key_ = window;
    if (old) old->resignedKey();
    // resignedKey() may have moved key status again, in which case this window is no longer told
    // it became key.
    if (key_ == window && window) window->becameKey();
}

void Application::setActive(bool active) {
    if (active == active_) return;
    if (!active) {
        // Saved before the popovers close, since closing one can change the key window.
        keyBeforeDeactivation_ = key_ ? key_->weak_from_this() : std::weak_ptr<Window>{};
        closeTransientPopovers();
        setKeyWindow(nullptr);
        active_ = false;
        for (auto& window : windows())
            if (window->hidesOnDeactivate() && window->isVisible()) {
                window->orderOut();
                window->hiddenByDeactivation_ = true;
            }
        return;
    }
    // Set before the key window is restored, or setKeyWindow would just store the request again.
    active_ = true;
    for (auto& window : windows())
        if (window->hiddenByDeactivation_) window->orderFront();
    if (auto key = keyBeforeDeactivation_.lock()) setKeyWindow(key.get());
    keyBeforeDeactivation_.reset();
}

void Application::windowClosing(Window& window) {
    // Key status passes to the parent, or to no window if there is none.
    if (key_ == &window) setKeyWindow(window.parentWindow());
}

void Application::forget(Window& window) {
    if (key_ == &window) key_ = nullptr;
}

void Application::mouseDownDelivered(Window& window) {
    auto shown = shown_;
    for (Popover* p : shown) {
        if (std::find(shown_.begin(), shown_.end(), p) == shown_.end()) continue; // closed meanwhile
        if (p->behavior() != PopoverBehavior::transient || !p->window()) continue;
        bool inside = false;
        // Walking up the parents makes a press in a child window of the popover count as inside
        // it.
        for (Window* w = &window; w; w = w->parentWindow())
            if (w == p->window()) inside = true;
        if (!inside) p->close();
    }
}

void Application::closeTransientPopovers() {
    auto shown = shown_;
    for (Popover* p : shown)
        if (std::find(shown_.begin(), shown_.end(), p) != shown_.end() &&
            p->behavior() == PopoverBehavior::transient)
            p->close();
}

void Application::popoverShown(Popover& popover) {
    if (std::find(shown_.begin(), shown_.end(), &popover) == shown_.end()) shown_.push_back(&popover);
}

void Application::popoverClosed(Popover& popover) {
    std::erase(shown_, &popover);
}

} // namespace zrv::platform
