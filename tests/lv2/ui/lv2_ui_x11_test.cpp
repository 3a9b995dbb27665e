// The LV2 UI in a host of the test's own: the UI binary loaded with dlopen from the built bundle, a real
// top-level X window as ui:parent, the features a host passes (resize, touch, idle), every write and touch
// recorded, idle called as a host's loop calls it, and input from XTest as a person would give it.
// Runs under Xvfb (scripts/with-xvfb).
// gtest first: the X headers define macros (None, Bool, Status) that clash with its names.
#include <gtest/gtest.h>

#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kAmountPort = 0;
constexpr std::uint32_t kEnabledPort = 1;

// Places on the editor at its 157 x 159 size, in window pixels (y down): the header strip is the top 26
// rows, the knob face the 133 below it.
constexpr int kKnobX = 78, kKnobY = 26 + 76;
constexpr int kValueX = 78, kValueY = 26 + 113;
constexpr int kPowerX = 130, kPowerY = 26 + 105;
constexpr int kUndoX = 114, kUndoY = 13;

int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

std::string formatCall(const char* what, std::uint32_t port, float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %u %g", what, port, static_cast<double>(value));
    return text;
}

class Lv2Ui : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Kept mapped to the end, as the font libraries it brings along are: the leak checker then still
        // knows whose caches it sees at exit.
        library = dlopen(ZRV_TEST_LV2_UI_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(entry(1), nullptr);
    }
    static void TearDownTestSuite() {
        if (library != nullptr) dlclose(library);
        library = nullptr;
        descriptor = nullptr;
    }

    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display: run under scripts/with-xvfb";
        const int screen = DefaultScreen(display);
        parent = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 400, 300, 0,
                                     BlackPixel(display, screen), BlackPixel(display, screen));
        XMapWindow(display, parent);
        XSync(display, False);
        ASSERT_TRUE(waitFor([&] { return isViewable(parent); }));
    }
    void TearDown() override {
        close();
        if (display == nullptr) return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }

    // The host's side of instantiate: parent, resize, touch and idle, as suil-based hosts pass them.
    LV2UI_Handle instantiate(bool withParent = true, bool withIdle = true) {
        features.clear();
        if (withParent) features.push_back({LV2_UI__parent, reinterpret_cast<void*>(parent)});
        features.push_back({LV2_UI__resize, &resize});
        features.push_back({LV2_UI__touch, &touch});
        if (withIdle) features.push_back({LV2_UI__idleInterface, nullptr});
        featureList.clear();
        for (const LV2_Feature& f : features)
            featureList.push_back(&f);
        featureList.push_back(nullptr);
        widget = nullptr;
        return descriptor->instantiate(descriptor, ZRV_TEST_LV2_URI "#stereo", ZRV_TEST_LV2_BUNDLE,
                                       &Lv2Ui::write, this, &widget, featureList.data());
    }

    // Opens the UI as a host does: instantiate, the current port values, then idle until it shows.
    void open(float amount = 0, float enabled = 1) {
        ui = instantiate();
        ASSERT_NE(ui, nullptr);
        auto* idleInterface =
            static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idleInterface, nullptr);
        idleCall = idleInterface->idle;
        portEvent(kAmountPort, amount);
        portEvent(kEnabledPort, enabled);
        editor = reinterpret_cast<std::uintptr_t>(widget);
        ASSERT_TRUE(waitFor([&] { return children().size() == 1 && isViewable(editor); }))
            << "the editor's window never appeared";
        EXPECT_EQ(children()[0], editor);
        calls.clear();
    }
    void close() {
        if (ui == nullptr) return;
        descriptor->cleanup(ui);
        ui = nullptr;
    }

    void portEvent(std::uint32_t port, float value) {
        descriptor->port_event(ui, port, sizeof value, 0, &value);
    }

    // Runs the host's loop (idle about every 5 ms) until `done` or a generous limit.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            idle();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    void idle() {
        if (ui != nullptr && idleCall != nullptr) idleCall(ui);
        XSync(display, False);
    }
    // Enough host iterations for the editor to have read what the server delivered so far.
    void settle() {
        XSync(display, False);
        for (int i = 0; i < 8; ++i) {
            idle();
            std::this_thread::sleep_for(5ms);
        }
    }
    bool recorded(const std::string& call) {
        return waitFor([&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
    }

    bool isViewable(::Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display, w, &a) != 0 && a.map_state == IsViewable;
    }
    std::vector<::Window> children() {
        ::Window root = 0, up = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<::Window> out;
        if (XQueryTree(display, parent, &root, &up, &list, &count) != 0) out.assign(list, list + count);
        if (list != nullptr) XFree(list);
        return out;
    }

    void moveTo(int x, int y) {
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, editor, DefaultRootWindow(display), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, CurrentTime);
        settle();
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(display, b, down ? True : False, CurrentTime);
        settle();
    }
    void click(int x, int y, int times = 1) {
        moveTo(x, y);
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
        }
        settle();
    }
    void key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        settle();
    }
    bool focusReaches(::Window w) {
        return waitFor([&] {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            return focus == w;
        });
    }

    // The calls of one recorded gesture: touch on, the writes, touch off.
    std::vector<std::string> writesOf(std::uint32_t port) const {
        std::vector<std::string> out;
        const std::string prefix = "write " + std::to_string(port) + " ";
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                      std::uint32_t protocol, const void* buffer) {
        auto* self = static_cast<Lv2Ui*>(controller);
        float value = 0;
        if (protocol == 0 && size == sizeof value) std::memcpy(&value, buffer, sizeof value);
        self->calls.push_back(protocol == 0 && size == sizeof value ? formatCall("write", port, value)
                                                                    : "write ?");
        if (self->onWrite) self->onWrite(port, value);
    }
    static int resized(LV2UI_Feature_Handle handle, int width, int height) {
        static_cast<Lv2Ui*>(handle)->sizes.emplace_back(width, height);
        return 0;
    }
    static void touched(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
        static_cast<Lv2Ui*>(handle)->calls.push_back(std::string(grabbed ? "grab " : "release ") +
                                                     std::to_string(port));
    }

    static inline void* library = nullptr;
    static inline const LV2UI_Descriptor* descriptor = nullptr;

    Display* display = nullptr;
    ::Window parent = 0;
    ::Window editor = 0;
    LV2UI_Resize resize{this, &Lv2Ui::resized};
    LV2UI_Touch touch{this, &Lv2Ui::touched};
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = nullptr;
    int (*idleCall)(LV2UI_Handle) = nullptr;

    std::vector<std::string> calls;
    std::vector<std::pair<int, int>> sizes;
    std::function<void(std::uint32_t, float)> onWrite;
};

