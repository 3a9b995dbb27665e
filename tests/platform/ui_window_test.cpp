/*
 * Drives windows through a Headless host and checks where keys, presses, drags, releases and wheel
 * turns arrive, and how focus and key status change hands. The probe views append to one shared
 * log as they are called, so a whole sequence can be compared at once, and each probe also keeps
 * copies of its events. The fixture nests two probes in a third, which makes the way up from a
 * view to its superview show in the log. Further tests cover windows and popovers that outlive
 * their application, and observers removed during a notification.
 */
#include "platform/ui/headless/headless.h"
#include "platform/ui/main_loop.h"
#include "platform/ui/popover.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrv::platform {
namespace {

// Records what reaches it; handles keys in `handles`, passes the rest on.
class Probe : public View {
public:
    // The log is held by reference and shared between probes, so it must outlive them all.
    Probe(Rect frame, std::string name, std::vector<std::string>& log)
        : View(frame), name_(std::move(name)), log_(log) {}
    bool focusable = true;
    // The refusal flags change just the answer. The attempt is logged first, so a refused change
    // still shows in the log.
    bool refuseBecome = false;
    bool refuseResign = false;
    bool firstMouse = false;
    std::u16string handles;
    std::vector<Event> events;

    bool acceptsFirstResponder() const override { return focusable; }
    bool becomeFirstResponder() override {
        log_.push_back(name_ + " become");
        return !refuseBecome;
    }
    bool resignFirstResponder() override {
        log_.push_back(name_ + " resign");
        return !refuseResign;
    }
    bool acceptsFirstMouse(const Event&) const override { return firstMouse; }
    void mouseDown(const Event& e) override { record("down", e); }
    void mouseDragged(const Event& e) override { record("drag", e); }
    void mouseUp(const Event& e) override { record("up", e); }
    void scrollWheel(const Event& e) override {
        record("wheel", e);
        // For the wheel, any non-empty `handles` keeps the event here. Calling the base method is
        // what passes it to the next view up.
        if (handles.empty()) View::scrollWheel(e);
    }
    void keyDown(const Event& e) override {
        record("key", e);
        // With `handles` set to "x", an x stops here and a y goes on to the superview. The event
        // must carry at least one character, because front() needs one.
        if (handles.find(e.characters.front()) == std::u16string::npos) View::keyDown(e);
    }

private:
    void record(const char* what, const Event& e) {
        log_.push_back(name_ + " " + what);
        events.push_back(e);
    }
    std::string name_;
    std::vector<std::string>& log_;
};

class WindowTest : public ::testing::Test {
protected:
    Headless ui;
    // Declared before the probes that refer to it, so it is constructed first and destroyed after
    // them.
    std::vector<std::string> log;
    std::shared_ptr<Window> window = ui.makeHostWindow({200, 100});
    std::shared_ptr<Probe> outer = std::make_shared<Probe>(Rect{0, 0, 200, 100}, "outer", log);
    std::shared_ptr<Probe> inner = std::make_shared<Probe>(Rect{10, 10, 50, 50}, "inner", log);
    std::shared_ptr<Probe> other = std::make_shared<Probe>(Rect{100, 10, 50, 50}, "other", log);

