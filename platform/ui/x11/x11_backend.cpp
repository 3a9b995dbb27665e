#include "platform/ui/x11/x11_backend.h"

#include "platform/graphics/pixels.h"
#include "platform/ui/application.h"
#include "platform/ui/event.h"
#include "platform/ui/field_editor.h"
#include "platform/ui/main_loop.h"
#include "platform/ui/run_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_bitmap.h"
#include "platform/ui/x11/clipboard.h"
#include "platform/ui/x11/x11_system.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zrv::platform::x11 {

namespace {

// Xlib reports errors through one process-wide handler, which by default ends the process. Requests that
// can fail because the host's windows went away run inside a trap that swallows the error instead.
int trappedErrors = 0;
int countError(Display*, XErrorEvent*) {
    ++trappedErrors;
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display(display) {
        XSync(display, False);
        trappedErrors = 0;
        previous = XSetErrorHandler(countError);
    }
    // Answers whether any request inside the trap failed.
    bool failed() {
        XSync(display, False);
        return trappedErrors != 0;
    }
    ~ErrorTrap() {
        XSync(display, False);
        XSetErrorHandler(previous);
    }

private:
    Display* display;
    int (*previous)(Display*, XErrorEvent*) = nullptr;
};

// Errors that arrive later (a window the host destroyed while we still drew into it) reach whatever
// handler is installed when they are read. While any editor's connection is open, one handler of ours
// swallows the errors of our connections and passes every other to the handler it replaced (the host's).
std::vector<Display*>& ourDisplays() {
    static std::vector<Display*> displays;
    return displays;
}
int (*hostHandler)(Display*, XErrorEvent*) = nullptr;
int ourHandler(Display* display, XErrorEvent* error) {
    const auto& ours = ourDisplays();
    if (std::find(ours.begin(), ours.end(), display) != ours.end()) return 0;
    return hostHandler != nullptr ? hostHandler(display, error) : 0;
}
void adoptDisplay(Display* display) {
    if (ourDisplays().empty()) hostHandler = XSetErrorHandler(ourHandler);
    ourDisplays().push_back(display);
}
void releaseDisplay(Display* display) {
    std::erase(ourDisplays(), display);
    if (!ourDisplays().empty()) return;
    // Our code may be unloaded next: no handler of ours may stay installed.
    if (auto current = XSetErrorHandler(hostHandler); current != ourHandler) XSetErrorHandler(current);
    hostHandler = nullptr;
}

// The background shown where the host makes the window larger than the editor.
constexpr std::uint32_t kBackground = 0xFF1C1D21;

// Premultiplied B, G, R, A over an opaque background word.
std::uint32_t over(const std::uint8_t* src, std::uint32_t background) {
    const unsigned keep = 255u - src[3];
    auto channel = [&](int shift, std::uint8_t value) {
        const unsigned b = (background >> shift) & 0xFFu;
        return (value + (b * keep + 127u) / 255u) << shift;
    };
    return 0xFF000000u | channel(16, src[2]) | channel(8, src[1]) | channel(0, src[0]);
}

// Server time stamps are milliseconds.
double seconds(Time serverTime) { return static_cast<double>(serverTime) / 1000.0; }

unsigned modifiersOf(unsigned state) {
    unsigned m = 0;
    if (state & ShiftMask) m |= kModifierShift;
    // Linux keyboards use Control where the design's shortcuts use Command (copy, paste, undo, fine drag),
    // as VST3 hosts on Linux report it; the logo key stands in for the design's Control.
    if (state & ControlMask) m |= kModifierCommand;
    if (state & Mod1Mask) m |= kModifierOption;
    if (state & Mod4Mask) m |= kModifierControl;
    return m;
}

// The character a function key produces, or 0 for keys that produce text.
char16_t functionKey(KeySym sym) {
    switch (sym) {
    case XK_Up: case XK_KP_Up: return keys::upArrow;
    case XK_Down: case XK_KP_Down: return keys::downArrow;
    case XK_Left: case XK_KP_Left: return keys::leftArrow;
    case XK_Right: case XK_KP_Right: return keys::rightArrow;
    case XK_Home: case XK_KP_Home: return keys::home;
    case XK_End: case XK_KP_End: return keys::end;
    case XK_F1: return keys::f1;
    case XK_Delete: case XK_KP_Delete: return keys::forwardDelete;
    case XK_BackSpace: return keys::backspace;
    case XK_Tab: return keys::tab;
    case XK_ISO_Left_Tab: return keys::backTab;
    case XK_Return: return keys::carriageReturn;
    case XK_KP_Enter: return keys::enter;
    case XK_Escape: return keys::escape;
    default: return 0;
    }
}

} // namespace