TEST_F(Lv2Ui, EmbedsItsWindowInTheParentAtItsSize) {
    ASSERT_NE(descriptor->URI, nullptr);
    EXPECT_STREQ(descriptor->URI, ZRV_TEST_LV2_URI "#ui");
    EXPECT_EQ(instantiate(false), nullptr) << "no ui:parent, no UI";
    EXPECT_EQ(instantiate(true, false), nullptr) << "a host that never calls idle gets no UI";
    EXPECT_TRUE(children().empty());

    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{157, 159}}));
    XWindowAttributes a{};
    XGetWindowAttributes(display, editor, &a);
    EXPECT_EQ(a.width, 157);
    EXPECT_EQ(a.height, 159);
    EXPECT_EQ(descriptor->extension_data("http://example.invalid/other"), nullptr);
    close();
    XSync(display, False);
    EXPECT_TRUE(children().empty());
}

TEST_F(Lv2Ui, DragSendsTheAmountInsideOneTouchGesture) {
    ASSERT_NO_FATAL_FAILURE(open());
    moveTo(kKnobX, kKnobY);
    button(1, true);
    for (int y = kKnobY - 4; y >= kKnobY - 40; y -= 4)
        moveTo(kKnobX, y);
    button(1, false);
    ASSERT_TRUE(recorded("release 0"));
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "grab 0");
    EXPECT_EQ(calls.back(), "release 0");
    const auto writes = writesOf(kAmountPort);
    EXPECT_EQ(writes.size(), calls.size() - 2) << "nothing but Amount writes inside the gesture";
    float last = 0;
    for (const auto& w : writes) {
        const float v = std::stof(w.substr(8));
        EXPECT_GT(v, last) << "an upward drag only raises the Amount";
        last = v;
    }
    EXPECT_LE(last, 100.0f);
}

