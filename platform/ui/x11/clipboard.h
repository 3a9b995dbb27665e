// The pasteboard of the X11 backend: the CLIPBOARD selection. Writing takes ownership, and requests from
// other clients are served from the event pump while we own it. Reading our own text answers at once;
// another owner's text arrives later through SelectionNotify, and a request left unanswered is given up
// by `expire`, so no nested event loop ever runs. UI thread only.
#pragma once

#include "platform/ui/pasteboard.h"

#include <X11/Xlib.h>

#include <deque>

namespace zrv::platform::x11 {

class Clipboard final : public Pasteboard {
public:
    // `window` receives the selection events; the display and window must outlive the clipboard.
    Clipboard(Display* display, ::Window window);
    ~Clipboard() override;
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    long clearContents() override;
    bool setString(std::string_view text) override;
    std::optional<std::string> string() const override;
    void requestString(std::function<void(std::optional<std::string>)> done) override;
    long changeCount() const override { return changes; }

    // Handles a selection event; false for every other event.
    bool handle(const XEvent& event);
    // Answers requests older than `seconds` with nothing (an owner that never replies).
    void expire(double now, double seconds);
    // Answers every pending request with nothing; called before the window goes.
    void cancelPending();

private:
    struct Pending {
        double since;
        std::function<void(std::optional<std::string>)> done;
    };
    void serve(const XSelectionRequestEvent& request);
    std::optional<std::string> readProperty();

    Display* display;
    ::Window window;
    Atom clipboard, targets, utf8, text, plain, property;
    bool owned = false;
    std::string ownedText;
    long changes = 0;
    std::deque<Pending> pending;
    double clock = 0;
};

} // namespace zrv::platform::x11
