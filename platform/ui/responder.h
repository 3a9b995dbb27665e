// Base of everything that takes events: views, the field editor and windows. An event a responder does
// not handle goes to its next responder; at the end of the chain the window records it as unhandled.
// UI thread only.
#pragma once

#include "platform/ui/event.h"

namespace zrv::platform {

class Responder {
public:
    virtual ~Responder() = default;

    virtual Responder* nextResponder() const = 0;

    virtual bool acceptsFirstResponder() const { return false; }
    // Asked by Window::makeFirstResponder; answering false refuses the change.
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // Defaults pass the event on.
    virtual void mouseDown(const Event& e);
    virtual void mouseDragged(const Event& e);
    virtual void mouseUp(const Event& e);
    virtual void scrollWheel(const Event& e);
    virtual void keyDown(const Event& e);
    virtual void keyUp(const Event& e);
};

} // namespace zrv::platform