// One toolkit window on the display.
class Peer final : public WindowPeer {
public:
    Peer(X11Backend& backend, Window& window) : backend(backend), window(window) {}
    ~Peer() override { destroy(); }

    void invalidate(Rect) override { dirty = true; }
    void frameChanged() override {
        if (xid == 0) return;
        const Rect f = window.frame();
        const unsigned w = pixels(f.width), h = pixels(f.height);
        if (window.kind() == WindowKind::normal && isEmbedded()) {
            // The host owns the placement of the embedded window; only its size follows the editor.
            XResizeWindow(display(), xid, w, h);
        } else {
            const int screenHeight = DisplayHeight(display(), DefaultScreen(display()));
            XMoveResizeWindow(display(), xid, static_cast<int>(std::lround(f.x * backend.scale())),
                              screenHeight - static_cast<int>(std::lround((f.y + f.height) * backend.scale())), w, h);
            if (window.kind() == WindowKind::panel) fixSize(w, h);
        }
        dirty = true;
    }
    void visibilityChanged() override {
        if (window.isVisible()) {
            if (xid == 0 && !create()) return;
            frameChanged();
            XMapRaised(display(), xid);
            if (window.kind() == WindowKind::popover) backend.popoverShown(this);
            dirty = true;
        } else if (xid != 0) {
            if (window.kind() == WindowKind::popover) backend.popoverHidden(this);
            XUnmapWindow(display(), xid);
        }
        XFlush(display());
    }
    void keyChanged() override {
        // Panels and popovers take the keyboard while they are key; the embedded window takes it only while
        // text is being edited, so the host keeps its shortcuts (the space bar) otherwise.
        if (xid == 0 || !mapped) return;
        if (window.isKeyWindow() && window.kind() != WindowKind::normal) takeFocus();
    }

    bool isEmbedded() const { return backend.embeddedPeer() == this; }
    Display* display() const { return backend.display(); }
    unsigned pixels(double points) const {
        return static_cast<unsigned>(std::max(1.0, std::ceil(points * backend.scale())));
    }

