// A window: a content view tree, a first responder, key-window status with a "resigned key" notification,
// child windows ordered above their parent, a delegate told before it closes, a default button (Return)
// and other key equivalents of its buttons. Windows never draw by themselves: the backend asks draw() for
// the pixels after redraw requests. Made by Application::makeWindow. UI thread only.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/responder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zrv::platform {

class Application;
class Button;
class FieldEditor;
class GraphicsContext;
class View;
class WindowPeer;
class Window;

enum WindowStyle : unsigned {
    kWindowStyleBorderless = 0,
    kWindowStyleTitled = 1u << 0,
    kWindowStyleClosable = 1u << 1,
};

// How a backend shows the window: a plain (host-embedded) window, a transient top-level panel, or the
// borderless window of a popover.
enum class WindowKind { normal, panel, popover };

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual void windowWillClose(Window& window) { (void)window; }
};

class Window : public Responder, public std::enable_shared_from_this<Window> {
public:
    Window(Application& app, Rect contentRect, unsigned style, WindowKind kind);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Only while the application lives; afterwards the window is inert (hasApplication() is false).
    Application& application() const { return *app_; }
    bool hasApplication() const { return app_ != nullptr; }
    int windowNumber() const { return number_; }
    unsigned style() const { return style_; }
    WindowKind kind() const { return kind_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }

    // Content. The content view fills the window; window coordinates have their origin bottom left, y up.
    View* contentView() const { return content_.get(); }
    void setContentView(std::shared_ptr<View> view);
    // Frame of the content area in screen coordinates (origin bottom left, y up).
    Rect frame() const { return frame_; }
    void setFrameOrigin(Point origin);
    void setContentSize(Size size);
    void centerOn(Rect screenRect);
    Point convertPointToScreen(Point windowPoint) const {
        return {windowPoint.x + frame_.x, windowPoint.y + frame_.y};
    }
    Point convertPointFromScreen(Point screenPoint) const {
        return {screenPoint.x - frame_.x, screenPoint.y - frame_.y};
    }

    // First responder (a view of this window or its field editor); null stands for the window itself. The old
    // one is asked to resign first, the new one to become; false (and the window as first responder when the
    // new one refused) when either says no.
    Responder* firstResponder() const { return firstResponder_; }
    bool makeFirstResponder(Responder* responder);
    // The window's shared text editor, lent to one text field at a time.
    FieldEditor& fieldEditor();

    // Ordering and key status.
    bool isVisible() const { return visible_; }
    void orderFront();
    void orderOut();
    bool isKeyWindow() const;
    void makeKeyWindow();
    void makeKeyAndOrderFront();
    bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
    void setHidesOnDeactivate(bool hides) { hidesOnDeactivate_ = hides; }
    // Tells the delegate, orders the window out and detaches it from its parent; nothing for a window
    // already closed and not shown since. Closed windows may be shown again. performClose is the title
    // bar's close button: only for closable windows.
    void close();
    bool performClose();

    void addChildWindow(std::shared_ptr<Window> child); // ordered above this window
    void removeChildWindow(Window& child);
    Window* parentWindow() const { return parent_; }
    std::vector<Window*> childWindows() const;

    void setDelegate(WindowDelegate* delegate) { delegate_ = delegate; }
    WindowDelegate* delegate() const { return delegate_; }
    // The button Return presses when no responder takes the key; it also gets Return as key equivalent.
    void setDefaultButton(Button* button);
    Button* defaultButton() const;

    // "Resigned key" notification.
    using ObserverId = std::uint64_t;
    ObserverId observeResignKey(std::function<void()> handler);
    void removeObserver(ObserverId id);

    // Delivers an event: mouse down to the view under the pointer (and the views it passes it to), drags and
    // the release to the view that took the press, wheel to the view under the pointer, keys to the first
    // responder, then to key equivalents. True when some responder took it.
    bool sendEvent(const Event& e);

    // Redraw requests collected since the last draw (window coordinates).
    bool needsDisplay() const { return needsDisplay_; }
    Rect dirtyRect() const { return dirty_; }
    void invalidate(Rect windowRect);
    // Draws the background and every visible view into a context whose user space is the window's points
    // (y up, the context's default orientation); clears the requests.
    void draw(GraphicsContext& context);
    // Panels and popovers fill their background in the appearance's window colour unless one is set here;
    // other windows (embedded in a host's) are transparent unless one is set.
    void setBackgroundColor(Color color);

    WindowPeer* peer() const { return peer_.get(); }

    Responder* nextResponder() const override { return nullptr; }
    void mouseDown(const Event& e) override;
    void mouseDragged(const Event& e) override;
    void mouseUp(const Event& e) override;
    void scrollWheel(const Event& e) override;
    void keyDown(const Event& e) override;
    void keyUp(const Event& e) override;

    // Called by views leaving this window or being hidden: drops the first responder, the tracked view and
    // an editing session inside `view`.
    void viewWillLeave(View& view);
    void viewWillHide(View& view);

private:
    friend class Application;
    friend class Popover;
    friend class TextField;
    void becameKey();
    void resignedKey();
    bool performKeyEquivalent(const Event& e);
    void drawView(GraphicsContext& context, View& view);

    Application* app_;
    int number_;
    unsigned style_;
    WindowKind kind_;
    std::string title_;
    std::string identifier_;
    std::shared_ptr<View> content_;
    Rect frame_;
    Responder* firstResponder_ = nullptr;
    std::unique_ptr<FieldEditor> fieldEditor_;
    std::shared_ptr<View> tracking_; // view that took the mouse press
    bool visible_ = false;
    bool hidesOnDeactivate_ = false;
    bool hiddenByDeactivation_ = false;
    bool closed_ = false;
    Window* parent_ = nullptr;
    std::vector<std::shared_ptr<Window>> children_;
    WindowDelegate* delegate_ = nullptr;
    std::weak_ptr<View> defaultButton_;
    std::vector<std::pair<ObserverId, std::function<void()>>> resignObservers_;
    ObserverId nextObserver_ = 1;
    bool unhandled_ = false;
    bool needsDisplay_ = true;
    Rect dirty_;
    bool hasBackground_ = false;
    Color background_{};
    std::function<bool(const Event&)> unhandledKey_; // popovers close on Escape
    std::unique_ptr<WindowPeer> peer_;
};

} // namespace zrv::platform
