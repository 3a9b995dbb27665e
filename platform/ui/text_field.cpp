/*
 * A text control that edits through its window's shared field editor. Taking focus attaches that
 * editor to the field, and currentEditor() answers it only while it is attached here. During
 * editing, drawing and hit testing use the editor's UTF-16 text and selection; otherwise they use
 * value_, which is UTF-8. Both derive the text's left edge from textRect() and startX(), so these
 * must stay in step for clicks to land where the characters are drawn.
 */
#include "platform/ui/text_field.h"

#include "platform/graphics/context.h"
#include "platform/ui/field_editor.h"
#include "platform/ui/theme.h"
#include "platform/ui/window.h"

#include <cmath>
#include <vector>

namespace zrv::platform {

TextField::TextField(Rect frame) : Control(frame) {}

std::shared_ptr<TextField> TextField::makeLabel(Rect frame, std::string text) {
    auto label = std::make_shared<TextField>(frame);
    label->editable_ = false;
    label->selectable_ = false;
    label->bordered_ = false;
    label->bezeled_ = false;
    label->drawsBackground_ = false;
    label->value_ = std::move(text);
    return label;
}

void TextField::setStringValue(std::string value) {
    value_ = std::move(value);
    setNeedsDisplay();
}

void TextField::setEditable(bool editable) {
    editable_ = editable;
    // An editable field is also selectable; turning editing off leaves selection as it was.
    if (editable) selectable_ = true;
}

void TextField::setBordered(bool bordered) {
    bordered_ = bordered;
    setNeedsDisplay();
}
void TextField::setBezeled(bool bezeled) {
    bezeled_ = bezeled;
    setNeedsDisplay();
}
void TextField::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    setNeedsDisplay();
}
void TextField::setTextRole(TextRole role) {
    role_ = role;
    // Choosing a role discards an explicit colour, so the later of setTextRole and setTextColor
    // wins.
    hasTextColor_ = false;
    setNeedsDisplay();
}
void TextField::setTextColor(Color color) {
    textColor_ = color;
    hasTextColor_ = true;
    setNeedsDisplay();
}
void TextField::setBackgroundColor(Color color) {
    backgroundColor_ = color;
    hasBackgroundColor_ = true;
    setNeedsDisplay();
}
void TextField::setMaximumNumberOfLines(int lines) {
    // Zero means no limit, and negative counts are stored as zero.
    maxLines_ = lines < 0 ? 0 : lines;
    setNeedsDisplay();
}

FieldEditor* TextField::currentEditor() const {
    Window* w = window();
    if (!w) return nullptr;
    FieldEditor& editor = w->fieldEditor();
    return editor.field() == this ? &editor : nullptr;
}

const std::string& TextField::accessibilityLabel() const {
    const std::string& set = View::accessibilityLabel();
    // A field that is not editable is announced by its own text when no label was set. An editable
    // one does not expose its contents this way.
    return set.empty() && !editable_ ? value_ : set;
}

bool TextField::becomeFirstResponder() {
    Window* w = window();
    if (!w || !acceptsFirstResponder()) return false;
    FieldEditor& editor = w->fieldEditor();
    editor.begin(*this);
    // The window's first responder is the editor rather than this field, so code looking for the
    // focused field has to go through currentEditor().
    w->firstResponder_ = &editor;
    setNeedsDisplay();
    return true;
}

Rect TextField::textRect() const {
    const double inset = bordered_ || bezeled_ ? 3 : 1;
    return bounds().insetBy(inset, bordered_ || bezeled_ ? 1 : 0);
}

namespace {
// Splits at CR, LF or CR LF, the pair counting as one break: "a\r\nb" gives two lines. The result
// has at least one line, even for empty text, which lets drawRect use front() unchecked; a
// trailing break adds an empty last line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

// For a rectangle from x 3 to 97 and text 40 wide, left starts at 3, centre at 30 and right at 57.
// Centred or right-aligned text wider than the rectangle starts to the left of it.
double startX(const Rect& r, double width, TextAlignment alignment) {
    switch (alignment) {
    case TextAlignment::left:
        return r.x;
    case TextAlignment::right:
        return r.maxX() - width;
    case TextAlignment::centre:
        break;
    }
    return r.midX() - width / 2;
}

// Width of the first n UTF-16 units, measured as one string. Callers must not let n split a
// surrogate pair, since the prefix is converted to UTF-8.
double prefixWidth(const std::u16string& text, std::size_t n, const Font& font) {
    return GraphicsContext::measureText(toUtf8(std::u16string_view(text).substr(0, n)), font).width;
}
} // namespace