    void SetUp() override {
        window->contentView()->addSubview(outer);
        outer->addSubview(inner);
        outer->addSubview(other);
    }
};

TEST_F(WindowTest, KeysGoToTheFirstResponderAndUnhandledOnesUpTheChain) {
    inner->handles = u"x";
    EXPECT_TRUE(window->makeFirstResponder(inner.get()));
    // Taking focus has already logged "inner become", which is not part of what the key press is
    // checked for.
    log.clear();
    EXPECT_TRUE(ui.keyDown(u'x'));
    EXPECT_EQ(log, (std::vector<std::string>{"inner key"}));
    log.clear();
    // The key climbs from inner to outer and then finds no taker. The sibling `other` is not
    // asked, as it is not on that path.
    EXPECT_FALSE(ui.keyDown(u'y')) << "nobody took it: the host may use it";
    EXPECT_EQ(log, (std::vector<std::string>{"inner key", "outer key"}));
    ASSERT_EQ(inner->events.size(), 2u);
    EXPECT_EQ(inner->events[1].characters, u"y");

    window->makeFirstResponder(nullptr);
    log.clear();
    EXPECT_FALSE(ui.keyDown(u'x')) << "the window itself has no use for keys";
    EXPECT_TRUE(log.empty());
}

TEST_F(WindowTest, FirstResponderChangesCanBeRefusedOnEitherSide) {
    ASSERT_TRUE(window->makeFirstResponder(inner.get()));
    inner->refuseResign = true;
    log.clear();
    // The current responder is asked first. Its refusal ends the attempt before `other` hears of
    // it, so the log has a single entry.
    EXPECT_FALSE(window->makeFirstResponder(other.get()));
    EXPECT_EQ(window->firstResponder(), inner.get());
    EXPECT_EQ(log, (std::vector<std::string>{"inner resign"}));

    inner->refuseResign = false;
    other->refuseBecome = true;
    // By the time `other` refuses, inner has already resigned, and focus is not handed back to it.
    EXPECT_FALSE(window->makeFirstResponder(other.get()));
    EXPECT_EQ(window->firstResponder(), nullptr) << "the window is left as first responder";

    other->refuseBecome = false;
    auto elsewhere = ui.makeHostWindow({10, 10}, {500, 0});
    EXPECT_FALSE(elsewhere->makeFirstResponder(other.get())) << "a view of another window";
    EXPECT_EQ(elsewhere->firstResponder(), nullptr);
    // A new host window takes key status, so the first window is made key again before the removal
    // is tested.
    window->makeKeyWindow();
    ASSERT_TRUE(window->makeFirstResponder(other.get()));
    log.clear();
    other->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr) << "a responder leaving the window resigns";
    EXPECT_EQ(log, (std::vector<std::string>{"other resign"}));
}

TEST_F(WindowTest, APressFocusesTheViewAndItsDragsAndReleaseFollowIt) {
    log.clear();
    // Points are given in the view's own coordinates: (5, 5) in inner, whose frame starts at (10,
    // 10), is (15, 15) in the window.
    EXPECT_TRUE(ui.mouseDown(*inner, {5, 5}, kModifierCommand, 2));
    EXPECT_EQ(window->firstResponder(), inner.get());
    EXPECT_TRUE(ui.mouseDragged(*inner, {500, 5})); // far outside, still the pressed view's
    EXPECT_TRUE(ui.mouseUp(*inner, {500, 5}));
    EXPECT_EQ(log, (std::vector<std::string>{"inner become", "inner down", "inner drag", "inner up"}));
    ASSERT_EQ(inner->events.size(), 3u);
    EXPECT_EQ(inner->events[0].clickCount, 2);
    EXPECT_TRUE(inner->events[0].command());
    EXPECT_EQ(inner->events[0].locationInWindow, (Point{15, 15}));
    // The drag was stored at window x 510, beyond the 200 wide window, and is neither clipped nor
    // moved to another view.
    EXPECT_EQ(inner->convertPointFromView(inner->events[1].locationInWindow, nullptr), (Point{500, 5}));

    // The point lies over inner, but the earlier release ended the tracking, and position alone
    // does not pick a receiver.
    EXPECT_FALSE(ui.mouseUpAt(*window, {15, 15})) << "a release without a press goes nowhere";
}

TEST_F(WindowTest, TimersKeepFiringWhileTheMouseIsHeld) {
    int ticks = 0;
    auto timer = ui.app().mainLoop().scheduleTimer(0.04, true, [&](Timer&) { ++ticks; });
    ui.mouseDown(*inner, {5, 5});
    ui.advance(0.2);
    ui.mouseDragged(*inner, {5, 9});
    ui.advance(0.2);
    // Two advances of 0.2 at an interval of 0.04 give 5 ticks each, 10 in all, with the button
    // down throughout.
    EXPECT_EQ(ticks, 10) << "tracking a press never blocks the loop";
    ui.mouseUp(*inner, {5, 9});
    // The callback refers to the local counter, so the repeating timer is stopped before that goes
    // away.
    timer->invalidate();
}

TEST_F(WindowTest, WheelGoesToTheViewUnderThePointerAndUpTheChain) {
    inner->handles = u"w";
    EXPECT_TRUE(ui.scroll(*inner, {1, 1}, 1.5, kModifierShift));
    ASSERT_EQ(inner->events.size(), 1u);
    EXPECT_EQ(inner->events[0].deltaY, 1.5);
    EXPECT_TRUE(inner->events[0].shift());
    log.clear();
    // Neither `other` nor outer has anything in `handles`, so both log the turn and pass it on.
    EXPECT_FALSE(ui.scroll(*other, {1, 1}, -1)) << "passed on by both views: unhandled";
    EXPECT_EQ(log, (std::vector<std::string>{"other wheel", "outer wheel"}));
}