    bool create() {
        Display* d = display();
        const int screen = DefaultScreen(d);
        const Rect f = window.frame();
        XSetWindowAttributes attributes{};
        attributes.background_pixel = kBackground & 0xFFFFFF;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask |
                                KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
        unsigned long mask = CWBackPixel | CWEventMask;
        ::Window parent = RootWindow(d, screen);
        const bool embed = window.kind() == WindowKind::normal && backend.embedParent() != 0 &&
                           backend.embeddedPeer() == nullptr;
        if (embed) parent = backend.embedParent();
        if (window.kind() == WindowKind::popover) {
            attributes.override_redirect = True;
            attributes.save_under = True;
            mask |= CWOverrideRedirect | CWSaveUnder;
        }
        ErrorTrap trap(d);
        xid = XCreateWindow(d, parent, 0, 0, pixels(f.width), pixels(f.height), 0, CopyFromParent, InputOutput,
                            CopyFromParent, mask, &attributes);
        if (trap.failed() || xid == 0) {
            xid = 0;
            return false;
        }
        gc = XCreateGC(d, xid, 0, nullptr);
        width = pixels(f.width);
        height = pixels(f.height);
        backend.registerPeer(xid, this);
        if (embed) {
            backend.setEmbeddedPeer(this);
            // Hosts that embed through XEmbed show the client only when it says it is mapped.
            const long info[2] = {0, 1};
            const Atom xembed = XInternAtom(d, "_XEMBED_INFO", False);
            XChangeProperty(d, xid, xembed, xembed, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
        } else if (window.kind() == WindowKind::panel) {
            const std::string& title = window.title();
            XStoreName(d, xid, title.c_str());
            const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
            XChangeProperty(d, xid, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
            if (const unsigned long top = backend.hostTopLevel(); top != 0) XSetTransientForHint(d, xid, top);
            Atom deleteWindow = backend.deleteWindowAtom();
            XSetWMProtocols(d, xid, &deleteWindow, 1);
            const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
            const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
            XChangeProperty(d, xid, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
            fixSize(width, height);
        }
        return true;
    }

    void fixSize(unsigned w, unsigned h) {
        XSizeHints* hints = XAllocSizeHints();
        if (hints == nullptr) return;
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = static_cast<int>(w);
        hints->min_height = hints->max_height = static_cast<int>(h);
        XSetWMNormalHints(display(), xid, hints);
        XFree(hints);
    }

    void destroy() {
        if (xid == 0) return;
        if (window.kind() == WindowKind::popover) backend.popoverHidden(this);
        if (isEmbedded()) backend.setEmbeddedPeer(nullptr);
        backend.unregisterPeer(xid);
        if (gc != nullptr) XFreeGC(display(), gc);
        gc = nullptr;
        if (alive) {
            // The host may have destroyed its window (and so ours) first.
            ErrorTrap trap(display());
            XDestroyWindow(display(), xid);
        }
        xid = 0;
        mapped = false;
    }

    void takeFocus() {
        if (xid == 0 || !mapped || focused) return;
        ErrorTrap trap(display());
        XSetInputFocus(display(), xid, RevertToParent, CurrentTime);
    }

    void giveFocusBack() {
        if (xid == 0 || !focused) return;
        const unsigned long back = isEmbedded() ? backend.hostTopLevel() : 0;
        if (back == 0) return;
        ErrorTrap trap(display());
        XSetInputFocus(display(), back, RevertToParent, CurrentTime);
    }

    // Whether text is being edited in this window: the only time the embedded window holds the keyboard.
    bool editingText() const {
        return dynamic_cast<FieldEditor*>(window.firstResponder()) != nullptr;
    }

    void paint() {
        if (xid == 0 || !mapped || !alive) return;
        if (!dirty && !window.needsDisplay()) return;
        dirty = false;
        const int w = static_cast<int>(width), h = static_cast<int>(height);
        const int stride = tightStride(w);
        buffer.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
        auto* out = reinterpret_cast<std::uint32_t*>(buffer.data());
        std::fill(out, out + buffer.size() / 4, kBackground);
        // The same pixels as every other backend, over the background. The editor keeps its own size at
        // the top-left corner; a larger window shows background around it.
        const Bitmap drawn = renderWindow(window, backend.scale());
        placeEditor(drawn.width, drawn.height);
        const int rows = std::min(h - offsetY, drawn.height), columns = std::min(w - offsetX, drawn.width);
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* src = drawn.pixels.data() + static_cast<std::size_t>(y) * drawn.stride;
            std::uint32_t* dst = out + static_cast<std::size_t>(y + offsetY) * (stride / 4) + offsetX;
            for (int x = 0; x < columns; ++x, src += 4) dst[x] = over(src, dst[x]);
        }
        Display* d = display();
        const int screen = DefaultScreen(d);
        XImage* image = XCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)),
                                     ZPixmap, 0, reinterpret_cast<char*>(buffer.data()), width, height, 32, stride);
        if (image == nullptr) return;
        image->byte_order = LSBFirst; // our buffer's order; Xlib converts for the server
        XPutImage(d, xid, gc, image, 0, 0, 0, 0, width, height);
        image->data = nullptr; // the buffer is ours
        XDestroyImage(image);
    }

    // Where the editor sits in a window the host made larger than it asked for: centred, the rest
    // painted in the background colour.
    void placeEditor(int editorWidth, int editorHeight) {
        offsetX = std::max(0, (static_cast<int>(width) - editorWidth) / 2);
        offsetY = std::max(0, (static_cast<int>(height) - editorHeight) / 2);
    }

    X11Backend& backend;
    Window& window;
    int offsetX = 0, offsetY = 0;
    ::Window xid = 0;
    GC gc = nullptr;
    unsigned width = 0, height = 0;
    bool mapped = false;
    bool alive = true;
    bool dirty = true;
    bool focused = false;
    std::vector<std::uint8_t> buffer;
    ClickCounter clicks;
    std::vector<unsigned> keysDown;
};

X11Workspace::~X11Workspace() {
    for (const Pending& p : pending_)
        forgetChild(p.child);
}

