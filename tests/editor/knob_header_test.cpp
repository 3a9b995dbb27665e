// What the knob view tells the header bar and asks of it, through a recording stand-in for the bar.
#include "tests/editor/editor_fixture.h"

#include "platform/ui/view.h"

#include <tuple>

namespace zrv::monodial::editor {
namespace {

namespace keys = platform::keys;

// Stores what the knob view reports and does nothing with it, so the tests judge the view's side
// of the exchange alone.
class RecordingHeader final : public IssueHeaderSlot {
public:
    using Sync = std::tuple<bool, bool, std::int64_t, std::int64_t>;
    // Kept in order of arrival; the tests look at the newest entry.
    std::vector<Sync> syncs;
    bool menuShown = false;
    int reports = 0;

    std::shared_ptr<platform::View> headerView() override { return view; }
    void setHistoryTarget(std::function<void()>, std::function<void()>) override {}
    void syncUndo(bool canUndo, bool canRedo, std::int64_t focus, std::int64_t pressed) override {
        syncs.emplace_back(canUndo, canRedo, focus, pressed);
    }
    // Returns the old state and clears it in one step, so one press is told that a menu was closed
    // and the next is not.
    bool dismissMenuIfShown() override { return std::exchange(menuShown, false); }
    void showReport() override { ++reports; }
    void dismiss() override {}

    std::shared_ptr<platform::View> view = std::make_shared<platform::View>();
};

class KnobHeaderTest : public EditorTest {
protected:
    void SetUp() override {
        // The base has to run first: knob is null until the view has been attached.
        EditorTest::SetUp();
        knob->setIssueHeader(header);
    }
    RecordingHeader::Sync last() const {
        // Without a report this gives focus 0, while the tests expect -1, 2 or 3, so a missing
        // report cannot pass as a match.
        return header->syncs.empty() ? RecordingHeader::Sync{} : header->syncs.back();
    }

    std::shared_ptr<RecordingHeader> header = std::make_shared<RecordingHeader>();
};

// In a report the third value is the focused target, -1 when no focus is shown, and the fourth is
// the pressed target, 0 for none. Targets 2 and 3 are the undo and redo buttons, reached here by
// two and three Tabs.
TEST_F(KnobHeaderTest, ButtonsFollowTheListsAndTheKeyboardFocus) {
    knob->changeAmount(0.7);
    EXPECT_EQ(last(), (RecordingHeader::Sync{true, false, -1, 0}));
    knob->undoEdit(nullptr);
    EXPECT_EQ(last(), (RecordingHeader::Sync{false, true, -1, 0}));
    knob->redoEdit(nullptr);
    plugView->onFocus(true);
    keyPress(keys::tab);
    keyPress(keys::tab);
    EXPECT_EQ(last(), (RecordingHeader::Sync{true, false, 2, 0}));
    // Space down just marks the button as pressed; the undo happens on release, when the two
    // availability flags swap. The focus stays on button 2 although there is nothing left to undo.
    key(keys::space);
    EXPECT_EQ(last(), (RecordingHeader::Sync{true, false, 2, 2}));
    key(keys::space, false);
    EXPECT_EQ(last(), (RecordingHeader::Sync{false, true, 2, 0}));
    keyPress(keys::tab);
    EXPECT_EQ(last(), (RecordingHeader::Sync{false, true, 3, 0}));
    plugView->onFocus(false);
    EXPECT_EQ(last(), (RecordingHeader::Sync{false, true, -1, 0})) << "no ring without keyboard focus";
}

// The whole gesture is swallowed, not just the press. Otherwise the drag of 69 points upwards, at
// 180 points for the full range, would raise the amount by about 0.38.
TEST_F(KnobHeaderTest, APressWhileTheHelpMenuIsShownOnlyClosesIt) {
    header->menuShown = true;
    press(kKnobCentre);
    dragTo({133, 60});
    release({133, 60});
    EXPECT_FALSE(header->menuShown);
    EXPECT_EQ(client().amount(), 0.5);
    EXPECT_TRUE(edits().empty());
    click(kPowerCentre);
    EXPECT_TRUE(client().bypassed()) << "the next press acts again";
}

// The key is tried through the host before any focus is given, as a window key with the focus
// moved, and through the host while the entry field is open. That makes three reports; the two
// releases in between must not add to them.
TEST_F(KnobHeaderTest, F1OpensTheReportFromAnyFocus) {
    EXPECT_EQ(hostDown(0, 40), kResultTrue);
    plugView->onFocus(true);
    keyPress(keys::tab);
    EXPECT_TRUE(key(0xF704));
    EXPECT_FALSE(key(0xF704, false)) << "its release is not handled";
    EXPECT_EQ(hostUp(0, 40), kResultFalse);
    click(kValueText, 2);
    ASSERT_NE(knob->openEntryField(), nullptr);
    EXPECT_EQ(hostDown(0, 40), kResultTrue);
    EXPECT_EQ(header->reports, 3);
}

} // namespace
} // namespace zrv::monodial::editor
