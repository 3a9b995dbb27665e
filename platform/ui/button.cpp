/*
 * Follows a press from mouseDown to mouseUp, runs the action through performClick, and draws the
 * three styles. A press sets tracking_, drags switch highlighted_ as the pointer crosses the
 * bounds, and the release uses the last highlight to decide whether to act. Input handlers and
 * setters that affect the look only mark the view for display; drawRect reads the state later.
 */
#include "platform/ui/button.h"

#include "platform/graphics/context.h"
#include "platform/ui/theme.h"
#include "platform/ui/window.h"

namespace zrv::platform {

Button::Button(Rect frame, ButtonStyle style, std::string title)
    : Control(frame), style_(style), title_(std::move(title)) {
    setAlignment(TextAlignment::centre);
}

void Button::setStyle(ButtonStyle style) {
    style_ = style;
    setNeedsDisplay();
}

void Button::setTitle(std::string title) {
    title_ = std::move(title);
    setNeedsDisplay();
}

void Button::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    setNeedsDisplay();
}

void Button::setKeyEquivalent(std::u16string key, unsigned modifiers) {
    keyEquivalent_ = std::move(key);
    keyModifiers_ = modifiers;
}

bool Button::isDefaultButton() const {
    return window() && window()->defaultButton() == this;
}

bool Button::matchesKeyEquivalent(const Event& e) const {
    if (keyEquivalent_.empty() || e.type != EventType::keyDown) return false;
    // Only these modifiers are compared, so Shift-Return still matches a plain Return equivalent.
    constexpr unsigned relevant = kModifierCommand | kModifierControl | kModifierOption;
    if ((e.modifiers & relevant) != (keyModifiers_ & relevant)) return false;
    const std::u16string& key =
        e.charactersIgnoringModifiers.empty() ? e.characters : e.charactersIgnoringModifiers;
    if (key == keyEquivalent_) return true;
    // One-way widening: an equivalent set to "\n" does not match "\r".
    return keyEquivalent_ == u"\r" && (key == u"\x03" || key == u"\n");
}

// Both branches are existing strings, so the returned reference never binds to a temporary; one to
// the title follows later setTitle calls.
const std::string& Button::accessibilityLabel() const {
    const std::string& set = View::accessibilityLabel();
    return set.empty() ? title_ : set;
}

void Button::performClick() {
    if (!isEnabled() || isHiddenOrHasHiddenAncestor()) return;
    // The flip comes before the action so that the action reads the new state from isOn. Calling
    // setOn directly runs no action.
    if (style_ == ButtonStyle::checkbox) setOn(!on_);
    sendAction();
}

void Button::track(const Event& e) {
    // A null view stands for window coordinates, the space the event's location is in.
    const Point p = convertPointFromView(e.locationInWindow, nullptr);
    const bool inside = bounds().contains(p);
    if (inside != highlighted_) {
        highlighted_ = inside;
        setNeedsDisplay();
    }
}

void Button::mouseDown(const Event& e) {
    if (!isEnabled()) return; // a disabled button swallows the press
    tracking_ = true;
    track(e);
}

void Button::mouseDragged(const Event& e) {
    if (tracking_) track(e);
}

void Button::mouseUp(const Event& e) {
    if (!tracking_) return;
    track(e);
    tracking_ = false;
    // The result is saved and the press state cleared before acting, because the action may remove
    // the button. A button disabled during the press still gets here, but performClick then does
    // nothing.
    const bool act = highlighted_;
    highlighted_ = false;
    setNeedsDisplay();
    if (act) performClick();
}

void Button::drawRect(GraphicsContext& context, Rect) {
    const auto& colors = theme::palette(*this);
    const Rect b = bounds();
    const bool enabled = isEnabled();
    Color text = enabled ? colors.label : colors.disabledLabel;
    switch (style_) {
    case ButtonStyle::borderless:
        if (highlighted_ && !title_.empty()) {
            context.setFillColor(colors.bezelPressed);
            Path p;
            p.addRoundedRect(b.insetBy(1, 1), 4);
            context.fill(p);
        }
        if (!title_.empty()) context.drawText(title_, font(), text, b, alignment());
        return;
    case ButtonStyle::roundedBezel: {
        const Rect face = b.insetBy(2, 3);
        // The radius is capped at half the height so the corners cannot overlap: a face 18 high
        // gets 6, one 10 high gets 5.
        const double radius = face.height / 2 < 6 ? face.height / 2 : 6;
        Path p;
        p.addRoundedRect(face, radius);
        const bool accent = isDefaultButton() && enabled;
        context.setFillColor(accent ? (highlighted_ ? colors.accentPressed : colors.accent)
                                    : (highlighted_ ? colors.bezelPressed : colors.bezel));
        context.fill(p);
        Path edge;
        // Half the line width, so the centred stroke ends flush with the face.
        edge.addRoundedRect(face.insetBy(0.25, 0.25), radius);
        context.setStrokeColor(colors.bezelBorder);
        context.setLineWidth(0.5);
        context.stroke(edge);
        if (accent) text = colors.onAccent;
        context.drawText(title_, font(), text, face, alignment());
        return;
    }
    case ButtonStyle::checkbox: {
        const double side = 14;
        const Rect box{b.x + 2, b.midY() - side / 2, side, side};
        Path p;
        p.addRoundedRect(box, 3);
        if (on_) {
            context.setFillColor(enabled ? colors.accent : colors.disabledLabel);
            context.fill(p);
            Path mark;
            // Offsets within the 14-unit box; y grows downwards in a flipped view, so the middle
            // point is the lowest.
            mark.moveTo({box.x + 3.5, box.y + 7.5});
            mark.lineTo({box.x + 6, box.y + 10.5});
            mark.lineTo({box.x + 10.5, box.y + 3.5});
            context.setStrokeColor(colors.onAccent);
            context.setLineWidth(2);
            context.setLineCap(LineCap::round);
            context.setLineJoin(LineJoin::round);
            context.stroke(mark);
        } else {
            context.setFillColor(highlighted_ ? colors.bezelPressed : colors.bezel);
            context.fill(p);
            context.setStrokeColor(colors.border);
            context.setLineWidth(1);
            Path edge;
            // Inset by half the line width, with the radius reduced from 3 to 2.5 to stay
            // concentric with the fill.
            edge.addRoundedRect(box.insetBy(0.5, 0.5), 2.5);
            context.stroke(edge);
        }
        // With b.x at 0 the box ends at 16 and the label starts at 22, so a width of 100 leaves it
        // 78.
        const Rect label{box.maxX() + 6, b.y, b.maxX() - box.maxX() - 6, b.height};
        context.drawText(title_, font(), text, label, TextAlignment::left);
        return;
    }
    }
}

} // namespace zrv::platform