void X11Workspace::openUrl(const std::string& address, Completion done) {
    const pid_t child = isValidUrl(address) ? openAddress(address) : 0;
    if (child == 0) {
        if (done) done(false);
        return;
    }
    if (!done) {
        forgetChild(child);
        return;
    }
    pending_.push_back({child, loop_.now() + kPatience, std::move(done)});
}

void X11Workspace::collect() {
    reapChildren();
    if (pending_.empty()) return;
    const double now = loop_.now();
    std::vector<std::pair<Completion, bool>> answers;
    std::erase_if(pending_, [&](Pending& p) {
        const ChildOutcome outcome = takeOutcome(p.child);
        if (outcome == ChildOutcome::running) {
            if (now < p.deadline) return false;
            forgetChild(p.child);
        }
        answers.emplace_back(std::move(p.done), outcome != ChildOutcome::failed);
        return true;
    });
    // Completions may open again: they run once the list is consistent.
    for (auto& [done, opened] : answers)
        done(opened);
}

std::unique_ptr<X11Backend> X11Backend::open(RunLoop& loop) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    // The render path writes 32-bit B, G, R, X pixels: the layout of every 24-bit true-colour visual.
    if ((depth != 24 && depth != 32) || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
        visual->blue_mask != 0xFF) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<X11Backend>(new X11Backend(loop, display));
}

X11Backend::X11Backend(RunLoop& loop, Display* display) : loop_(loop), display_(display), workspace_(loop) {
    adoptDisplay(display);
    scale_ = scaleFactor(display);
    deleteWindow_ = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // An unmapped window of our own owns the selection, independent of which editor window is shown.
    clipboardWindow_ = XCreateSimpleWindow(display, RootWindow(display, DefaultScreen(display)), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, clipboardWindow_, PropertyChangeMask);
    clipboard_ = std::make_unique<Clipboard>(display, clipboardWindow_);
    loop_.watchFd(ConnectionNumber(display), [this] { pump(); });
}

X11Backend::~X11Backend() {
    loop_.unwatchFd(ConnectionNumber(display_));
    clipboard_.reset();
    XDestroyWindow(display_, clipboardWindow_);
    XSync(display_, False);
    releaseDisplay(display_);
    XCloseDisplay(display_);
}

Pasteboard& X11Backend::pasteboard() { return *clipboard_; }

std::unique_ptr<WindowPeer> X11Backend::makePeer(Window& window) { return std::make_unique<Peer>(*this, window); }

bool X11Backend::windowExists(unsigned long xid) {
    if (xid == 0) return false;
    XWindowAttributes attributes;
    ErrorTrap trap(display_);
    const Status status = XGetWindowAttributes(display_, xid, &attributes);
    return !trap.failed() && status != 0;
}

void X11Backend::registerPeer(unsigned long xid, Peer* peer) { peers_[xid] = peer; }
void X11Backend::unregisterPeer(unsigned long xid) { peers_.erase(xid); }

unsigned long X11Backend::hostTopLevel() {
    if (embedParent_ == 0) return 0;
    // The host's own top-level is the first ancestor the window manager manages (it carries WM_STATE);
    // the child of the root is the manager's frame around it. Without a manager, the child of the root.
    const Atom wmState = XInternAtom(display_, "WM_STATE", False);
    ::Window at = embedParent_;
    ErrorTrap trap(display_);
    for (int depth = 0; depth < 64; ++depth) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool managed = XGetWindowProperty(display_, at, wmState, 0, 0, False, AnyPropertyType, &type, &format,
                                                &items, &after, &data) == Success &&
                             type != None;
        if (data != nullptr) XFree(data);
        if (managed) return at;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, at, &root, &parent, &children, &count) == 0) return 0;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) return at;
        at = parent;
    }
    return at;
}

