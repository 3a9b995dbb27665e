/*
 * Keeps a copy of the text while this client owns the selection and turns X selection events into
 * answers. Reads follow one of two paths: an immediate callback, or a queue that a
 * SelectionNotify, a timeout or a cancellation empties. The `owned` flag decides between them;
 * setString raises it and SelectionClear drops it. Callbacks may call back into this class, so
 * requests leave the queue before they are answered.
 */
#include "platform/ui/x11/clipboard.h"

#include <X11/Xatom.h>

#include <chrono>

namespace zrv::platform::x11 {

Clipboard::Clipboard(Display* display, ::Window window)
    : display(display), window(window), clipboard(XInternAtom(display, "CLIPBOARD", False)),
      targets(XInternAtom(display, "TARGETS", False)), utf8(XInternAtom(display, "UTF8_STRING", False)),
      text(XInternAtom(display, "TEXT", False)), plain(XInternAtom(display, "text/plain;charset=utf-8", False)),
      property(XInternAtom(display, "ZRV_CLIPBOARD", False)) {}

Clipboard::~Clipboard() {
    // Runs first, so that waiting callbacks get their answer while the members still exist.
    cancelPending();
    // Other clients then see no owner rather than one whose window is gone.
    if (owned && XGetSelectionOwner(display, clipboard) == window)
        XSetSelectionOwner(display, clipboard, None, CurrentTime);
}

long Clipboard::clearContents() {
    // Ownership is left alone: while we own the selection, string() then answers an empty text
    // rather than nullopt.
    ownedText.clear();
    return ++changes;
}

bool Clipboard::setString(std::string_view value) {
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    // Taking a selection reports no result, so the server is asked who owns it now. On failure the
    // change count stays as it was.
    owned = XGetSelectionOwner(display, clipboard) == window;
    XFlush(display);
    if (!owned) return false;
    ownedText.assign(value);
    ++changes;
    return true;
}

std::optional<std::string> Clipboard::string() const {
    if (owned) return ownedText;
    return std::nullopt;
}

void Clipboard::requestString(std::function<void(std::optional<std::string>)> done) {
    if (owned) {
        done(ownedText);
        return;
    }
    if (XGetSelectionOwner(display, clipboard) == None) {
        done(std::nullopt);
        return;
    }
    // One conversion serves every request queued behind it.
    if (pending.empty()) {
        // Removes any earlier value, so a later read cannot mistake it for this reply.
        XDeleteProperty(display, window, property);
        XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
        XFlush(display);
    }
    pending.push_back({clock, std::move(done)});
}

bool Clipboard::handle(const XEvent& event) {
    switch (event.type) {
    case SelectionClear:
        if (event.xselectionclear.selection != clipboard) return false;
        owned = false;
        ownedText.clear();
        ++changes;
        return true;
    case SelectionRequest:
        serve(event.xselectionrequest);
        return true;
    case SelectionNotify: {
        if (event.xselection.selection != clipboard) return false;
        std::optional<std::string> value;
        // A property of None means the owner could not convert its text; waiting requests then get
        // nullopt.
        if (event.xselection.property != None) value = readProperty();
        std::deque<Pending> waiting;
        // A callback that asks again finds an empty queue and starts a new conversion, without
        // changing the deque being walked.
        waiting.swap(pending);
        for (Pending& p : waiting) p.done(value);
        return true;
    }
    default:
        return false;
    }
}

void Clipboard::expire(double now, double seconds) {
    clock = now;
    // Requests are queued in time order, so the loop stops at the first one young enough. With a
    // limit of 1 second, one from 10.0 is given up at 11.0. A request made inside `done` starts at
    // `now` and therefore stays.
    while (!pending.empty() && now - pending.front().since >= seconds) {
        auto done = std::move(pending.front().done);
        pending.pop_front();
        done(std::nullopt);
    }
}

void Clipboard::cancelPending() {
    std::deque<Pending> waiting;
    waiting.swap(pending);
    for (Pending& p : waiting) p.done(std::nullopt);
}

std::optional<std::string> Clipboard::readProperty() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> result;
    // Deletes the property as it is read, which tells the owner that the value was taken. The
    // length counts 32-bit units, not bytes.
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        format == 8 && (type == utf8 || type == XA_STRING || type == plain))
        result = std::string(reinterpret_cast<const char*>(data), count);
    // Xlib may hand over data even when the type or format was refused above, so it is freed on
    // either path.
    if (data != nullptr) XFree(data);
    return result;
}

void Clipboard::serve(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Obsolete clients name no property: the target doubles as the property then.
    const Atom into = request.property != None ? request.property : request.target;
    // None tells the requestor that it was refused; only a branch that stored data changes it. The
    // reply goes out in both cases, so the requestor is not left waiting.
    reply.property = None;
    // Larger texts would need the incremental protocol; the editor's texts are far smaller.
    const long limit = XMaxRequestSize(display) * 4 - 256;
    if (owned && request.selection == clipboard) {
        if (request.target == targets) {
            const Atom list[] = {targets, utf8, XA_STRING, text, plain};
            // Xlib takes format 32 data as an array of longs, which is what Atom is. The count
            // must match the list.
            XChangeProperty(display, request.requestor, into, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 5);
            reply.property = into;
        } else if ((request.target == utf8 || request.target == XA_STRING || request.target == text ||
                    request.target == plain) &&
                   static_cast<long>(ownedText.size()) <= limit) {
            // TEXT leaves the encoding to the owner, so the reply names the actual one.
            const Atom type = request.target == text ? utf8 : request.target;
            XChangeProperty(display, request.requestor, into, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(ownedText.data()),
                            static_cast<int>(ownedText.size()));
            reply.property = into;
        }
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

} // namespace zrv::platform::x11