TEST_F(WindowTest, ClickCountsFollowTheClockAndPosition) {
    struct Step {
        double wait;
        Point at;
        int expected;
    };
    // A pause of exactly 0.5 still continues the series and 0.51 starts a new one. Moving from (5,
    // 5) to (6, 6) is close enough to count on, while (30, 30) restarts at 1 even after just 0.1.
    const Step steps[] = {{0, {5, 5}, 1},    {0.2, {6, 6}, 2},   {0.5, {5, 5}, 3},
                          {0.51, {5, 5}, 1}, {0.1, {30, 30}, 1}, {0.1, {30, 30}, 2}};
    for (const auto& s : steps) {
        ui.advance(s.wait);
        ui.click(*inner, s.at);
    }
    // Six clicks store a press and a release each, so the press of step i is at index 2 * i.
    ASSERT_EQ(inner->events.size(), 12u);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(inner->events[2 * i].clickCount, steps[i].expected);
    }
}

TEST_F(WindowTest, KeyStatusMovesBetweenWindowsWithTheResignedKeyNotification) {
    auto second = ui.makeHostWindow({50, 50}, {300, 0});
    EXPECT_TRUE(second->isKeyWindow());
    EXPECT_FALSE(window->isKeyWindow());

    int resigned = 0;
    const auto id = second->observeResignKey([&] { ++resigned; });
    window->makeKeyWindow();
    EXPECT_EQ(resigned, 1);
    // Gaining key status does not notify. The count grows just when the second window loses it
    // again.
    second->makeKeyWindow();
    window->makeKeyWindow();
    EXPECT_EQ(resigned, 2);
    second->removeObserver(id);
    second->makeKeyWindow();
    window->makeKeyWindow();
    EXPECT_EQ(resigned, 2);

    // A press in the inactive window makes it key; it reaches only views that take the first click.
    auto probe = std::make_shared<Probe>(Rect{0, 0, 50, 50}, "second", log);
    second->contentView()->addSubview(probe);
    log.clear();
    EXPECT_FALSE(ui.mouseDown(*probe, {5, 5}));
    EXPECT_TRUE(second->isKeyWindow());
    // The activating press is used up: the view gets neither the press nor the focus change that
    // would go with it.
    EXPECT_TRUE(log.empty());
    ui.mouseUp(*probe, {5, 5});
    // The second window must be inactive again, or the next press would be an ordinary one and
    // would not test firstMouse.
    window->makeKeyWindow();
    probe->firstMouse = true;
    EXPECT_TRUE(ui.mouseDown(*probe, {5, 5}));
    EXPECT_EQ(log.back(), "second down");
}

TEST(WindowLifetime, WindowsAndPopoversThatOutliveTheirApplicationAreInert) {
    // Both are declared outside the block so that they are still held when the application inside
    // it is destroyed.
    std::shared_ptr<Window> window;
    std::unique_ptr<Popover> popover;
    {
        Headless ui;
        window = ui.makeHostWindow({100, 100});
        auto anchor = std::make_shared<View>(Rect{0, 0, 10, 10});
        window->contentView()->addSubview(anchor);
        popover = std::make_unique<Popover>(ui.app());
        popover->setContentSize({50, 50});
        popover->show(anchor->bounds(), *anchor, RectEdge::minY);
    }
    EXPECT_FALSE(window->hasApplication());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isKeyWindow());
    Event press;
    press.locationInWindow = {5, 5};
    EXPECT_FALSE(window->sendEvent(press));
    // Nothing is asserted for these calls. They must simply return although the application is
    // gone.
    window->makeKeyAndOrderFront();
    popover->close();
    popover.reset(); // the address sanitizer sees any use of the dead application
    window.reset();
}

TEST_F(WindowTest, ObserversMayRemoveThemselvesWhileNotified) {
    auto second = ui.makeHostWindow({50, 50}, {300, 0});
    int first = 0, later = 0;
    Window::ObserverId a = 0, b = 0;
    // The ids are captured by reference because each is assigned after its lambda has been made.
    // The first callback removes itself while it is running, and then the observer still waiting
    // behind it, so the window must check that an observer is still registered before calling it.
    a = second->observeResignKey([&] {
        ++first;
        second->removeObserver(a);
        second->removeObserver(b);
    });
    b = second->observeResignKey([&] { ++later; });
    window->makeKeyWindow();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(later, 0) << "removed before its turn";
}

} // namespace
} // namespace zrv::platform