void X11Backend::popoverShown(Peer* peer) {
    // Presses anywhere else on the screen must reach us to close the popover: grab the pointer while it
    // shows, with our own windows still getting their events as usual.
    if (grabbing_ == peer) return;
    grabbing_ = peer;
    XGrabPointer(display_, peer->xid, True, ButtonPressMask | ButtonReleaseMask | ButtonMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
}

void X11Backend::popoverHidden(Peer* peer) {
    if (grabbing_ != peer) return;
    grabbing_ = nullptr;
    XUngrabPointer(display_, CurrentTime);
    // The popover had the keyboard; hand it back to the host's window rather than to the root.
    if (peer->focused) {
        peer->focused = false;
        if (const unsigned long top = hostTopLevel(); top != 0) {
            ErrorTrap trap(display_);
            XSetInputFocus(display_, top, RevertToParent, CurrentTime);
        }
    }
    XFlush(display_);
}

void X11Backend::pump() {
    if (pumping_) return; // a handler that pumps again would reorder events
    pumping_ = true;
    while (!teardown_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        dispatch(&event);
    }
    if (!teardown_) {
        clipboard_->expire(loop_.now(), 1.0);
        workspace_.collect();
        if (app_ != nullptr) app_->mainLoop().runDue();
    }
    if (!teardown_) paint();
    XFlush(display_);
    pumping_ = false;
    if (teardown_) {
        const std::function<void()> teardown = std::move(teardown_);
        teardown(); // nothing of this object is touched after it
    }
}

void X11Backend::retire(std::function<void()> teardown) {
    if (!teardown) return;
    if (!pumping_) {
        teardown();
        return;
    }
    if (!teardown_) teardown_ = std::move(teardown);
}

void X11Backend::paint() {
    for (auto& [xid, peer] : std::map<unsigned long, Peer*>(peers_)) {
        if (peers_.count(xid) == 0) continue;
        peer->paint();
        // The embedded window holds the keyboard only while text is edited there.
        if (peer->isEmbedded() && peer->mapped) {
            const bool editing = peer->editingText();
            if (editing && !peer->focused) peer->takeFocus();
            if (!editing && peer->focused) peer->giveFocusBack();
        }
    }
}

void X11Backend::dispatch(void* raw) {
    XEvent& event = *static_cast<XEvent*>(raw);
    if (clipboard_->handle(event)) return;
    auto found = peers_.find(event.xany.window);
    if (found == peers_.end()) return;
    Peer* peer = found->second;
    Window& window = peer->window;
    // Keeps the toolkit window alive while its handlers run; one that closes itself goes after.
    const std::shared_ptr<Window> keep = window.weak_from_this().lock();
    const double scale = scale_;
    const auto toWindow = [&](int x, int y) {
        return Point{(x - peer->offsetX) / scale, window.frame().height - (y - peer->offsetY) / scale};
    };
    Event e;
    e.windowNumber = window.windowNumber();
    switch (event.type) {
    case Expose:
        peer->dirty = true;
        return;
    case MapNotify:
        peer->mapped = true;
        peer->dirty = true;
        if (window.kind() == WindowKind::popover || (window.kind() == WindowKind::panel && window.isKeyWindow()))
            peer->takeFocus();
        return;
    case UnmapNotify:
        peer->mapped = false;
        return;
    case DestroyNotify:
        if (event.xdestroywindow.window == peer->xid) peer->alive = false;
        return;
    case ConfigureNotify:
        if (peer->width != static_cast<unsigned>(event.xconfigure.width) ||
            peer->height != static_cast<unsigned>(event.xconfigure.height)) {
            peer->width = static_cast<unsigned>(std::max(1, event.xconfigure.width));
            peer->height = static_cast<unsigned>(std::max(1, event.xconfigure.height));
            peer->placeEditor(static_cast<int>(peer->pixels(window.frame().width)),
                              static_cast<int>(peer->pixels(window.frame().height)));
            peer->dirty = true;
        }
        return;
    case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_)
            window.performClose();
        return;
    case FocusIn:
        if (event.xfocus.detail == NotifyPointer) return;
        peer->focused = true;
        window.makeKeyWindow();
        return;
    case FocusOut:
        if (event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior) return;
        peer->focused = false;
        if (app_ != nullptr && app_->keyWindow() == &window) app_->resignKeyWindow();
        return;
    case ButtonPress:
    case ButtonRelease: {
        const XButtonEvent& b = event.xbutton;
        e.modifiers = modifiersOf(b.state);
        e.timestamp = seconds(b.time);
        e.locationInWindow = toWindow(b.x, b.y);
        const bool outside = b.x < 0 || b.y < 0 || b.x >= static_cast<int>(peer->width) ||
                             b.y >= static_cast<int>(peer->height);
        if (outside) {
            // Only a pointer grab sends us presses outside our windows: the user clicked elsewhere.
            if (event.type == ButtonPress && app_ != nullptr) app_->closeTransientPopovers();
            return;
        }
        if (b.button >= 4 && b.button <= 7) {
            if (event.type == ButtonRelease) return;
            e.type = EventType::scrollWheel;
            if (b.button == 4) e.deltaY = 1;
            if (b.button == 5) e.deltaY = -1;
            if (b.button == 6) e.deltaX = 1;
            if (b.button == 7) e.deltaX = -1;
            window.sendEvent(e);
            return;
        }
        if (b.button != Button1) {
            if (event.type == ButtonPress && app_ != nullptr && window.kind() != WindowKind::popover)
                app_->closeTransientPopovers();
            return;
        }
        if (event.type == ButtonPress) {
            if (peer->isEmbedded()) {
                // Popovers are placed in screen coordinates: keep the embedded window's position current.
                int rx = 0, ry = 0;
                ::Window child = 0;
                XTranslateCoordinates(display_, peer->xid, DefaultRootWindow(display_), peer->offsetX, peer->offsetY,
                                      &rx, &ry, &child);
                const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
                window.setFrameOrigin({rx / scale, (screenHeight - ry) / scale - window.frame().height});
                if (!window.isKeyWindow()) window.makeKeyWindow();
            } else if (window.kind() == WindowKind::panel && !window.isKeyWindow()) {
                window.makeKeyWindow();
            }
            e.type = EventType::mouseDown;
            e.clickCount = peer->clicks.press(e.locationInWindow, e.timestamp, window.windowNumber());
        } else {
            e.type = EventType::mouseUp;
            e.clickCount = 1;
        }
        window.sendEvent(e);
        return;
    }
    case MotionNotify: {
        // Only the newest position of a burst matters.
        while (XCheckTypedWindowEvent(display_, peer->xid, MotionNotify, &event)) {
        }
        const XMotionEvent& m = event.xmotion;
        if ((m.state & Button1Mask) == 0) return;
        e.type = EventType::mouseDragged;
        e.modifiers = modifiersOf(m.state);
        e.timestamp = seconds(m.time);
        e.locationInWindow = toWindow(m.x, m.y);
        e.clickCount = 1;
        window.sendEvent(e);
        return;
    }
    case KeyPress:
    case KeyRelease: {
        XKeyEvent& k = event.xkey;
        // Auto-repeat arrives as release/press pairs with one time stamp: drop the release, mark the press.
        if (event.type == KeyRelease && XEventsQueued(display_, QueuedAfterReading) > 0) {
            XEvent next;
            XPeekEvent(display_, &next);
            if (next.type == KeyPress && next.xkey.time == k.time && next.xkey.keycode == k.keycode) return;
        }
        auto& down = peer->keysDown;
        const bool wasDown = std::find(down.begin(), down.end(), k.keycode) != down.end();
        if (event.type == KeyPress && !wasDown) down.push_back(k.keycode);
        if (event.type == KeyRelease) std::erase(down, k.keycode);

        char text[16] = {};
        KeySym sym = NoSymbol;
        XKeyEvent plain = k;
        plain.state &= ~(ControlMask | Mod1Mask | Mod4Mask);
        const int length = XLookupString(&plain, text, sizeof text - 1, &sym, nullptr);
        KeySym base = XLookupKeysym(&k, 0);
        e.type = event.type == KeyPress ? EventType::keyDown : EventType::keyUp;
        e.modifiers = modifiersOf(k.state);
        e.timestamp = seconds(k.time);
        e.keyCode = static_cast<std::uint16_t>(k.keycode);
        e.isRepeat = event.type == KeyPress && wasDown;
        if (char16_t f = functionKey(sym); f != 0) {
            e.characters = std::u16string(1, f);
            e.charactersIgnoringModifiers = std::u16string(1, f == keys::backTab ? keys::tab : f);
        } else if (length > 0) {
            // Latin-1 text from the keyboard map (digits, letters, signs, the keypad with Num Lock).
            for (int i = 0; i < length; ++i) e.characters.push_back(static_cast<unsigned char>(text[i]));
            e.charactersIgnoringModifiers.clear();
            if (base >= 0x20 && base <= 0xFF) e.charactersIgnoringModifiers.push_back(static_cast<char16_t>(base));
            else e.charactersIgnoringModifiers = e.characters;
        } else {
            return; // modifier keys alone
        }
        window.sendEvent(e);
        return;
    }
    default:
        return;
    }
}

} // namespace zrv::platform::x11
