// Base of buttons and text fields: enabled state, an action run on the user's gesture (the target-action
// pattern as a callable; the sender is passed), a font and an alignment. UI thread only.
#pragma once

#include "platform/graphics/font.h"
#include "platform/ui/view.h"

#include <functional>

namespace zrv::platform {

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    explicit Control(Rect frame = {}) : View(frame) {}

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    void setAction(Action action) { action_ = std::move(action); }
    bool hasAction() const { return static_cast<bool>(action_); }
    // Runs the action with this control as sender (a copy runs, so the action may replace itself).
    void sendAction();

    const Font& font() const { return font_; }
    void setFont(Font font);
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment);

    bool isFlipped() const override { return true; }
    bool acceptsFirstMouse(const Event&) const override { return true; }

private:
    bool enabled_ = true;
    Action action_;
    Font font_ = Font::system(13);
    TextAlignment alignment_ = TextAlignment::left;
};

} // namespace zrv::platform
