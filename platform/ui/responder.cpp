/*
 * Each default handler passes the event unchanged to the same handler of the next responder, so it
 * climbs the chain until an override keeps it. A null next responder ends the walk.
 */
#include "platform/ui/responder.h"

namespace zrv::platform {

void Responder::mouseDown(const Event& e) {
    if (auto* next = nextResponder()) next->mouseDown(e);
}
void Responder::mouseDragged(const Event& e) {
    if (auto* next = nextResponder()) next->mouseDragged(e);
}
void Responder::mouseUp(const Event& e) {
    if (auto* next = nextResponder()) next->mouseUp(e);
}
void Responder::scrollWheel(const Event& e) {
    if (auto* next = nextResponder()) next->scrollWheel(e);
}
void Responder::keyDown(const Event& e) {
    if (auto* next = nextResponder()) next->keyDown(e);
}
void Responder::keyUp(const Event& e) {
    if (auto* next = nextResponder()) next->keyUp(e);
}

} // namespace zrv::platform
