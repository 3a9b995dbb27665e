// Push buttons (borderless, rounded bezel) and the checkbox. A press highlights the button while the
// pointer stays inside; releasing inside acts (a checkbox flips first). Key equivalents (Return, Escape)
// act through the window when no responder takes the key. UI thread only.
#pragma once

#include "platform/ui/control.h"

#include <string>

namespace zrv::platform {

enum class ButtonStyle { borderless, roundedBezel, checkbox };

class Button : public Control {
public:
    explicit Button(Rect frame = {}, ButtonStyle style = ButtonStyle::roundedBezel, std::string title = {});

    ButtonStyle style() const { return style_; }
    void setStyle(ButtonStyle style);
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // Checkbox state; push buttons ignore it.
    bool isOn() const { return on_; }
    void setOn(bool on);
    // A single character ("\r" Return, "\x1b" Escape) and the modifiers it needs; empty for none.
    const std::u16string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::u16string key, unsigned modifiers = 0);
    unsigned keyEquivalentModifiers() const { return keyModifiers_; }
    bool isHighlighted() const { return highlighted_; }
    // Whether the window's default button is this one (drawn as such).
    bool isDefaultButton() const;

    // Acts as a click would: nothing when disabled or hidden; a checkbox flips; then the action runs.
    void performClick();
    const std::string& accessibilityLabel() const override;
    // Whether a key event matches the key equivalent (Return also matches Enter).
    bool matchesKeyEquivalent(const Event& e) const;

    void mouseDown(const Event& e) override;
    void mouseDragged(const Event& e) override;
    void mouseUp(const Event& e) override;
    void drawRect(GraphicsContext& context, Rect dirty) override;

private:
    void track(const Event& e);

    ButtonStyle style_;
    std::string title_;
    bool on_ = false;
    std::u16string keyEquivalent_;
    unsigned keyModifiers_ = 0;
    bool tracking_ = false;
    bool highlighted_ = false;
};

} // namespace zrv::platform
