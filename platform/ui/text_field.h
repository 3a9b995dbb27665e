// A single-line text field, editable or a label. While it is the first responder it lends the window's
// field editor, which holds the text being edited, the selection and the undo steps; the field gets the
// edited text back when editing ends. Its delegate hears of text changes, the end of editing and key
// commands before the editor performs them. UI thread only.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/control.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace zrv::platform {

class FieldEditor;
class TextField;

// Commands key presses turn into inside the field editor.
enum class TextCommand {
    insertNewline,   // Return, Enter
    cancelOperation, // Escape
    insertTab,
    insertBacktab, // Shift-Tab
    deleteBackward,
    deleteForward,
    moveLeft,
    moveRight,
    moveLeftAndModifySelection,
    moveRightAndModifySelection,
    moveToBeginningOfLine, // Home, Up
    moveToEndOfLine,       // End, Down
    moveToBeginningOfLineAndModifySelection,
    moveToEndOfLineAndModifySelection,
};

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    // The user changed the text (typing, deleting, cut, paste, undo).
    virtual void controlTextDidChange(TextField& field) { (void)field; }
    // Editing ended: the field holds the final text and no longer has an editor.
    virtual void controlTextDidEndEditing(TextField& field) { (void)field; }
    // A key command; true when the delegate handled it, so the editor does not perform it.
    virtual bool doCommandBySelector(TextField& field, FieldEditor& editor, TextCommand command) {
        (void)field;
        (void)editor;
        (void)command;
        return false;
    }
};

class TextField : public Control {
public:
    explicit TextField(Rect frame = {});
    // A label: not editable or selectable, no border, no background.
    static std::shared_ptr<TextField> makeLabel(Rect frame, std::string text);

    // The field's own text (UTF-8). While editing, the editor holds the live text; setting the field's
    // value does not touch it.
    const std::string& stringValue() const { return value_; }
    void setStringValue(std::string value);

    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered);
    bool isBezeled() const { return bezeled_; }
    void setBezeled(bool bezeled);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);
    // Unset colours follow the appearance (label, secondary label, text background colours).
    enum class TextRole { label, secondaryLabel };
    void setTextRole(TextRole role);
    void setTextColor(Color color);
    // The colour set with setTextColor, if any.
    std::optional<Color> textColor() const { return hasTextColor_ ? std::optional<Color>(textColor_) : std::nullopt; }
    void setBackgroundColor(Color color);
    // 0 for no limit; lines beyond it are clipped.
    int maximumNumberOfLines() const { return maxLines_; }
    void setMaximumNumberOfLines(int lines);
    // The most UTF-16 units user edits may leave in the field (0: no limit); what an insertion brings
    // beyond it is dropped, never half a surrogate pair. The field's own value is not bounded.
    std::size_t maximumLength() const { return maxLength_; }
    void setMaximumLength(std::size_t units) { maxLength_ = units; }

    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }
    TextFieldDelegate* delegate() const { return delegate_; }
    // The window's field editor while it edits this field, else null.
    FieldEditor* currentEditor() const;
    const std::string& accessibilityLabel() const override; // a label's text unless set

    bool acceptsFirstResponder() const override { return editable_ || selectable_; }
    bool becomeFirstResponder() override; // starts editing with the whole text selected
    void mouseDown(const Event& e) override;
    void mouseDragged(const Event& e) override;
    void drawRect(GraphicsContext& context, Rect dirty) override;

private:
    friend class FieldEditor;
    Rect textRect() const;
    std::size_t indexAt(Point local) const; // UTF-16 index nearest to a point, for clicks while editing

    std::string value_;
    bool editable_ = true;
    bool selectable_ = true;
    bool bordered_ = false;
    bool bezeled_ = true;
    bool drawsBackground_ = true;
    TextRole role_ = TextRole::label;
    bool hasTextColor_ = false;
    Color textColor_{};
    bool hasBackgroundColor_ = false;
    Color backgroundColor_{};
    int maxLines_ = 1;
    std::size_t maxLength_ = 0;
    std::size_t dragAnchor_ = 0;
    TextFieldDelegate* delegate_ = nullptr;
};

} // namespace zrv::platform
