/*
 * Runs the toolkit without a display, on a clock that moves only when advance() is called. Input
 * helpers build mouse and key events stamped with that clock and hand them to Window::sendEvent,
 * so they take the window's own event path. The pasteboard and workspace keep their data in memory
 * and can be set to fail or to hold back answers until told to give them. Views can be looked up
 * by identifier or label, and windows rendered to bitmaps.
 */
#include "platform/ui/headless/headless.h"

#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/ui/main_loop.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zrv::platform {

long HeadlessPasteboard::clearContents() {
    text_.reset();
    return ++changes_;
}

// A refused write leaves both the text and the change count as they were.
bool HeadlessPasteboard::setString(std::string_view text) {
    if (writesFail_) return false;
    text_ = std::string(text);
    ++changes_;
    return true;
}

// Without deferral the callback runs before this returns, so FieldEditor::paste() has already
// inserted the text by then.
void HeadlessPasteboard::requestString(std::function<void(std::optional<std::string>)> done) {
    if (defersReads_)
        pending_.push_back(std::move(done));
    else
        done(text_);
}

// Waiting reads get the text as it is now, not as it was when they asked.
void HeadlessPasteboard::answerReads() {
    // Taken out first because a callback may ask again; that request joins a new list instead of
    // altering the one being walked.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& done : pending)
        done(text_);
}

// Each address is recorded as an attempt, even an invalid one. The outcome is fixed here and only
// its delivery can be deferred; an invalid address is answered at once.
void HeadlessWorkspace::openUrl(const std::string& address, Completion done) {
    attempts_.push_back(address);
    const bool valid = isValidUrl(address);
    const bool opened = valid && !refuse_;
    if (opened) opened_.push_back(address);
    if (defers_ && valid) {
        pending_.emplace_back(std::move(done), opened);
        return;
    }
    if (done) done(opened);
}

void HeadlessWorkspace::answerOpens() {
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [done, opened] : pending)
        if (done) done(opened);
}

Headless::Headless() : app_(std::make_unique<Application>(*this)) {}

Headless::~Headless() {
    // Application refers to this backend, and its destructor shuts the loop down and orders
    // windows out, so it must go while the other members still exist.
    app_.reset();
}

std::unique_ptr<WindowPeer> Headless::makePeer(Window&) {
    // The base peer ignores every notice, which is enough where nothing is shown.
    return std::make_unique<WindowPeer>();
}

std::shared_ptr<Window> Headless::makeHostWindow(Size size, Point origin) {
    auto window = app_->makeWindow({origin.x, origin.y, size.width, size.height});
    window->makeKeyAndOrderFront();
    return window;
}

// Steps the clock from one deadline to the next, so work sees the time it was due. From 10,
// advance(5) with deadlines at 12, 14 and 16 runs the first two at 12 and 14, stops at 15 and
// leaves the third. Work posted on the way also runs if it falls due by then.
void Headless::advance(double seconds) {
    // Written as a negation so that NaN becomes 0 as well as negative values; work already due
    // still runs.
    if (!(seconds >= 0)) seconds = 0;
    const double target = now_.load() + seconds;
    MainLoop& loop = app_->mainLoop();
    // A guard against work that keeps posting itself at the current time.
    for (long turns = 0;; ++turns) {
        if (turns > 10'000'000) {
            std::fputs("headless main loop: work keeps posting itself\n", stderr);
            std::abort();
        }
        const auto next = loop.nextDeadline();
        if (!next || *next > target) break;
        // Overdue work has a deadline in the past, and the clock must not go back to it.
        if (*next > now_.load()) now_.store(*next);
        loop.runDue();
    }
    now_.store(target);
}

Event Headless::mouseEvent(EventType type, Window& window, Point p, unsigned modifiers) const {
    Event e;
    e.type = type;
    e.locationInWindow = p;
    e.modifiers = modifiers;
    e.timestamp = now();
    e.windowNumber = window.windowNumber();
    return e;
}

bool Headless::mouseDownAt(Window& window, Point p, unsigned modifiers, int clickCount) {
    Event e = mouseEvent(EventType::mouseDown, window, p, modifiers);
    // The press is registered even when the caller supplies a count, so that later presses are
    // counted from it. A clickCount of 0 or less uses the counted value.
    const int counted = clicks_.press(p, e.timestamp, window.windowNumber());
    e.clickCount = clickCount > 0 ? clickCount : counted;
    return window.sendEvent(e);
}

bool Headless::mouseDraggedAt(Window& window, Point p, unsigned modifiers) {
    Event e = mouseEvent(EventType::mouseDragged, window, p, modifiers);
    e.clickCount = 1;
    return window.sendEvent(e);
}

bool Headless::mouseUpAt(Window& window, Point p, unsigned modifiers) {
    Event e = mouseEvent(EventType::mouseUp, window, p, modifiers);
    e.clickCount = 1;
    return window.sendEvent(e);
}