TEST_F(Lv2Ui, ADragReleasedOutsideTheWindowStillEndsItsGesture) {
    ASSERT_NO_FATAL_FAILURE(open());
    moveTo(kKnobX, kKnobY);
    button(1, true);
    for (int y = kKnobY - 10; y >= 10; y -= 15)
        moveTo(kKnobX, y);
    moveTo(157 + 60, 10); // into the host's window, right of the editor
    button(1, false);
    ASSERT_TRUE(recorded("release 0"));
    EXPECT_EQ(calls.front(), "grab 0");
    EXPECT_EQ(calls.back(), "release 0");
}

TEST_F(Lv2Ui, WheelTypedValueAndPowerReachThePorts) {
    ASSERT_NO_FATAL_FAILURE(open());
    // One wheel step up: 0.01 of the range, 2 in the port's units.
    moveTo(kKnobX, kKnobY);
    button(4, true);
    button(4, false);
    ASSERT_TRUE(recorded("release 0"));
    EXPECT_EQ(calls, (std::vector<std::string>{"grab 0", "write 0 2", "release 0"}));

    // A typed value: double-click the value, type, Return.
    calls.clear();
    click(kValueX, kValueY, 2);
    ASSERT_TRUE(focusReaches(editor)) << "the entry field never opened";
    key(XK_2);
    key(XK_5);
    key(XK_Return);
    ASSERT_TRUE(recorded("release 0"));
    EXPECT_EQ(calls, (std::vector<std::string>{"grab 0", "write 0 25", "release 0"}));

    // Power off, then on again: the enabled port, 1 while processing.
    calls.clear();
    click(kPowerX, kPowerY);
    ASSERT_TRUE(recorded("release 1"));
    click(kPowerX, kPowerY);
    ASSERT_TRUE(waitFor([&] { return calls.size() == 6; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"grab 1", "write 1 0", "release 1", "grab 1", "write 1 1",
                                               "release 1"}));
}

TEST_F(Lv2Ui, HostValuesMoveTheKnobAndVoidStaleUndo) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The host's value is where the next wheel step starts.
    portEvent(kAmountPort, 50);
    settle();
    moveTo(kKnobX, kKnobY);
    button(4, true);
    button(4, false);
    ASSERT_TRUE(recorded("write 0 52"));

    // The host sending the UI's own value back is no change: undo still applies.
    portEvent(kAmountPort, 52);
    calls.clear();
    click(kUndoX, kUndoY);
    ASSERT_TRUE(recorded("write 0 50")) << "undo restores the value before the step";
    ASSERT_TRUE(recorded("release 0"));

    // Another step, then a change from the host: the record no longer applies and undo writes nothing.
    calls.clear();
    moveTo(kKnobX, kKnobY);
    button(4, true);
    button(4, false);
    ASSERT_TRUE(recorded("write 0 52"));
    portEvent(kAmountPort, -30);
    calls.clear();
    click(kUndoX, kUndoY);
    settle();
    EXPECT_TRUE(writesOf(kAmountPort).empty());

    // Power follows the host too: the host bypassed the plug-in, so the button turns it back on.
    portEvent(kEnabledPort, 0);
    settle();
    calls.clear();
    click(kPowerX, kPowerY);
    ASSERT_TRUE(recorded("write 1 1"));
}

TEST_F(Lv2Ui, SurvivesCleanupFromInsideItsOwnWrite) {
    ASSERT_NO_FATAL_FAILURE(open());
    // A host may close the UI in answer to an edit; the gesture then ends without reaching the host.
    onWrite = [&](std::uint32_t, float) { close(); };
    moveTo(kKnobX, kKnobY);
    button(4, true);
    button(4, false);
    ASSERT_TRUE(waitFor([&] { return ui == nullptr; }));
    XSync(display, False);
    EXPECT_TRUE(waitFor([&] { return children().empty(); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"grab 0", "write 0 2", "release 0"}));
}

TEST_F(Lv2Ui, OpensAndClosesTwoHundredTimes) {
    ASSERT_NO_FATAL_FAILURE(open());
    close();
    const int descriptorsBefore = openDescriptors();
    for (int cycle = 0; cycle < 200; ++cycle) {
        ASSERT_NO_FATAL_FAILURE(open()) << "cycle " << cycle;
        close();
    }
    XSync(display, False);
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "every X connection closed";
}

} // namespace
