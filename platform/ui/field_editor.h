// The window's shared single-line text editor (one per window, lent to the text field being edited). Text
// and selection count in UTF-16 units. User edits (typing, deleting, cut, paste, undo) record undo steps,
// consecutive typing as one step, and tell the field's delegate; setString is not a user edit. Keys turn
// into text commands, offered to the delegate first. Paste may complete later (the pasteboard can answer
// asynchronously) and is dropped if editing ended meanwhile. UI thread only.
#pragma once

#include "platform/ui/responder.h"
#include "platform/ui/text_field.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::platform {

class Window;

struct TextRange {
    static constexpr std::size_t notFound = static_cast<std::size_t>(-1);
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

class FieldEditor final : public Responder {
public:
    explicit FieldEditor(Window& window) : window_(window) {}

    TextField* field() const { return field_; }
    bool isEditing() const { return field_ != nullptr; }

    std::string string() const; // UTF-8
    const std::u16string& text() const { return text_; }
    // Replaces the text and collapses the selection to its end; no undo step, no change notice.
    void setString(std::string_view utf8);

    TextRange selectedRange() const { return selection_; }
    // Clamped to the text.
    void setSelectedRange(TextRange range);
    void selectAll();

    // User edits.
    // Inserts at `replacement`, or at the selection when its location is TextRange::notFound.
    void insertText(std::u16string_view text, TextRange replacement = {TextRange::notFound, 0});
    void insertText(std::string_view utf8);
    void copy();
    void cut(); // deletes only when the pasteboard took the text
    void paste();
    void deleteBackward();
    void deleteForward();

    // Undo steps of the current editing session.
    class UndoManager {
    public:
        bool canUndo() const { return !undo_.empty(); }
        bool canRedo() const { return !redo_.empty(); }
        bool undo();
        bool redo();

    private:
        friend class FieldEditor;
        struct Step {
            std::u16string text;
            TextRange selection;
        };
        bool step(std::vector<Step>& from, std::vector<Step>& to);
        FieldEditor* editor_ = nullptr;
        std::vector<Step> undo_;
        std::vector<Step> redo_;
        bool typing_ = false; // the newest step is an open run of typing
    };
    UndoManager& undoManager() { return undo_; }

    // Performs a command without asking the delegate.
    void performCommand(TextCommand command);

    // Keys: printable characters insert; Return, Escape, Tab, Shift-Tab, Backspace, Delete, arrows, Home and
    // End become commands; Command-A/C/X/V/Z select all, copy, cut, paste and undo (Shift-Command-Z redo).
    void keyDown(const Event& e) override;
    void keyUp(const Event& e) override { (void)e; }
    bool acceptsFirstResponder() const override { return field_ != nullptr; }
    bool resignFirstResponder() override; // ends editing
    Responder* nextResponder() const override;

private:
    friend class TextField;
    void begin(TextField& field);
    void end();
    void replace(TextRange range, std::u16string_view with, bool typing);
    void changed();
    void moveTo(std::size_t index, bool extend);

    Window& window_;
    TextField* field_ = nullptr;
    std::u16string text_;
    TextRange selection_;
    std::size_t anchor_ = 0; // fixed end of a selection grown with Shift
    UndoManager undo_;
    std::uint64_t session_ = 0;
    friend class UndoManager;
};

// UTF-8 / UTF-16 conversion; invalid input bytes become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

} // namespace zrv::platform