// Finds the caret position nearest to p.x by measuring each prefix; p.y is ignored. With x0 at 10
// and prefixes 8 and 16 wide, the candidates are 10, 18 and 26, so x 15 gives index 1. The strict
// comparison leaves a tie, such as x 14, at the lower index.
std::size_t TextField::indexAt(Point p) const {
    FieldEditor* editor = currentEditor();
    const std::u16string text = editor ? editor->text() : toUtf16(value_);
    const Rect r = textRect();
    const double x0 = startX(r, prefixWidth(text, text.size(), font()), alignment());
    std::size_t best = 0;
    double bestDistance = std::fabs(p.x - x0);
    for (std::size_t i = 1; i <= text.size(); ++i) {
        if (i < text.size() && (text[i] & 0xFC00) == 0xDC00) continue; // inside a surrogate pair
        const double d = std::fabs(p.x - (x0 + prefixWidth(text, i, font())));
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void TextField::mouseDown(const Event& e) {
    FieldEditor* editor = currentEditor();
    if (!editor) return; // not editable, or it refused to edit
    const Point p = convertPointFromView(e.locationInWindow, nullptr);
    if (e.clickCount >= 2) {
        editor->selectAll();
        return;
    }
    dragAnchor_ = indexAt(p);
    if (e.shift())
        editor->moveTo(dragAnchor_, true);
    else
        editor->setSelectedRange({dragAnchor_, 0});
}

void TextField::mouseDragged(const Event& e) {
    FieldEditor* editor = currentEditor();
    if (!editor) return;
    const std::size_t i = indexAt(convertPointFromView(e.locationInWindow, nullptr));
    // A range needs its lower end first, so the anchor swaps ends when the pointer passes it: with
    // anchor 5, index 2 gives {2, 3} and index 8 gives {5, 3}.
    editor->setSelectedRange(i < dragAnchor_ ? TextRange{i, dragAnchor_ - i}
                                             : TextRange{dragAnchor_, i - dragAnchor_});
}

void TextField::drawRect(GraphicsContext& context, Rect) {
    const auto& colors = theme::palette(*this);
    const Rect b = bounds();
    if (drawsBackground_) {
        context.setFillColor(hasBackgroundColor_ ? backgroundColor_ : colors.textBackground);
        context.fillRect(b);
    }
    if (bordered_ || bezeled_) {
        context.setStrokeColor(colors.border);
        context.setLineWidth(1);
        // Half a point inward, a line of width 1 covers exactly the outermost point of the bounds.
        context.strokeRect(b.insetBy(0.5, 0.5));
    }
    Color color = hasTextColor_                       ? textColor_
                  : role_ == TextRole::secondaryLabel ? colors.secondaryLabel
                                                      : colors.label;
    // Applied after the colour is chosen, so disabling also fades an explicit text colour.
    if (!isEnabled()) color = theme::withAlpha(color, 128);
    const Rect r = textRect();
    context.save();
    context.clipToRect(b.insetBy(1, 1));
    if (FieldEditor* editor = currentEditor()) {
        const std::u16string& text = editor->text();
        const TextRange sel = editor->selectedRange();
        const double x0 = startX(r, prefixWidth(text, text.size(), font()), alignment());
        // Measured from a fixed sample, so the caret keeps its height when the text is empty.
        const double lineHeight = GraphicsContext::measureText("Xg", font()).height;
        const double top = r.midY() - lineHeight / 2;
        const double a = x0 + prefixWidth(text, sel.location, font());
        if (sel.length > 0) {
            const double z = x0 + prefixWidth(text, sel.end(), font());
            context.setFillColor(colors.selection);
            context.fillRect({a, top, z - a, lineHeight});
        } else {
            context.setFillColor(colors.caret);
            context.fillRect({std::round(a), top, 1, lineHeight});
        }
        // x0 already includes the alignment, hence left here. The extra 1000 gives long text room
        // to run past the field's edge, where the clip cuts it. Drawing after the selection keeps
        // the glyphs on top of it.
        context.drawText(toUtf8(text), font(), color, {x0, r.y, r.maxX() - x0 + 1000, r.height},
                         TextAlignment::left);
    } else {
        const auto lines = linesOf(value_);
        // With a limit of 2, five lines draw as the first two; a limit of 0 draws them all.
        const std::size_t count = maxLines_ > 0 && lines.size() > static_cast<std::size_t>(maxLines_)
                                      ? static_cast<std::size_t>(maxLines_)
                                      : lines.size();
        if (count <= 1) {
            context.drawText(lines.front(), font(), color, r, alignment());
        } else {
            // Several lines stack from the top of the text rectangle: with r.y at 1 and a line
            // height of 14 they start at 1, 15 and 29. A single line gets the whole rectangle
            // instead.
            const double lineHeight = GraphicsContext::measureText("Xg", font()).height;
            for (std::size_t i = 0; i < count; ++i)
                context.drawText(lines[i], font(), color,
                                 {r.x, r.y + lineHeight * static_cast<double>(i), r.width, lineHeight},
                                 alignment());
        }
    }
    context.restore();
}

} // namespace zrv::platform
