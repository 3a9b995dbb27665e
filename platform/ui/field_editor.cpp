/*
 * Edits one line of text on behalf of a text field, holding it as UTF-16 between begin(), which
 * loads the field's value, and end(), which writes it back. Key events become inserted text or
 * commands. Typing, deleting, cut and paste all pass through replace(), which enforces editability
 * and length, records undo and tells the delegate through changed(); undo and redo swap whole
 * snapshots instead. Positions count UTF-16 units, so moving and deleting take a surrogate pair in
 * one step. Delegates and actions may end the session while they run, so code that continues after
 * such a call checks field_ again.
 */
#include "platform/ui/field_editor.h"

#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/window.h"

#include <algorithm>

namespace zrv::platform {

namespace {
bool isLowSurrogate(char16_t c) {
    return (c & 0xFC00) == 0xDC00;
}
bool isHighSurrogate(char16_t c) {
    return (c & 0xFC00) == 0xD800;
}
} // namespace

// Never fails: a bad lead byte, a missing continuation byte, an overlong form, an encoded
// surrogate or a value above 0x10FFFF yields U+FFFD and advances by one byte, so decoding resumes
// at the very next byte. A sequence cut off at the end, such as E2 82, therefore gives two U+FFFD.
std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    // No byte yields more than one UTF-16 unit, so the byte count is always enough room.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0 || (b & 0xF0) == 0xE0 || (b & 0xF8) == 0xF0) {
            n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
            char32_t v = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
            // Settled before the loop so that s[i + k] cannot read past the end.
            bool ok = i + n <= s.size();
            for (std::size_t k = 1; ok && k < n; ++k) {
                const auto c = static_cast<unsigned char>(s[i + k]);
                if ((c & 0xC0) != 0x80)
                    ok = false;
                else
                    v = (v << 6) | (c & 0x3F);
            }
            // The smallest value that needs n bytes. C0 80 decodes to 0, which is below 0x80, so
            // it is refused as overlong.
            const char32_t minimum = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
            if (ok && v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                cp = v;
            else
                n = 1;
        }
        i += n;
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600 here; its upper bits, 0x3D, give D83D and its low ten, 0x200,
            // give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Pairs are joined before encoding. Half a pair has no UTF-8 form and becomes U+FFFD, so the
// output is valid UTF-8 for any input.
std::string toUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string FieldEditor::string() const {
    return toUtf8(text_);
}

// Changes only the editor's copy; end() writes it to the field. Earlier undo steps stay, but the
// typing run is closed, so the next typed character records a step of its own.
void FieldEditor::setString(std::string_view utf8) {
    text_ = toUtf16(utf8);
    selection_ = {text_.size(), 0};
    anchor_ = text_.size();
    undo_.typing_ = false;
    if (field_) field_->setNeedsDisplay();
}

void FieldEditor::setSelectedRange(TextRange range) {
    const std::size_t n = text_.size();
    const std::size_t location = std::min(range.location, n);
    // Subtracting from n avoids the overflow that location + length could have. With 5 units of
    // text, {3, 10} becomes {3, 2}.
    selection_ = {location, std::min(range.length, n - location)};
    anchor_ = selection_.location;
    undo_.typing_ = false;
    if (field_) field_->setNeedsDisplay();
}

void FieldEditor::selectAll() {
    setSelectedRange({0, text_.size()});
}

// When extending, the anchor stays and the range is rebuilt around it: with the anchor at 4, index
// 2 selects {2, 2} and index 6 selects {4, 2}. Any move closes the typing run, so text typed
// elsewhere is undone separately.
void FieldEditor::moveTo(std::size_t index, bool extend) {
    index = std::min(index, text_.size());
    if (extend) {
        selection_ =
            index < anchor_ ? TextRange{index, anchor_ - index} : TextRange{anchor_, index - anchor_};
    } else {
        selection_ = {index, 0};
        anchor_ = index;
    }
    undo_.typing_ = false;
    if (field_) field_->setNeedsDisplay();
}

// The range is clamped, the insertion trimmed to the field's limit, the old state recorded, and
// the caret left after the new text. `typing` lets consecutive calls share one undo step.
void FieldEditor::replace(TextRange range, std::u16string_view with, bool typing) {
    if (!field_ || !field_->isEditable()) return;
    const std::size_t n = text_.size();
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    // A bounded field takes what fits (a huge paste would make every redraw crawl).
    if (const std::size_t limit = field_->maximumLength(); limit != 0) {
        const std::size_t kept = n - range.length;
        // The replaced units count as free: with a limit of 10, 9 units of text and 2 of them
        // selected, 7 are kept and 3 fit. A limit of 0 means no bound.
        std::size_t room = kept < limit ? limit - kept : 0;
        if (with.size() > room) {
            // Cutting after a high surrogate would leave half a character, so the whole pair is
            // dropped.
            if (room > 0 && isHighSurrogate(with[room - 1])) --room;
            with = with.substr(0, room);
        }
    }
    // Tested after trimming, so input that does not fit at a bare caret leaves no undo step and
    // sends no notice.
    if (range.length == 0 && with.empty()) return;
    // The step holds the state before the edit. Later typing in the same run adds none, so one
    // undo takes back the whole run.
    if (!(typing && undo_.typing_ && !undo_.undo_.empty())) undo_.undo_.push_back({text_, selection_});
    undo_.typing_ = typing;
    undo_.redo_.clear();
    text_.replace(range.location, range.length, with);
    selection_ = {range.location + with.size(), 0};
    anchor_ = selection_.location;
    changed();
}

// Callers do this last, once text, selection and undo are consistent, because the delegate may
// read the editor or end editing. The shared pointer keeps the field alive until the delegate
// returns.
void FieldEditor::changed() {
    TextField* field = field_;
    if (!field) return;
    field->setNeedsDisplay();
    auto keep = field->weak_from_this().lock();
    if (auto* delegate = field->delegate()) delegate->controlTextDidChange(*field);
}

void FieldEditor::insertText(std::u16string_view text, TextRange replacement) {
    replace(replacement.location == TextRange::notFound ? selection_ : replacement, text, true);
}

void FieldEditor::insertText(std::string_view utf8) {
    insertText(toUtf16(utf8));
}

void FieldEditor::copy() {
    if (!field_ || selection_.length == 0 || !window_.hasApplication()) return;
    auto& pasteboard = window_.application().pasteboard();
    pasteboard.clearContents();
    pasteboard.setString(toUtf8(std::u16string_view(text_).substr(selection_.location, selection_.length)));
}

// Recorded as an undo step of its own. The old pasteboard contents are gone even when the write
// fails, but the text then stays in the field.
void FieldEditor::cut() {
    if (!field_ || !field_->isEditable() || selection_.length == 0 || !window_.hasApplication()) return;
    auto& pasteboard = window_.application().pasteboard();
    pasteboard.clearContents();
    if (pasteboard.setString(
            toUtf8(std::u16string_view(text_).substr(selection_.location, selection_.length))))
        replace(selection_, {}, false);
}

void FieldEditor::paste() {
    if (!field_ || !field_->isEditable() || !window_.hasApplication()) return;
    std::weak_ptr<Window> window = window_.weak_from_this();
    // begin() and end() both advance session_, so an answer for an earlier session is recognised
    // even if the same field is being edited again.
    const std::uint64_t session = session_;
    window_.application().pasteboard().requestString(
        [this, window, session](std::optional<std::string> text) {
            // The callback holds a plain `this`, so the window must be found alive before any
            // member of its editor is read.
            auto alive = window.lock();
            if (!alive || session_ != session || !field_ || !text) return; // editing ended meanwhile
            // Goes to the selection as it is when the answer arrives, not as it was when paste()
            // was called.
            replace(selection_, toUtf16(*text), false);
        });
}

// Removes the selection if there is one, otherwise the character before the caret. Each deletion
// is its own undo step.
void FieldEditor::deleteBackward() {
    if (selection_.length > 0) return replace(selection_, {}, false);
    if (selection_.location == 0) return;
    std::size_t from = selection_.location - 1;
    // With the caret behind a surrogate pair at units 1 and 2, `from` goes from 2 to 1 and both
    // units are removed.
    if (from > 0 && isLowSurrogate(text_[from])) --from;
    replace({from, selection_.location - from}, {}, false);
}

void FieldEditor::deleteForward() {
    if (selection_.length > 0) return replace(selection_, {}, false);
    if (selection_.location >= text_.size()) return;
    std::size_t to = selection_.location + 1;
    if (to < text_.size() && isLowSurrogate(text_[to])) ++to;
    replace({selection_.location, to - selection_.location}, {}, false);
}

bool FieldEditor::UndoManager::undo() { return step(undo_, redo_); }

bool FieldEditor::UndoManager::redo() { return step(redo_, undo_); }

// Restores the newest step of `from` and keeps the present state on `to`.
bool FieldEditor::UndoManager::step(std::vector<Step>& from, std::vector<Step>& to) {
    if (!editor_ || from.empty()) return false;
    FieldEditor& e = *editor_;
    // The present state moves to the other list before it is overwritten, which is what lets undo
    // and redo reverse each other.
    to.push_back({e.text_, e.selection_});
    Step step = std::move(from.back());
    from.pop_back();
    e.text_ = std::move(step.text);
    e.selection_ = step.selection;
    e.anchor_ = step.selection.location;
    typing_ = false;
    // Comes last because the delegate may end editing, which clears both lists.
    e.changed();
    return true;
}

void FieldEditor::performCommand(TextCommand command) {
    if (!field_) return;
    const std::size_t lo = selection_.location, hi = selection_.end();
    switch (command) {
    case TextCommand::insertNewline:
        field_->sendAction();
        // The action may have ended editing, so the field is checked again before its text is
        // selected.
        if (field_) selectAll();
        return;
    case TextCommand::insertTab:
    case TextCommand::insertBacktab:
        window_.makeFirstResponder(nullptr); // ends editing
        return;
    case TextCommand::cancelOperation:
        return;
    case TextCommand::deleteBackward:
        return deleteBackward();
    case TextCommand::deleteForward:
        return deleteForward();
    case TextCommand::moveLeft: {
        // A selection collapses to its left edge without moving further; only a bare caret steps
        // left. moveRight mirrors this with the right edge.
        std::size_t to = lo;
        if (selection_.length == 0 && lo > 0)
            to = lo - 1 - ((lo > 1 && isLowSurrogate(text_[lo - 1])) ? 1 : 0);
        return moveTo(to, false);
    }
    case TextCommand::moveRight: {
        std::size_t to = hi;
        if (selection_.length == 0 && hi < text_.size())
            to = hi + 1 + ((hi + 1 < text_.size() && isLowSurrogate(text_[hi + 1])) ? 1 : 0);
        return moveTo(to, false);
    }
    case TextCommand::moveLeftAndModifySelection: {
        // The moving end is the one away from the anchor.
        std::size_t head = lo == anchor_ ? hi : lo;
        // With the anchor at 4, {4, 3} has its head at 7 and shrinks to {4, 2}, while {2, 2} has
        // it at 2 and grows to {1, 3}.
        if (head > 0) head -= 1 + ((head > 1 && isLowSurrogate(text_[head - 1])) ? 1 : 0);
        return moveTo(head, true);
    }
    case TextCommand::moveRightAndModifySelection: {
        std::size_t head = lo == anchor_ ? hi : lo;
        if (head < text_.size())
            head += 1 + ((head + 1 < text_.size() && isLowSurrogate(text_[head + 1])) ? 1 : 0);
        return moveTo(head, true);
    }
    case TextCommand::moveToBeginningOfLine:
        return moveTo(0, false);
    case TextCommand::moveToEndOfLine:
        return moveTo(text_.size(), false);
    case TextCommand::moveToBeginningOfLineAndModifySelection:
        return moveTo(0, true);
    case TextCommand::moveToEndOfLineAndModifySelection:
        return moveTo(text_.size(), true);
    }
}

void FieldEditor::keyDown(const Event& e) {
    if (!field_) {
        Responder::keyDown(e);
        return;
    }
    // The unmodified character identifies the key, so Control-M is seen as the letter and not as
    // the Return code 13.
    const std::u16string& plain =
        e.charactersIgnoringModifiers.empty() ? e.characters : e.charactersIgnoringModifiers;
    if (plain.empty()) return Responder::keyDown(e);
    const char16_t c = plain.front();
    if (e.command()) {
        // Shift may deliver a capital, so Shift-Command-Z has to be folded to reach the undo case.
        const char16_t letter = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
        switch (letter) {
        case u'a':
            return selectAll();
        case u'c':
            return copy();
        case u'x':
            return cut();
        case u'v':
            return paste();
        case u'z':
            if (e.shift())
                undo_.redo();
            else
                undo_.undo();
            return;
        default:
            return Responder::keyDown(e);
        }
    }
    if (e.control() || e.option()) {
        // Printable keys with Control or Option go up the responder chain. Control codes and
        // function keys continue, so an arrow still works with Option held.
        if (c >= 32 && c != 127 && c < 0xF700) return Responder::keyDown(e);
    }
    std::optional<TextCommand> command;
    const bool shift = e.shift();
    switch (c) {
    case 13:
    case 3:
    case 10:
        command = TextCommand::insertNewline;
        break;
    case 27:
        command = TextCommand::cancelOperation;
        break;
    case 9:
        command = shift ? TextCommand::insertBacktab : TextCommand::insertTab;
        break;
    case 25:
        command = TextCommand::insertBacktab;
        break;
    case 8:
    case 127:
        command = TextCommand::deleteBackward;
        break;
    case 0xF728:
        command = TextCommand::deleteForward;
        break;
    case 0xF702:
        command = shift ? TextCommand::moveLeftAndModifySelection : TextCommand::moveLeft;
        break;
    case 0xF703:
        command = shift ? TextCommand::moveRightAndModifySelection : TextCommand::moveRight;
        break;
    case 0xF700:
    case 0xF729:
        command =
            shift ? TextCommand::moveToBeginningOfLineAndModifySelection : TextCommand::moveToBeginningOfLine;
        break;
    case 0xF701:
    case 0xF72B:
        command = shift ? TextCommand::moveToEndOfLineAndModifySelection : TextCommand::moveToEndOfLine;
        break;
    default:
        break;
    }
    if (command) {
        TextField* field = field_;
        auto keep = field->weak_from_this().lock();
        if (auto* delegate = field->delegate();
            delegate && delegate->doCommandBySelector(*field, *this, *command))
            return;
        // The delegate may have ended editing or moved the editor to another field; the command
        // must not run there.
        if (field_ == field) performCommand(*command);
        return;
    }
    if (c < 32 || c >= 0xF700) return; // other controls and function keys do nothing here
    // Inserts the character with its modifiers applied; the plain form was only for recognising
    // the key.
    insertText(e.characters.empty() ? plain : e.characters);
}

bool FieldEditor::resignFirstResponder() {
    if (field_) end();
    return true;
}

// Keys the editor does not handle reach the edited field first, and the window directly when
// nothing is being edited.
Responder* FieldEditor::nextResponder() const {
    if (field_) return field_;
    return &window_;
}

// Beginning again on the same field keeps its text, selection and undo. Another field ends the
// current session first, so the old value is stored before text_ is overwritten.
void FieldEditor::begin(TextField& field) {
    if (field_ == &field) return;
    if (field_) end();
    field_ = &field;
    ++session_;
    undo_.editor_ = this;
    undo_.undo_.clear();
    undo_.redo_.clear();
    undo_.typing_ = false;
    text_ = toUtf16(field.stringValue());
    // The whole text starts selected, so the first typed character replaces it.
    selection_ = {0, text_.size()};
    anchor_ = 0;
}

// The value is stored and field_ cleared before the delegate hears of it, so the delegate finds
// editing already over and a nested end() returns at once.
void FieldEditor::end() {
    TextField* field = field_;
    if (!field) return;
    auto keep = field->weak_from_this().lock();
    field->value_ = toUtf8(text_);
    field_ = nullptr;
    ++session_;
    undo_.undo_.clear();
    undo_.redo_.clear();
    undo_.typing_ = false;
    field->setNeedsDisplay();
    if (auto* delegate = field->delegate()) delegate->controlTextDidEndEditing(*field);
}

} // namespace zrv::platform
