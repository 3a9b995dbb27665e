/*
 * Stores a control's enabled state, font and alignment, requests a redraw as they change, and runs
 * the action while holding a shared control alive until it returns.
 */
#include "platform/ui/control.h"

namespace zrv::platform {

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    setNeedsDisplay();
}

void Control::sendAction() {
    if (!action_) return;
    auto keep = weak_from_this().lock(); // the action may remove the control
    Action action = action_;
    action(*this);
}

void Control::setFont(Font font) {
    font_ = font;
    setNeedsDisplay();
}

void Control::setAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

} // namespace zrv::platform