bool Headless::scrollAt(Window& window, Point p, double deltaY, unsigned modifiers) {
    Event e = mouseEvent(EventType::scrollWheel, window, p, modifiers);
    e.deltaY = deltaY;
    return window.sendEvent(e);
}

// Takes a point in the view's own coordinates; a view outside any window gets no event and the
// result is false.
bool Headless::mouseDown(View& view, Point local, unsigned modifiers, int clickCount) {
    Window* w = view.window();
    return w && mouseDownAt(*w, view.convertPointToView(local, nullptr), modifiers, clickCount);
}

bool Headless::mouseDragged(View& view, Point local, unsigned modifiers) {
    Window* w = view.window();
    return w && mouseDraggedAt(*w, view.convertPointToView(local, nullptr), modifiers);
}

bool Headless::mouseUp(View& view, Point local, unsigned modifiers) {
    Window* w = view.window();
    return w && mouseUpAt(*w, view.convertPointToView(local, nullptr), modifiers);
}

bool Headless::click(View& view, Point local, unsigned modifiers, int clickCount) {
    Window* w = view.window();
    if (!w) return false;
    // Handling the press may close the window, which must survive until the release is sent.
    auto keep = w->weak_from_this().lock();
    // Converted once, before the press, because its handler may move or remove the view. The
    // release goes to the same window point.
    const Point p = view.convertPointToView(local, nullptr);
    const bool down = mouseDownAt(*w, p, modifiers, clickCount);
    mouseUpAt(*w, p, modifiers);
    return down;
}

bool Headless::click(View& view) {
    const Rect b = view.bounds();
    return click(view, {b.midX(), b.midY()});
}

bool Headless::scroll(View& view, Point local, double deltaY, unsigned modifiers) {
    Window* w = view.window();
    return w && scrollAt(*w, view.convertPointToView(local, nullptr), deltaY, modifiers);
}

Event Headless::keyEvent(EventType type, Window& window, char16_t c, unsigned modifiers, bool repeat) const {
    Event e;
    e.type = type;
    e.modifiers = modifiers;
    e.timestamp = now();
    e.windowNumber = window.windowNumber();
    e.isRepeat = repeat;
    char16_t plain = c;
    char16_t typed = c;
    if ((modifiers & kModifierControl) && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
        typed = static_cast<char16_t>(c & 0x1F);
    // Only the typed character changes; the plain one stays tab, so the receiver can tell
    // Shift-Tab by the modifier.
    if ((modifiers & kModifierShift) && plain == keys::tab) typed = keys::backTab;
    e.characters = std::u16string(1, typed);
    e.charactersIgnoringModifiers = std::u16string(1, plain);
    return e;
}

bool Headless::keyDownIn(Window& window, char16_t c, unsigned modifiers, bool repeat) {
    return window.sendEvent(keyEvent(EventType::keyDown, window, c, modifiers, repeat));
}

bool Headless::keyUpIn(Window& window, char16_t c, unsigned modifiers) {
    return window.sendEvent(keyEvent(EventType::keyUp, window, c, modifiers, false));
}

bool Headless::keyDown(char16_t c, unsigned modifiers, bool repeat) {
    Window* w = app_->keyWindow();
    return w && keyDownIn(*w, c, modifiers, repeat);
}

bool Headless::keyUp(char16_t c, unsigned modifiers) {
    Window* w = app_->keyWindow();
    return w && keyUpIn(*w, c, modifiers);
}

// The release goes to the window that got the press, even if the press changed the key window. The
// result is that of the press alone.
bool Headless::pressKey(char16_t c, unsigned modifiers) {
    Window* w = app_->keyWindow();
    if (!w) return false;
    auto keep = w->weak_from_this().lock();
    const bool down = keyDownIn(*w, c, modifiers);
    keyUpIn(*w, c, modifiers);
    return down;
}

// Each UTF-16 unit is a separate press, so a surrogate pair arrives as two. The key window is
// looked up anew for each, so typing follows a change of key window.
void Headless::typeText(std::u16string_view text) {
    for (char16_t c : text)
        pressKey(c);
}

// Windows are searched oldest first and the first match wins, so an identifier used in two windows
// finds the older one's view.
View* Headless::findView(const std::string& identifier) const {
    for (auto& w : app_->windows())
        if (View* content = w->contentView())
            if (View* found = content->findViewWithIdentifier(identifier)) return found;
    return nullptr;
}

View* Headless::findViewByLabel(const std::string& label) const {
    for (auto& w : app_->windows())
        if (View* content = w->contentView())
            if (View* found = content->findViewWithLabel(label)) return found;
    return nullptr;
}

Bitmap Headless::render(Window& window, double scale) const {
    return renderWindow(window, scale);
}

bool Headless::renderPng(Window& window, const std::string& path, double scale) const {
    const Bitmap bitmap = render(window, scale);
    // An empty bitmap writes no file and gives false.
    return bitmap.width > 0 &&
           writePng(path, bitmap.pixels.data(), bitmap.width, bitmap.height, bitmap.stride);
}

} // namespace zrv::platform
