/*
 * Lets the user change a normalized amount and a bypass switch by mouse, wheel, keys, typed text,
 * undo and redo. Amount changes run through beginAmount, setAmount and endAmount, which tell the
 * KnobClient where a gesture starts and stops and leave an undo record. A poll timer compares the
 * client's state with what was last painted and asks for a redraw. The focused field is 0 for the
 * knob, 1 for power, 2 for undo, 3 for redo and -1 for none. Calls to the client may detach this
 * view, so host is tested again after them.
 */
#include "editor/zrv_tessel_vst3_view.h"

#include "editor/key_codes.h"
#include "face_common/knob_policy.h"

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/ui/application.h"
#include "platform/ui/main_loop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cwctype>

namespace zrv::monodial::editor {

using platform::Event;
using platform::Point;
using platform::Rect;

namespace {

// Vertical travel, in design units, that covers the whole range: 18 units change the amount by
// 0.1, or by 0.01 with Shift and the fine divisor.
constexpr double kDragUnits = 180.0;
constexpr double kFineDragUnits = 1800.0;
constexpr double kDragThreshold = 2.0;
constexpr double kStep = 0.01;
constexpr double kFineStep = 0.001;
constexpr platform::Color kFocusRingColour{188, 203, 179, 140};

std::string formatAmount(double v) {
    char text[64];
    knob_policy::format(v, text, sizeof text);
    return text;
}

// Keeps the effect alive across a call into it that may end with the editor closing.
using OwnerHold = std::shared_ptr<const void>;

} // namespace

// A disc of radius 48 around (133, 129) in design space, edge included: at (133, 177) dy is 48 and
// 48² is exactly 2304.
bool onKnobDisc(Point p) {
    const double dx = p.x - 133.0;
    const double dy = p.y - 129.0;
    return dx * dx + dy * dy <= 2304.0;
}

// Answers null when the skin fails to load, because such a skin must not be painted.
std::shared_ptr<ZRVTesselVST3View> ZRVTesselVST3View::initWithFrame(Rect frame, KnobClient* host,
                                                                    std::shared_ptr<const void> owner,
                                                                    platform::Application& application,
                                                                    const platform::Bundle& bundle) {
    auto view = std::make_shared<ZRVTesselVST3View>(frame, host, std::move(owner));
    view->skin = std::make_unique<Skin>();
    if (!view->skin->load(bundle)) return nullptr;
    // The timer's callback holds the view weakly; a strong pointer would form a cycle, since the
    // view owns the timer, and the view would not be destroyed while the timer lived.
    std::weak_ptr<ZRVTesselVST3View> weak = view;
    view->timer = application.mainLoop().scheduleTimer(kPollInterval, true, [weak](platform::Timer&) {
        if (const auto strong = weak.lock()) strong->syncHost();
    });
    return view;
}

ZRVTesselVST3View::ZRVTesselVST3View(Rect frame, KnobClient* client, std::shared_ptr<const void> keepAlive)
    : View(frame), host(client), owner(std::move(keepAlive)) {
    undoHistory.reserve(kHistoryLimit);
    redoHistory.reserve(kHistoryLimit);
}

ZRVTesselVST3View::~ZRVTesselVST3View() {
    if (timer) timer->invalidate();
    if (observedWindow != nullptr) observedWindow->removeObserver(resignObserver);
}

void ZRVTesselVST3View::connectIssueHeader(const std::shared_ptr<ZRVTesselVST3View>& view,
                                           const std::shared_ptr<IssueHeaderSlot>& header) {
    view->setIssueHeader(header);
    if (header) {
        // The header's callbacks hold the view weakly, so a header that outlives the view does
        // nothing on undo or redo.
        std::weak_ptr<ZRVTesselVST3View> weak = view;
        header->setHistoryTarget(
            [weak] {
                if (const auto v = weak.lock()) v->undoEdit(nullptr);
            },
            [weak] {
                if (const auto v = weak.lock()) v->redoEdit(nullptr);
            });
    }
    view->syncHistory();
}

void ZRVTesselVST3View::detach() {
    if (detaching) return;
    // Set before anything else: the calls below can lead back here, and from now on beginAmount
    // and commitHistory refuse, so closing starts no new edit and records no history.
    detaching = true;
    if (timer) {
        timer->invalidate();
        timer.reset();
    }
    closeEntry(false, false);
    cancelPower();
    // An open gesture must be ended while host is still set, or the client would see a begin
    // without its end.
    endAmount();
    host = nullptr;
    removeFromSuperview();
}

double ZRVTesselVST3View::value() const {
    if (host == nullptr) return 0.0;
    const double v = host->amount();
    // A value that is not finite reads as 0, so callers can rely on a number from 0 to 1.
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

//--- Amount edits

bool ZRVTesselVST3View::beginAmount() {
    if (host == nullptr || detaching || editing) return false;
    // Both snapshots are taken before the client hears of the edit: original is what cancelAmount
    // restores, historyBefore is what the undo record is measured against.
    original = value();
    historyBefore = historyNow(kHistoryAmount);
    amountTouched = false;
    editing = true;
    host->beginKnobEdit();
    // The client may have detached the view or ended the edit during beginKnobEdit, so the state
    // is tested again before the caller goes on to set a value.
    return host != nullptr && editing && !detaching;
}

void ZRVTesselVST3View::setAmount(double x) {
    // While amountSetting is up, a call that comes back from inside setKnobAmount is dropped,
    // which stops recursion.
    if (host == nullptr || !std::isfinite(x) || !editing || amountSetting) return;
    amountSetting = true;
    amountTouched = true;
    host->setKnobAmount(std::clamp(x, 0.0, 1.0));
    amountSetting = false;
    setNeedsDisplay();
}

void ZRVTesselVST3View::endAmount() {
    const bool wasEditing = editing;
    // Cleared before the client is called, so a nested endAmount finds nothing to do and each
    // begun edit gets one endKnobEdit.
    editing = false;
    dragging = false;
    if (!wasEditing || host == nullptr) return;
    KnobClient* const client = host;
    // An edit that was begun but not set still sends its end, yet leaves no undo record.
    if (amountTouched) commitHistory(historyBefore);
    client->endKnobEdit();
}

void ZRVTesselVST3View::cancelAmount() {
    if (!editing || host == nullptr || detaching || amountSetting) return;
    const OwnerHold hold = owner;
    const double current = value();
    amountSetting = true;
    // Passes the value it expects to find, the revision from the start and the value to restore. A
    // drag from 0.3 to 0.7 asks for 0.3; once that holds, commitHistory in endAmount sees equal
    // values and records nothing.
    if (current != original) host->setHistoryValue(false, current, historyBefore.revision, original);
    amountSetting = false;
    endAmount();
}

void ZRVTesselVST3View::changeAmount(double x) {
    // A complete gesture in one call. It is refused while another edit is open, so a wheel turn in
    // the middle of a drag changes nothing.
    if (!beginAmount()) return;
    setAmount(x);
    endAmount();
}

//--- Power

void ZRVTesselVST3View::cancelPower() {
    powerInside = false;
    powerArmed = false;
    powerKey = 0;
    setNeedsDisplay();
}

void ZRVTesselVST3View::togglePower() {
    if (host == nullptr || detaching || powerEditing) return;
    // Ends a knob gesture first, so that the two kinds of edit are not nested.
    endAmount();
    if (host == nullptr || detaching) return;
    const OwnerHold hold = owner;
    KnobClient* const client = host;
    const History before = historyNow(kHistoryPower);
    const bool b = client->bypassed();
    powerEditing = true;
    client->beginPowerEdit();
    if (attachedTo(client)) client->setPowerBypass(!b);
    // Sent through the saved pointer even if the view was detached in between, so that the begin
    // is matched by an end.
    client->endPowerEdit();
    powerEditing = false;
    commitHistory(before);
    setNeedsDisplay();
}

//--- Polling and drawing

void ZRVTesselVST3View::syncHost() {
    if (host == nullptr) return;
    const double v = value();
    // The shown number follows the client until the user types; after that a refresh would
    // overwrite the typing.
    if (entry && !entryDirty) refreshEntry(v);
    if (v == painted && host->bypassed() == paintedBypass) return;
    setNeedsDisplay();
}

void ZRVTesselVST3View::drawRect(platform::GraphicsContext& context, Rect) {
    if (host == nullptr || !skin) return;
    const Rect b = bounds();
    context.save();
    context.scale(b.width / designWidth, b.height / designHeight);
    // These two fields record what is on screen. The poll compares against them, so an unchanged
    // state costs no redraw.
    painted = value();
    paintedBypass = host->bypassed();
    skin->paint(context, painted, !paintedBypass, entry == nullptr, powerPressed());
    // The ring is drawn here for the knob and the power button; focus 2 and 3 belong to the
    // header, which syncHistory informs.
    if (keyboardFocus && entry == nullptr && (focused == 0 || focused == 1)) {
        static constexpr std::array<double, 2> kDash{1.0, 1.0};
        context.setLineDash(kDash);
        context.setLineWidth(0.6);
        context.setStrokeColor(kFocusRingColour);
        platform::Path ring;
        ring.addEllipse(focused == 0 ? kKnobFocusRing : kPowerFocusRing);
        context.stroke(ring);
    }
    context.restore();
}

//--- Mouse and wheel

Point ZRVTesselVST3View::localEvent(const Event& e) const {
    const Point p = convertPointFromView(e.locationInWindow, nullptr);
    const Rect b = bounds();
    // An empty view would divide by zero below, so it answers a point off the face. Otherwise a
    // position is scaled to design space: in a view 524 wide, x = 266 becomes 133.
    if (!(b.width > 0) || !(b.height > 0)) return {-1.0, -1.0};
    return {(p.x - b.x) * designWidth / b.width, (p.y - b.y) * designHeight / b.height};
}

void ZRVTesselVST3View::mouseDown(const Event& e) {
    if (const auto header = issueHeader.lock(); header && header->dismissMenuIfShown()) return;
    clearHistoryKey();
    const Point p = localEvent(e);
    enum class Target { none, power, knob };
    // Power is tested first and so wins where areas overlap. The target is settled before
    // closeEntry, whose commit can reach the client and change the view.
    const Target target = kPowerRect.contains(p)                    ? Target::power
                          : onKnobDisc(p) || kValueRect.contains(p) ? Target::knob
                                                                    : Target::none;
    closeEntry(true, false);
    endAmount();
    cancelPower();
    if (host == nullptr || detaching || target == Target::none) return;
    focused = target == Target::power ? 1 : 0;
    if (window() != nullptr) window()->makeFirstResponder(this);
    // Taking first responder turns keyboardFocus on in becomeFirstResponder; it is turned off
    // again so that a click shows no focus ring.
    keyboardFocus = false;
    syncHistory();
    if (target == Target::power) {
        // Pressing arms the button without toggling it; mouseUp decides, so the user can slide off
        // to back out.
        powerInside = powerArmed = true;
        setNeedsDisplay();
        return;
    }
    const bool commandOrControl = e.command() || e.control();
    if (e.clickCount == 2 && kValueRect.contains(p) && !commandOrControl) {
        openEntry();
    } else if (commandOrControl || e.clickCount == 2) {
        // Skipped at the centre already, since a gesture without a change would be sent to the
        // client for nothing.
        if (value() != 0.5) changeAmount(0.5);
    } else {
        // No edit is begun yet. That waits for the drag threshold, so a plain click sends the
        // client no gesture.
        dragging = true;
        previousY = p.y;
        setNeedsDisplay();
    }
}

void ZRVTesselVST3View::mouseDragged(const Event& e) {
    const Point p = localEvent(e);
    if (powerArmed) {
        powerInside = kPowerRect.contains(p);
        setNeedsDisplay();
        return;
    }
    if (!dragging || p.y == previousY) return;
    // Below the threshold previousY stays put, so the small movement still counts once the edit opens.
    if (!editing && (std::fabs(previousY - p.y) < kDragThreshold || !beginAmount())) return;
    // Moves relative to the current value, so pressing Shift midway causes no jump. Upward is
    // positive because y grows downward. From 0.95, 36 units up give 1.15, clamped to 1.0; 18
    // units down then give 0.9 at once, with no dead travel.
    setAmount(value() + (previousY - p.y) / (e.shift() ? kFineDragUnits : kDragUnits));
    previousY = p.y;
}

void ZRVTesselVST3View::mouseUp(const Event& e) {
    if (powerArmed) {
        const bool inside = kPowerRect.contains(localEvent(e));
        // Clears the armed state before the toggle reaches the client, so the pressed look does
        // not outlast the press.
        cancelPower();
        if (inside) togglePower();
        return;
    }
    endAmount();
    setNeedsDisplay();
}

void ZRVTesselVST3View::scrollWheel(const Event& e) {
    const Point p = localEvent(e);
    // Scrolling over the open field is swallowed, so it neither commits the typed text nor changes
    // the amount.
    if (entry && kValueRect.contains(p)) return;
    closeEntry(true, false);
    const double dy = e.deltaY;
    if (!kPowerRect.contains(p) && (onKnobDisc(p) || kValueRect.contains(p)) && std::isfinite(dy) &&
        dy != 0.0) {
        // The sign of deltaY gives the direction: a deltaY of 3 adds 0.03, or 0.003 with Shift.
        changeAmount(value() + dy * (e.shift() ? kFineStep : kStep));
        return;
    }
    View::scrollWheel(e);
}

bool ZRVTesselVST3View::hostWheel(double distance) {
    // A wheel message from the host carries no position, so keyboard focus on the knob stands in
    // for the pointer test. False tells the host that the message was not used.
    if (host == nullptr || detaching || entry || !keyboardFocus || focused != 0 || !std::isfinite(distance) ||
        distance == 0.0)
        return false;
    changeAmount(value() + distance * kStep);
    return true;
}

//--- Keys and focus

void ZRVTesselVST3View::keyDown(const Event& e) {
    const std::u16string& chars = e.charactersIgnoringModifiers;
    // An event without characters becomes kKeyNone, which keeps front() from being called on an
    // empty string.
    const int k = chars.empty() ? kKeyNone : keyForCharacter(chars.front());
    if (!handleKey(k, e.shift(), true)) View::keyDown(e);
}

void ZRVTesselVST3View::keyUp(const Event& e) {
    const std::u16string& chars = e.charactersIgnoringModifiers;
    const int k = chars.empty() ? kKeyNone : keyForCharacter(chars.front());
    if (!handleKey(k, false, false)) View::keyUp(e);
}

bool ZRVTesselVST3View::handleKey(int k, bool shift, bool down) {
    if (host == nullptr || detaching) return false;
    // The order of the tests matters: help comes first, an open field takes its keys before the
    // focus stops do, and Tab is tested before the keys of the focused control.
    if (k == kKeyHelp) {
        if (!down) return false;
        const auto header = issueHeader.lock();
        if (!header) return false;
        header->showReport();
        return true;
    }
    if (down && entry) {
        switch (k) {
        case kKeyReturn:
            closeEntry(true, true);
            return true;
        case kKeyEscape:
            closeEntry(false, true);
            return true;
        case kKeyTab:
            focused = 1;
            closeEntry(true, true);
            return true;
        default:
            // Other keys are refused while the field is open, so that hostText can offer them to
            // the field as text.
            return false;
        }
    }
    if (down && k == kKeyTab) {
        clearHistoryKey();
        cancelPower();
        // Moves round the four stops. Adding 3 modulo 4 steps back: 0 goes to 3, and forward from
        // 3 comes to 0. With no stop focused, Tab starts at the knob and Shift+Tab at redo.
        if (focused < 0)
            focused = shift ? 3 : 0;
        else
            focused = shift ? (focused + 3) % 4 : (focused + 1) % 4;
        keyboardFocus = true;
        if (window() != nullptr) window()->makeFirstResponder(this);
        // Set a second time because a resignFirstResponder on this view during the call would have
        // cleared it.
        keyboardFocus = true;
        syncHistory();
        setNeedsDisplay();
        return true;
    }
    if (down && (focused == 2 || focused == 3)) {
        if (k == kKeyReturn || k == kKeySpace) {
            const auto& list = focused == 2 ? undoHistory : redoHistory;
            // An empty list arms nothing, but the key still counts as handled. A filled one is
            // applied on release, which gives Escape a chance to cancel.
            if (!list.empty()) {
                historyKey = k;
                historyPress = focused;
                syncHistory();
            }
            return true;
        }
        if (k == kKeyEscape) {
            clearHistoryKey();
            return true;
        }
        return false;
    }
    if (down && focused == 1) {
        if (k == kKeyReturn || k == kKeySpace) {
            // Repeated key-downs, or a press already held by the mouse, do not start a second
            // press.
            if (powerKey == 0 && !powerArmed) {
                powerKey = k;
                setNeedsDisplay();
            }
            return true;
        }
        if (k == kKeyEscape) {
            cancelPower();
            return true;
        }
        return false;
    }
    if (down) {
        if (k == kKeyEscape) {
            if (!editing && !dragging) return false;
            if (!amountSetting) cancelAmount();
            // Also ends a press that has not yet crossed the threshold and so has no edit to
            // cancel.
            dragging = false;
            setNeedsDisplay();
            return true;
        }
        if (focused != 0 || !keyboardFocus) return false;
        const double step = shift ? kFineStep : kStep;
        switch (k) {
        case kKeyReturn:
            openEntry();
            return true;
        case kKeyUp:
        case kKeyRight:
            // The sum may leave the range, as 0.995 + 0.01 does; setAmount clamps it to 1.0.
            changeAmount(value() + step);
            return true;
        case kKeyDown:
        case kKeyLeft:
            changeAmount(value() - step);
            return true;
        case kKeyHome:
            changeAmount(0.0);
            return true;
        case kKeyEnd:
            changeAmount(1.0);
            return true;
        default:
            return false;
        }
    }
    if (historyKey != 0 && k == historyKey) {
        // Copied first, because clearHistoryKey sets historyPress to 0 and the direction would be
        // lost. The release must match the key that was pressed, so letting go of Space does not
        // fire a press made with Return.
        const std::int32_t press = historyPress;
        clearHistoryKey();
        applyHistory(press == 3);
        return true;
    }
    if (powerKey != 0 && k == powerKey) {
        cancelPower();
        togglePower();
        return true;
    }
    return false;
}

bool ZRVTesselVST3View::hostText(char16_t key, std::int16_t code, std::int16_t modifiers) {
    const int k = hostKey(key, code);
    // Commands of the view come first; what handleKey refuses is offered to the open field as
    // text.
    if (handleKey(k, (modifiers & kHostShift) != 0, true)) return true;
    if (!entry) return false;
    return offerEntryText(key, code, modifiers, k);
}

bool ZRVTesselVST3View::offerEntryText(char16_t key, std::int16_t code, std::int16_t modifiers, int k) {
    platform::FieldEditor* const editor = entry->currentEditor();
    if (editor == nullptr) return false;
    if ((modifiers & (kHostOption | kHostControl)) != 0) return false;
    char32_t c = key;
    if (c == 0) c = keypadCharacter(code);
    if ((modifiers & kHostCommand) != 0) {
        // With the command modifier a letter may arrive as a control code: 3 becomes c and 26
        // becomes z.
        if (c >= 1 && c <= 26) c = U'a' + (c - 1);
        switch (c) {
        case U'a':
        case U'A':
            editor->selectAll();
            return true;
        case U'c':
        case U'C':
            editor->copy();
            return true;
        case U'v':
        case U'V':
            editor->paste();
            return true;
        case U'x':
        case U'X':
            editor->cut();
            return true;
        case U'z':
        case U'Z':
            // Undoes typing inside the field through the editor's own undo manager; the amount's
            // history is not touched.
            editor->undoManager().undo();
            return true;
        default:
            return false;
        }
    }
    if (k >= 1 && k <= 12)
        c = fieldCharacterForKey(k);
    else if (c == 0)
        return false;
    // Control characters, delete and codes from U+F700 up, where function keys are placed, go to
    // the editor as key events, so that it can act on them; the rest is inserted as text.
    if (c < 32 || c == 127 || c >= 0xF700) {
        Event synthesized;
        synthesized.type = platform::EventType::keyDown;
        synthesized.modifiers = (modifiers & kHostShift) != 0 ? platform::kModifierShift : 0u;
        synthesized.timestamp = 0;
        synthesized.windowNumber = window() != nullptr ? window()->windowNumber() : 0;
        synthesized.characters = std::u16string(1, static_cast<char16_t>(c));
        synthesized.charactersIgnoringModifiers = synthesized.characters;
        editor->keyDown(synthesized);
    } else {
        const char16_t text[1] = {static_cast<char16_t>(c)};
        editor->insertText(std::u16string_view(text, 1));
    }
    return true;
}

bool ZRVTesselVST3View::becomeFirstResponder() {
    keyboardFocus = true;
    if (focused == -1) focused = 0;
    setNeedsDisplay();
    return View::becomeFirstResponder();
}

bool ZRVTesselVST3View::resignFirstResponder() {
    keyboardFocus = false;
    clearHistoryKey();
    cancelPower();
    // Losing the responder role ends an open drag here, so the client is not left with an
    // unfinished gesture.
    endAmount();
    return View::resignFirstResponder();
}

void ZRVTesselVST3View::hostFocus(bool state) {
    if (state) {
        keyboardFocus = true;
        if (focused == -1) focused = 0;
        // An open field keeps the responder role; taking it for the view would end the user's
        // typing.
        if (!entry && window() != nullptr && window()->firstResponder() != this)
            window()->makeFirstResponder(this);
    } else {
        keyboardFocus = false;
        clearHistoryKey();
        closeEntry(true, false);
        cancelPower();
        endAmount();
    }
    syncHistory();
    setNeedsDisplay();
}

void ZRVTesselVST3View::viewWillMoveToWindow(platform::Window* newWindow) {
    // The old registration goes first, so that the view observes one window at a time and the
    // destructor has a single observer to remove.
    if (observedWindow != nullptr) observedWindow->removeObserver(resignObserver);
    observedWindow = newWindow;
    resignObserver = 0;
    if (newWindow == nullptr) return;
    std::weak_ptr<View> weak = weak_from_this();
    resignObserver = newWindow->observeResignKey([weak] {
        if (const auto strong = weak.lock()) static_cast<ZRVTesselVST3View&>(*strong).windowResigned();
    });
}

void ZRVTesselVST3View::windowResigned() {
    hostFocus(false);
}

//--- History

History ZRVTesselVST3View::historyNow(std::int32_t which) const {
    return editor::historyNow(host, which);
}

void ZRVTesselVST3View::syncHistory() {
    const auto header = issueHeader.lock();
    if (!header) return;
    header->syncUndo(!undoHistory.empty(), !redoHistory.empty(), keyboardFocus && focused >= 2 ? focused : -1,
                     historyPress);
}

void ZRVTesselVST3View::commitHistory(History before) {
    if (host == nullptr || detaching || applyingHistory) return;
    const History now = historyNow(before.which);
    // A changed revision means the two values cannot be compared, and an equal value means there
    // is nothing to undo.
    if (now.revision != before.revision || now.value == before.value) return;
    // A change from 0.3 to 0.7 is stored with value 0.3, the one to restore, and expected 0.7, the
    // one that must still be there on undo.
    before.expected = now.value;
    appendHistory(undoHistory, before);
    // A new edit starts a new branch, so the undone edits can no longer be redone.
    redoHistory.clear();
    syncHistory();
}

void ZRVTesselVST3View::clearHistoryKey() {
    historyKey = 0;
    historyPress = 0;
    syncHistory();
}

void ZRVTesselVST3View::applyHistory(bool redo) {
    if (host == nullptr || detaching || applyingHistory || amountSetting) return;
    applyingHistory = true;
    // Pending work is dropped rather than committed, since a commit now would alter the value that
    // the record is about to be checked against.
    closeEntry(false, false);
    cancelPower();
    cancelAmount();
    dragging = false;
    auto& source = redo ? redoHistory : undoHistory;
    auto& target = redo ? undoHistory : redoHistory;
    if (source.empty() || host == nullptr) {
        applyingHistory = false;
        return;
    }
    const History record = source.back();
    source.pop_back();
    const bool power = record.which == kHistoryPower;
    const auto purge = [&] {
        const std::uint64_t current = host != nullptr ? host->historyRevision(power) : record.revision;
        purgeHistory(undoHistory, record.which, current);
        purgeHistory(redoHistory, record.which, current);
    };
    const History now = historyNow(record.which);
    // The record applies only to the state its edit left. If it expects 0.7 and the client now
    // reports 0.6, nothing is set, and the record stays removed.
    if (now.revision != record.revision || now.value != record.expected) {
        purge();
        syncHistory();
        applyingHistory = false;
        return;
    }
    const OwnerHold hold = owner;
    KnobClient* const client = host;
    if (power)
        client->beginPowerEdit();
    else
        client->beginKnobEdit();
    // The begin call may have detached the view, so the value is set only if the client is still
    // attached; the matching end below is sent either way.
    const bool ok =
        attachedTo(client) && client->setHistoryValue(power, record.expected, record.revision, record.value);
    if (power)
        client->endPowerEdit();
    else
        client->endKnobEdit();
    // The result is read back before it is trusted. An undo of 0.3 to 0.7 then enters the redo
    // list with value and expected swapped: 0.7 to restore, 0.3 to be found.
    if (ok && attachedTo(client) && client->historyRevision(power) == record.revision &&
        historyNow(record.which).value == record.value)
        appendHistory(target, {record.which, record.expected, record.value, record.revision});
    else
        purge();
    applyingHistory = false;
    syncHistory();
    setNeedsDisplay();
}

void ZRVTesselVST3View::undoEdit(const void*) {
    applyHistory(false);
}

void ZRVTesselVST3View::redoEdit(const void*) {
    applyHistory(true);
}

//--- Entry field

Rect ZRVTesselVST3View::entryFrame() const {
    const Rect b = bounds();
    return {kValueRect.x * b.width / designWidth, kValueRect.y * b.height / designHeight,
            kValueRect.width * b.width / designWidth, kValueRect.height * b.height / designHeight};
}

namespace {

platform::Font entryFont(Rect bounds) {
    // Takes the smaller of the two scales so the text fits both ways: at 524 × 221 the width is
    // doubled but the size stays 12.
    return platform::Font::system(12.0 * std::min(bounds.height / designHeight, bounds.width / designWidth),
                                  platform::FontWeight::bold);
}

} // namespace

void ZRVTesselVST3View::openEntry() {
    if (host == nullptr || detaching || window() == nullptr) return;
    closeEntry(true, false);
    endAmount();
    if (host == nullptr || detaching) return;
    focused = 0;
    keyboardFocus = false;
    auto field = std::make_shared<ZRVTesselVST3Entry>(entryFrame());
    field->setFont(entryFont(bounds()));
    field->setAlignment(platform::TextAlignment::centre);
    field->setBordered(true);
    field->setBezeled(false);
    field->setEditable(true);
    field->setSelectable(true);
    field->setDrawsBackground(true);
    field->setAccessibilityLabel("Tessel");
    // One unit more than a commit reads, so an over-long paste stays over-long and is ignored.
    field->setMaximumLength(kEntryTextLimit + 1);
    // The baseline for closeEntry: text equal to it counts as unchanged and is not written back.
    entryBase = formatAmount(value());
    field->setStringValue(entryBase);
    field->setDelegate(this);
    entryDirty = false;
    // Stored before the field is added and focused, because the delegate methods recognise the
    // field by comparing it with entry.
    entry = field;
    addSubview(field);
    if (window() != nullptr && window()->makeFirstResponder(field.get())) {
        if (platform::FieldEditor* const editor = field->currentEditor()) editor->selectAll();
    }
    setNeedsDisplay();
}

void ZRVTesselVST3View::closeEntry(bool commit, bool refocus) {
    if (!entry || closingEntry) return;
    closingEntry = true;
    const std::shared_ptr<ZRVTesselVST3Entry> field = entry;
    platform::FieldEditor* const editor = field->currentEditor();
    // Read before the field loses focus and is removed; the editor's text is preferred because it
    // holds what is being typed.
    const std::string text = editor != nullptr ? editor->string() : field->stringValue();
    // Without this test, opening and closing the field could replace the amount with its own
    // formatted text.
    const bool changed = entryDirty && text != entryBase;
    // Cleared, like the delegate, before the focus moves, so that the end of editing does not come
    // back as a second commit.
    entry.reset();
    field->setDelegate(nullptr);
    // Focus is moved only if the editor still has it; a responder chosen meanwhile keeps it.
    if (platform::Window* const w = window();
        w != nullptr && editor != nullptr && w->firstResponder() == editor)
        w->makeFirstResponder(refocus ? static_cast<platform::Responder*>(this) : nullptr);
    field->removeFromSuperview();
    entryBase.clear();
    entryDirty = false;
    if (commit && changed && host != nullptr && !detaching &&
        platform::toUtf16(text).size() <= kEntryTextLimit) {
        double parsed = 0.0;
        // Text that does not parse is dropped, and a number equal to the current value starts no
        // gesture.
        if (knob_policy::parse(text.c_str(), parsed) && parsed != value()) changeAmount(parsed);
    }
    closingEntry = false;
    if (refocus) {
        keyboardFocus = true;
        if (window() != nullptr && window()->firstResponder() != this) window()->makeFirstResponder(this);
        keyboardFocus = true;
    }
    setNeedsDisplay();
}

void ZRVTesselVST3View::refreshEntry(double v) {
    std::string text = formatAmount(v);
    if (text == entryBase) return;
    platform::FieldEditor* const editor = entry->currentEditor();
    // Counted in UTF-16 units, like the lengths used for the new selection below; a byte count
    // would differ for text outside ASCII.
    const std::size_t oldLength = platform::toUtf16(entryBase).size();
    const platform::TextRange selection = editor != nullptr ? editor->selectedRange() : platform::TextRange{};
    const bool complete = selection.location == 0 && selection.length == oldLength;
    entryBase = text;
    entry->setStringValue(text);
    if (editor == nullptr) return;
    editor->setString(text);
    const std::size_t length = platform::toUtf16(text).size();
    if (complete) {
        editor->setSelectedRange({0, length});
    } else {
        // Clamps the old selection to the new text: location 3 and length 2 in a text now 4 long
        // become location 3 and length 1.
        const std::size_t location = std::min(selection.location, length);
        editor->setSelectedRange({location, std::min(length - location, selection.length)});
    }
}

void ZRVTesselVST3View::setFrameSize(platform::Size size) {
    View::setFrameSize(size);
    if (entry) {
        // The field is a subview with its own frame and font, so it must be fitted again; the
        // painted face is scaled in drawRect.
        entry->setFrame(entryFrame());
        entry->setFont(entryFont(bounds()));
    }
    setNeedsDisplay();
}

void ZRVTesselVST3View::controlTextDidChange(platform::TextField& field) {
    // From here on the poll leaves the text alone, and closeEntry may commit it.
    if (entry && &field == entry.get()) entryDirty = true;
}

// The field editor, not this view, is the responder that got the event, so nothing up the call chain keeps
// this view alive while the commit reaches the host, which may close the editor meanwhile.
void ZRVTesselVST3View::controlTextDidEndEditing(platform::TextField& field) {
    const auto keep = weak_from_this().lock();
    if (entry && &field == entry.get()) closeEntry(true, false);
}

bool ZRVTesselVST3View::doCommandBySelector(platform::TextField& field, platform::FieldEditor&,
                                            platform::TextCommand command) {
    const auto keep = weak_from_this().lock();
    if (!entry || &field != entry.get()) return false;
    switch (command) {
    case platform::TextCommand::insertNewline:
        closeEntry(true, true);
        return true;
    case platform::TextCommand::cancelOperation:
        closeEntry(false, true);
        return true;
    case platform::TextCommand::insertTab:
    case platform::TextCommand::insertBacktab:
        // Chosen before closing, so that when closeEntry returns focus to this view, the ring
        // appears on the power button. Tab and backtab both lead there.
        focused = 1;
        closeEntry(true, true);
        return true;
    default:
        return false;
    }
}

} // namespace zrv::monodial::editor
