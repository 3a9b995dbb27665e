// The editor inside a real X11 host window: the built bundle loaded with dlopen, a top-level window of the
// test's own, an IPlugFrame offering a run loop the test drives, and input from XTest as a person would
// give it. Runs under Xvfb (scripts/with-xvfb).
// gtest first: the X headers define macros (None, Bool, Status) that clash with its names.
#include <gtest/gtest.h>

#include "tests/plugin/vst3_test_objects.h"
#include "tests/plugin/x11_test_host.h"

#include "editor/headless_host.h"
#include "editor/native_knob_view.h"
#include "platform/bundle.h"
#include "platform/graphics/image.h"
#include "platform/ui/run_loop.h"
#include "platform/ui/x11/x11_backend.h"
#include "platform/ui/x11/x11_system.h"
#include "plugin/effect.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace zrv::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace std::chrono_literals;

constexpr unsigned char kClassId[16] = {0x16, 0x93, 0x11, 0xCC, 0x0E, 0x61, 0x52, 0x5A,
                                        0xB0, 0xB0, 0xC9, 0x82, 0x87, 0x04, 0x6D, 0xBB};
constexpr ParamID kAmount = 1;
constexpr ParamID kBypass = 0;

// Places on the editor at its default 157 x 159 size, in window pixels (y down): the header strip is the
// top 26 rows, the knob face the 133 below it.
constexpr int kKnobX = 78, kKnobY = 26 + 76;
constexpr int kValueX = 78, kValueY = 26 + 113;

int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

// A stand-in for the desktop's opener, first on PATH while it exists. By default a shell script that
// records its process id in the file "pid" (in `dir`, its working directory) and exits with `status`.
class FakeOpener {
public:
    explicit FakeOpener(int status)
        : FakeOpener([&](const std::string& dir) {
              return "#!/bin/sh\ncd '" + dir + "' || exit 9\necho $$ > pid.tmp && mv pid.tmp pid\nexit " +
                     std::to_string(status) + "\n";
          }) {}
    // `program(dir)` gives the whole text of the opener.
    explicit FakeOpener(const std::function<std::string(const std::string&)>& program) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zrv-opener-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        dir = pattern;
        const std::string script = dir + "/xdg-open";
        std::ofstream(script) << program(dir);
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "";
        setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    }
    ~FakeOpener() {
        setenv("PATH", oldPath.c_str(), 1);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    std::string read(const char* name) const {
        std::ifstream in(dir + "/" + name);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Whether the opener ran, finished and was reaped by the editor (a zombie still has its /proc entry).
    bool reaped() const {
        const std::string pid = read("pid");
        return !pid.empty() && access(("/proc/" + pid.substr(0, pid.find('\n'))).c_str(), F_OK) != 0;
    }

    std::string dir;

private:
    std::string oldPath;
};

// The clock of the editor's run loop, set by the test.
class ManualRunLoop : public platform::RunLoop {
public:
    double now() const override { return time; }
    bool watchFd(int, std::function<void()>) override { return true; }
    void unwatchFd(int) override {}
    double time = 100;
};

// Opens `address` and collects until the answer came or a generous limit passed: 1 opened, 0 not, -1 none.
int answerOf(platform::x11::X11Workspace& workspace, const std::string& address) {
    int answer = -1;
    workspace.openUrl(address, [&answer](bool opened) { answer = opened ? 1 : 0; });
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (answer < 0 && std::chrono::steady_clock::now() < end) {
        workspace.collect();
        std::this_thread::sleep_for(5ms);
    }
    return answer;
}

TEST(X11Opener, TheOpenersExitStatusIsTheAnswer) {
    ManualRunLoop loop;
    platform::x11::X11Workspace workspace(loop);
    for (const auto& [status, answer] : {std::pair{0, 1}, std::pair{3, 0}, std::pair{4, 0}}) {
        SCOPED_TRACE(status);
        FakeOpener opener(status);
        EXPECT_EQ(answerOf(workspace, "https://zrv.example/#/plugins/tessel"), answer);
        EXPECT_FALSE(opener.read("pid").empty()) << "the fake opener ran";
    }
    EXPECT_EQ(answerOf(workspace, "not an address"), 0);
    const char* path = std::getenv("PATH");
    const std::string saved = path != nullptr ? path : "";
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(answerOf(workspace, "https://zrv.example/"), 0) << "no opener at all";
    setenv("PATH", saved.c_str(), 1);

    // An opener that keeps running (a browser it runs in the foreground) has opened the address.
    FakeOpener waiting([](const std::string& dir) {
        return "#!/bin/sh\ncd '" + dir + "' || exit 9\necho $$ > pid.tmp && mv pid.tmp pid\nexec sleep 600\n";
    });
    int answer = -1;
    workspace.openUrl("https://zrv.example/", [&answer](bool opened) { answer = opened ? 1 : 0; });
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (waiting.read("pid").empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    workspace.collect();
    EXPECT_EQ(answer, -1) << "still running, within its patience";
    loop.time += platform::x11::X11Workspace::kPatience;
    workspace.collect();
    EXPECT_EQ(answer, 1);
    const pid_t child = std::stoi(waiting.read("pid"));
    kill(child, SIGTERM);
    // The forgotten opener is reaped all the same.
    while (!waiting.reaped() && std::chrono::steady_clock::now() < end + 20s) {
        workspace.collect();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(waiting.reaped());
}

// The opener and the browser it starts get nothing of the host: no descriptor but 0, 1 and 2 (the host's
// audio devices, sockets and project files stay with it), no blocked or ignored signal of its UI thread,
// and a session of their own.
TEST(X11Opener, StartsTheOpenerWithOnlyTheStandardDescriptorsDefaultSignalsAndItsOwnSession) {
    // Perl (part of every Debian system) keeps the signal mask it was started with; a shell would clear it.
    FakeOpener opener([](const std::string& dir) {
        return "#!/usr/bin/perl\n"
               "chdir '" +
               dir +
               "' or exit 9;\n"
               "open(my $in, '<', '/proc/self/status') or exit 9;\n"
               "open(my $out, '>', 'signals') or exit 9;\n"
               "print $out grep { /^Sig(Blk|Ign):/ } <$in>;\n"
               "close $out;\n"
               "open($in, '<', '/proc/self/stat') or exit 9;\n"
               "my @stat = split ' ', <$in>;\n"
               "open($out, '>', 'session') or exit 9;\n"
               "print $out \"$stat[0] $stat[5]\\n\";\n"
               "close $out;\n"
               "exit(system('ls /proc/self/fd > fds') == 0 ? 0 : 9);\n";
    });
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeFds), 0); // no close-on-exec, as hosts leave theirs
    const int file = open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    const auto previous = signal(SIGUSR2, SIG_IGN);

    ManualRunLoop loop;
    platform::x11::X11Workspace workspace(loop);
    int answer = -1;
    workspace.openUrl("https://zrv.example/", [&answer](bool opened) { answer = opened ? 1 : 0; });

    signal(SIGUSR2, previous);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (answer < 0 && std::chrono::steady_clock::now() < end) {
        workspace.collect();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(answer, 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    close(file);

    // `ls` (run through a shell, which inherits what perl inherited) lists 0, 1, 2 and the directory it
    // reads as 3.
    std::istringstream fds(opener.read("fds"));
    const std::set<std::string> listed{std::istream_iterator<std::string>(fds),
                                       std::istream_iterator<std::string>()};
    EXPECT_EQ(listed, (std::set<std::string>{"0", "1", "2", "3"})) << opener.read("fds");
    std::istringstream signals(opener.read("signals"));
    std::string blockedWord, blockedMask, ignoredWord, ignoredMask;
    signals >> blockedWord >> blockedMask >> ignoredWord >> ignoredMask;
    EXPECT_EQ(blockedWord + blockedMask, "SigBlk:0000000000000000");
    ASSERT_EQ(ignoredWord, "SigIgn:");
    // Perl ignores SIGFPE itself: only the signal the host ignored is looked at.
    EXPECT_EQ(std::stoull(ignoredMask, nullptr, 16) & (1ull << (SIGUSR2 - 1)), 0u) << ignoredMask;
    std::istringstream session(opener.read("session"));
    pid_t pid = 0, sid = -1;
    session >> pid >> sid;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(sid, pid) << "the opener leads a session of its own";
}

// A host that closes the editor from inside the edit protocol, as some do when a parameter changes; with
// `releases` it also drops its reference to the view there.
class ClosingHandler : public RecordingHandler {
public:
    IPlugView* closes = nullptr;
    bool releases = false;
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override {
        const tresult result = RecordingHandler::performEdit(id, value);
        if (IPlugView* const closing = std::exchange(closes, nullptr)) {
            closing->removed();
            if (releases) closing->release();
        }
        return result;
    }
};

class X11Editor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        handle = dlopen(ZRV_TEST_BUNDLE_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        ASSERT_TRUE(entry != nullptr && entry(handle));
        auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
        ASSERT_NE(getFactory, nullptr);
        factory = getFactory();
    }
    static void TearDownTestSuite() {
        if (factory != nullptr) factory->release();
        if (handle != nullptr) {
            auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
            if (exit != nullptr) exit();
            dlclose(handle);
        }
        factory = nullptr;
        handle = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(host.display, nullptr) << "no X display: run under scripts/with-xvfb";
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(kClassId), IComponent::iid, &obj), kResultOk);
        component = static_cast<IComponent*>(obj);
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
        ASSERT_EQ(component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultTrue);
        // The host window must be on screen before anything is embedded into it.
        loop.runUntil([&] { return isViewable(host.window); });
    }
    void TearDown() override {
        if (view != nullptr) {
            view->removed();
            view->release();
        }
        if (controller != nullptr) controller->release();
        if (component != nullptr) {
            component->terminate();
            component->release();
        }
    }

    bool isViewable(::Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(host.display, w, &a) != 0 && a.map_state == IsViewable;
    }

    IPlugView* openEditor(IPlugFrame* withFrame) {
        IPlugView* v = controller->createView("editor");
        if (v == nullptr) return nullptr;
        v->setFrame(withFrame);
        return v;
    }

    // Attaches the editor and waits until the server shows its window inside the host's.
    void attach() {
        view = openEditor(&frame);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(host.window), kPlatformTypeX11EmbedWindowID), kResultOk);
        ASSERT_TRUE(loop.runUntil([&] {
            const auto children = host.children();
            return children.size() == 1 && isViewable(children[0]);
        })) << "the editor's window never appeared";
        editor = host.children()[0];
        loop.run(100ms);
    }

    // Input as the server delivers it to whichever window is under the pointer.
    void moveTo(int x, int y) { moveIn(editor, x, y); }
    void moveIn(::Window w, int x, int y) {
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(host.display, w, DefaultRootWindow(host.display), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(host.display, DefaultScreen(host.display), rx, ry, CurrentTime);
        settle();
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(host.display, b, down ? True : False, CurrentTime);
        settle();
    }
    void click(int x, int y, int times = 1) {
        moveTo(x, y);
        for (int i = 0; i < times; ++i) {
            button(1, true);
            button(1, false);
        }
    }
    void clickIn(::Window w, int x, int y) {
        moveIn(w, x, y);
        button(1, true);
        button(1, false);
    }
    // A point given bottom-up, as the editor lays out its popover and panel, in the window's pixels.
    void clickUp(::Window w, int x, int yUp) { clickIn(w, x, size(w).second - yUp); }
    std::pair<int, int> size(::Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(host.display, w, &a);
        return {a.width, a.height};
    }

    // Top-level windows the editor shows besides the embedded one.
    ::Window findTopLevel(bool overrideRedirect, const char* name = nullptr) {
        ::Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        ::Window found = 0;
        XQueryTree(host.display, DefaultRootWindow(host.display), &root, &parent, &list, &count);
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(host.display, list[i], &a) == 0 || a.map_state != IsViewable) continue;
            if ((a.override_redirect != 0) != overrideRedirect || list[i] == host.window) continue;
            char* title = nullptr;
            const bool named = XFetchName(host.display, list[i], &title) != 0 && title != nullptr;
            if (name == nullptr || (named && std::string(title) == name)) found = list[i];
            if (title != nullptr) XFree(title);
        }
        if (list != nullptr) XFree(list);
        return found;
    }

    // The CLIPBOARD as another program reads it.
    std::string readClipboard() {
        const Atom clipboard = XInternAtom(host.display, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(host.display, "UTF8_STRING", False);
        const Atom into = XInternAtom(host.display, "TEST_PASTE", False);
        XConvertSelection(host.display, clipboard, utf8, into, host.window, CurrentTime);
        XFlush(host.display);
        XEvent event{};
        const bool answered = loop.runUntil([&] {
            return XCheckTypedWindowEvent(host.display, host.window, SelectionNotify, &event) != 0;
        });
        if (!answered || event.xselection.property == None) return {};
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(host.display, host.window, into, 0, 1 << 16, True, AnyPropertyType, &type, &format,
                               &items, &after, &data) == Success && data != nullptr)
            text.assign(reinterpret_cast<const char*>(data), items);
        if (data != nullptr) XFree(data);
        return text;
    }

    // Keys from XTest go to the window with the input focus: wait until the editor has given it.
    bool focusReaches(::Window w) {
        return loop.runUntil([&] {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(host.display, &focus, &revert);
            return focus == w;
        });
    }

    void key(KeySym sym, bool shift = false) {
        const KeyCode shiftCode = XKeysymToKeycode(host.display, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(host.display, shiftCode, True, CurrentTime);
        const KeyCode code = XKeysymToKeycode(host.display, sym);
        XTestFakeKeyEvent(host.display, code, True, CurrentTime);
        XTestFakeKeyEvent(host.display, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(host.display, shiftCode, False, CurrentTime);
        settle();
    }
    // A host forwards the keys its own window gets to the view, as the VST3 Linux hosts do.
    void hostKey(char16 character, int16 virtualKey = 0, int16 modifiers = 0) {
        view->onKeyDown(character, virtualKey, modifiers);
        view->onKeyUp(character, virtualKey, modifiers);
        loop.run(50ms);
    }
    void settle() {
        XSync(host.display, False);
        loop.run(40ms);
    }

    double amount() { return controller->getParamNormalized(kAmount); }
    long countOf(const std::string& call) { return std::count(handler.calls.begin(), handler.calls.end(), call); }

    // The editor's pixels as the server shows them.
    std::vector<std::uint32_t> pixels(int& width, int& height) {
        XWindowAttributes a;
        XGetWindowAttributes(host.display, editor, &a);
        width = a.width;
        height = a.height;
        std::vector<std::uint32_t> out;
        XImage* image = XGetImage(host.display, editor, 0, 0, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }

    static inline void* handle = nullptr;
    static inline IPluginFactory* factory = nullptr;

    HostWindow host{400, 300};
    TestRunLoop loop;
    TestPlugFrame frame{&loop};
    ClosingHandler handler;
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    IPlugView* view = nullptr;
    ::Window editor = 0;
};

TEST_F(X11Editor, RefusesHostsWithoutARunLoopAndWindowsThatDoNotExist) {
    TestPlugFrame bare{nullptr};
    view = openEditor(&bare);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(host.window), kPlatformTypeX11EmbedWindowID), kResultFalse);
    view->setFrame(nullptr);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(host.window), kPlatformTypeX11EmbedWindowID), kResultFalse);
    view->setFrame(&frame);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{0x7FFFFF0}), kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(host.window), "HWND"), kResultFalse);
    EXPECT_TRUE(host.children().empty());
    EXPECT_EQ(loop.handlerCount(), 0u);
    EXPECT_EQ(loop.timerCount(), 0u);
    // Refusals leave the view able to attach.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(host.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(X11Editor, ShowsTheFaceAtItsSizeAndLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(attach());
    int width = 0, height = 0;
    const auto shown = pixels(width, height);
    EXPECT_EQ(width, 157);
    EXPECT_EQ(height, 159);
    // A drawn face, not a blank window: many distinct colours.
    std::vector<std::uint32_t> colours = shown;
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    EXPECT_GT(colours.size(), 200u);
    EXPECT_EQ(loop.handlerCount(), 1u) << "the X connection is watched";
    EXPECT_EQ(loop.timerCount(), 1u) << "one host timer runs everything";

    // ZRV_X11_SCREENSHOT=FILE.png keeps a picture of the host window with the editor in it.
    if (const char* path = std::getenv("ZRV_X11_SCREENSHOT")) {
        int hw = 0, hh = 0;
        const ::Window shown_editor = editor;
        editor = host.window;
        auto all = pixels(hw, hh);
        editor = shown_editor;
        for (auto& p : all) p |= 0xFF000000u;
        EXPECT_TRUE(platform::writePng(path, reinterpret_cast<const std::uint8_t*>(all.data()), hw, hh, hw * 4));
    }

    EXPECT_EQ(view->removed(), kResultOk);
    loop.run(50ms);
    EXPECT_TRUE(host.children().empty());
    EXPECT_EQ(loop.handlerCount(), 0u);
    EXPECT_EQ(loop.timerCount(), 0u);
}

// The window shows exactly what the headless backend renders for the same editor state, over the
// background: the same drawing code, the same pixels. Answers how many editor pixels differ.
int differencesFromHeadless(const std::vector<std::uint32_t>& shown, int shownWidth, double amountValue,
                            bool bypassed, int firstRow = 0, int left = 0) {
    auto* effect = new monodial::Effect();
    EXPECT_EQ(effect->initialize(nullptr), kResultOk);
    effect->setParamNormalized(kAmount, amountValue);
    effect->setParamNormalized(kBypass, bypassed ? 1.0 : 0.0);
    int different = -1;
    {
        monodial::editor::HeadlessHost headless({157, 159});
        IPlugView* reference = effect->createView("editor");
        static_cast<monodial::editor::NativeKnobView*>(reference)->setArtworkBundle(
            platform::Bundle(ZRV_TEST_BUNDLE_DIR));
        if (reference->attached(headless.handle(), kPlatformTypeX11EmbedWindowID) == kResultOk) {
            const auto rendered = headless.backend().render(headless.window());
            different = 0;
            for (int y = firstRow; y < rendered.height; ++y)
                for (int x = 0; x < rendered.width; ++x) {
                    const platform::Color c = rendered.at(x, y);
                    const std::uint32_t expected =
                        (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
                    if (c.alpha != 255 || shown[static_cast<std::size_t>(y * shownWidth + left + x)] != expected)
                        ++different;
                }
            reference->removed();
        }
        reference->release();
    }
    effect->terminate();
    effect->release();
    return different;
}

TEST_F(X11Editor, ShowsTheSamePixelsAsTheHeadlessRender) {
    ASSERT_NO_FATAL_FAILURE(attach());
    int width = 0, height = 0;
    const auto shown = pixels(width, height);
    ASSERT_EQ(width, 157);
    ASSERT_EQ(height, 159);
    EXPECT_EQ(differencesFromHeadless(shown, width, 0.5, false), 0);
}

// A host that forces a larger window (as Ardour stretches plug-in windows to its toolbar's width) gets
// the editor at its own size, centred, with background around it; presses still land on the knob.
TEST_F(X11Editor, AWindowTheHostMakesLargerShowsTheEditorAtItsSize) {
    ASSERT_NO_FATAL_FAILURE(attach());
    XResizeWindow(host.display, editor, 391, 159);
    XSync(host.display, False);
    loop.run(100ms);
    int width = 0, height = 0;
    const auto shown = pixels(width, height);
    ASSERT_EQ(width, 391);
    constexpr int left = (391 - 157) / 2;
    EXPECT_EQ(differencesFromHeadless(shown, width, 0.5, false, 0, left), 0);
    const std::uint32_t background = shown[static_cast<std::size_t>(80 * width + 2)];
    for (int x = 0; x < width; x += 7) {
        if (x < left || x >= left + 157) {
            EXPECT_EQ(shown[static_cast<std::size_t>(40 * width + x)], background) << x;
        }
    }

    const double start = amount();
    moveTo(left + kKnobX, kKnobY);
    button(4, true);
    button(4, false);
    EXPECT_TRUE(loop.runUntil([&] { return amount() > start; })) << "the wheel did nothing";
}

TEST_F(X11Editor, DragAndWheelReachTheHostAsEdits) {
    ASSERT_NO_FATAL_FAILURE(attach());
    const double start = amount();
    moveTo(kKnobX, kKnobY);
    button(1, true);
    for (int dy = 2; dy <= 30; dy += 4) moveTo(kKnobX, kKnobY - dy);
    button(1, false);
    EXPECT_TRUE(loop.runUntil([&] { return countOf("end 1") == 1; })) << "the drag never ended";
    EXPECT_TRUE(loop.runUntil([&] { return amount() > start; })) << "the wheel did nothing";
    EXPECT_EQ(countOf("begin 1"), 1);

    const double dragged = amount();
    moveTo(kKnobX, kKnobY);
    button(4, true); // one notch up
    button(4, false);
    EXPECT_TRUE(loop.runUntil([&] { return amount() > dragged; })) << "the wheel did nothing";

    // The face shows the new value as the headless render of the same state does (below the header,
    // whose undo button now differs from a fresh editor's).
    loop.run(100ms);
    int width = 0, height = 0;
    const auto shown = pixels(width, height);
    EXPECT_EQ(differencesFromHeadless(shown, width, amount(), false, 26), 0);
}

TEST_F(X11Editor, TypedValueAndPowerFromTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(attach());
    click(kValueX, kValueY, 2);
    ASSERT_TRUE(focusReaches(editor)) << "the entry field never took the keyboard";
    // The open entry field holds the keyboard; typed keys go to it directly.
    key(XK_2);
    key(XK_5);
    key(XK_Return);
    EXPECT_TRUE(loop.runUntil([&] { return amount() == (25.0 + 100.0) / 200.0; })) << amount();

    // Tab moves the editor's focus to the power button; the host forwards the keys of its window.
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kBypass), 0.0);
    hostKey(u'\t');
    hostKey(u' ');
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kBypass), 1.0);
}

TEST_F(X11Editor, HelpPopoverReportPanelAndClipboard) {
    ASSERT_NO_FATAL_FAILURE(attach());
    clickIn(editor, 146, 13); // the help button at the right end of the header
    ::Window popover = 0;
    ASSERT_TRUE(loop.runUntil([&] { return (popover = findTopLevel(true)) != 0; })) << "no help popover";
    EXPECT_EQ(size(popover), std::make_pair(222, 188));

    // A press outside every window of the editor closes it, and so does Escape.
    clickIn(host.window, 300, 250);
    EXPECT_TRUE(loop.runUntil([&] { return findTopLevel(true) == 0; })) << "the popover stayed open";
    clickIn(editor, 146, 13);
    ASSERT_TRUE(loop.runUntil([&] { return (popover = findTopLevel(true)) != 0; }));
    ASSERT_TRUE(focusReaches(popover));
    key(XK_Escape);
    EXPECT_TRUE(loop.runUntil([&] { return findTopLevel(true) == 0; })) << "Escape left the popover open";

    clickIn(editor, 146, 13);
    ASSERT_TRUE(loop.runUntil([&] { return (popover = findTopLevel(true)) != 0; }));
    clickUp(popover, 161, 27); // "Report an issue…"
    ::Window panel = 0;
    ASSERT_TRUE(loop.runUntil([&] { return (panel = findTopLevel(false, "Report an issue")) != 0; }))
        << "no report panel";
    EXPECT_TRUE(loop.runUntil([&] { return findTopLevel(true) == 0; }));
    EXPECT_EQ(size(panel), std::make_pair(424, 252));
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(host.display, panel, &hints, &supplied), 0);
    EXPECT_EQ(hints.min_width, 424) << "a fixed-size panel";
    ::Window transientFor = 0;
    EXPECT_NE(XGetTransientForHint(host.display, panel, &transientFor), 0);
    EXPECT_EQ(transientFor, host.window);

    clickUp(panel, 126, 54); // allow copying
    clickUp(panel, 286, 53); // copy details
    const Atom clipboard = XInternAtom(host.display, "CLIPBOARD", False);
    ASSERT_TRUE(loop.runUntil([&] { return XGetSelectionOwner(host.display, clipboard) != None; }))
        << "nothing was copied";
    const std::string copied = readClipboard();
    EXPECT_NE(copied.find("2.0.0"), std::string::npos) << "clipboard: " << copied;
    EXPECT_NE(copied.find("VST3"), std::string::npos) << "clipboard: " << copied;

    // The panel has the keyboard while it is in front: Escape closes it.
    ASSERT_TRUE(focusReaches(panel));
    key(XK_Escape);
    EXPECT_TRUE(loop.runUntil([&] { return findTopLevel(false, "Report an issue") == 0; })) << "Escape";
    // Text we put on the clipboard stays readable while the editor is open.
    EXPECT_EQ(readClipboard(), copied);
}

// The editor's X connection, windows and host handlers go while the X event that caused the edit is still
// being handled; nothing of them may be touched after (run under the address sanitizer to see it).
TEST_F(X11Editor, TheHostMayCloseTheEditorInsideAnEditCausedByAnXEvent) {
    // Keys reach the embedded window only while a host leaves the keyboard with it: sent to it directly.
    const auto sendKey = [&](KeySym sym) {
        for (const int type : {KeyPress, KeyRelease}) {
            XEvent e{};
            e.xkey.type = type;
            e.xkey.display = host.display;
            e.xkey.window = editor;
            e.xkey.root = DefaultRootWindow(host.display);
            e.xkey.time = static_cast<Time>(type == KeyPress ? 1000 : 1010);
            e.xkey.keycode = XKeysymToKeycode(host.display, sym);
            e.xkey.same_screen = True;
            XSendEvent(host.display, editor, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        }
        settle();
    };
    const struct {
        const char* name;
        std::function<void()> gesture;
    } gestures[] = {
        {"double-click on the knob", [&] { click(kKnobX, kKnobY, 2); }},
        {"wheel",
         [&] {
             moveTo(kKnobX, kKnobY);
             button(4, true);
             button(4, false);
         }},
        {"Return in the entry field",
         [&] {
             click(kValueX, kValueY, 2);
             ASSERT_TRUE(focusReaches(editor));
             key(XK_2);
             key(XK_Return);
         }},
        {"Space on the power button",
         [&] {
             click(kValueX, kValueY, 2);
             ASSERT_TRUE(focusReaches(editor));
             key(XK_Tab); // commits the untouched text (no edit) and moves the focus to the power button
             sendKey(XK_space);
         }},
    };
    for (const bool releases : {false, true}) {
        for (const auto& g : gestures) {
            SCOPED_TRACE(std::string(g.name) + (releases ? ", view released" : ""));
            controller->setParamNormalized(kAmount, 0.3);
            controller->setParamNormalized(kBypass, 0);
            ASSERT_NO_FATAL_FAILURE(attach());
            handler.calls.clear();
            handler.closes = view;
            handler.releases = releases;
            g.gesture();
            EXPECT_TRUE(loop.runUntil([&] { return handler.closes == nullptr; }))
                << "no edit reached the host";
            EXPECT_TRUE(loop.runUntil([&] { return host.children().empty(); }))
                << "the editor's window stayed";
            EXPECT_EQ(loop.handlerCount(), 0u);
            EXPECT_EQ(loop.timerCount(), 0u);
            const auto starting = [&](const char* word) {
                return std::count_if(handler.calls.begin(), handler.calls.end(),
                                     [&](const std::string& call) { return call.rfind(word, 0) == 0; });
            };
            EXPECT_EQ(starting("begin"), 1);
            EXPECT_EQ(starting("end"), 1) << "the edit is closed all the same";
            handler.closes = nullptr;
            if (!releases) view->release();
            view = nullptr;
        }
    }
}

// A failed open (no browser, no mail program: the opener exits 3 or 4) keeps the report panel with its
// message and the help popover; a successful one closes them.
TEST_F(X11Editor, AFailedOpenKeepsThePanelWithItsMessageAndThePopover) {
    ASSERT_NO_FATAL_FAILURE(attach());
    // The colours of the panel's status line (19 rows from 12 above its bottom edge), as far as it is on
    // the screen.
    const auto statusLine = [&](::Window panel) {
        int x = 0, y = 0;
        ::Window child = 0;
        const ::Window root = DefaultRootWindow(host.display);
        XTranslateCoordinates(host.display, panel, root, 19, size(panel).second - 31, &x, &y, &child);
        const int left = std::max(x, 0), right = std::min(x + 385, DisplayWidth(host.display, 0));
        std::set<unsigned long> colours;
        XImage* image = XGetImage(host.display, root, left, y, static_cast<unsigned>(right - left), 19,
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return colours;
        for (int row = 0; row < 19; ++row)
            for (int column = 0; column < right - left; ++column)
                colours.insert(XGetPixel(image, column, row));
        XDestroyImage(image);
        return colours;
    };
    clickIn(editor, 146, 13);
    ::Window popover = 0;
    ASSERT_TRUE(loop.runUntil([&] { return (popover = findTopLevel(true)) != 0; })) << "no help popover";
    {
        FakeOpener failing(4);
        clickUp(popover, 111, 114); // "User guide"
        ASSERT_TRUE(loop.runUntil([&] { return failing.reaped(); }, 20s)) << "the opener never ran";
        loop.run(50ms);
        ASSERT_NE(findTopLevel(true), 0u) << "a guide that did not open closed the popover";
    }
    {
        FakeOpener opening(0);
        clickUp(popover, 111, 114);
        EXPECT_TRUE(loop.runUntil([&] { return findTopLevel(true) == 0; }, 20s)) << "the popover stayed";
    }

    clickIn(editor, 146, 13);
    ASSERT_TRUE(loop.runUntil([&] { return (popover = findTopLevel(true)) != 0; }));
    clickUp(popover, 161, 27); // "Report an issue…"
    ::Window panel = 0;
    ASSERT_TRUE(loop.runUntil([&] { return (panel = findTopLevel(false, "Report an issue")) != 0; }));
    loop.run(100ms);
    const auto empty = statusLine(panel);
    EXPECT_EQ(empty.size(), 1u) << "an empty status line";
    {
        FakeOpener failing(3);
        clickUp(panel, 90, 185); // "Open private form"
        ASSERT_TRUE(loop.runUntil([&] { return failing.reaped(); }, 20s)) << "the opener never ran";
        ASSERT_NE(findTopLevel(false, "Report an issue"), 0u) << "the panel closed";
        EXPECT_TRUE(loop.runUntil([&] { return statusLine(panel).size() > 1; })) << "no message";
    }
    {
        FakeOpener opening(0);
        clickUp(panel, 90, 185);
        EXPECT_TRUE(loop.runUntil([&] { return findTopLevel(false, "Report an issue") == 0; }, 20s))
            << "the panel stayed after the form opened";
    }
}

// Hosts may destroy their window before calling removed: the editor goes on without ending the process
// (Xlib's default answer to an error) and removes cleanly later.
TEST_F(X11Editor, SurvivesTheHostDestroyingItsWindowFirst) {
    HostWindow other(300, 200);
    ASSERT_TRUE(loop.runUntil([&] { return isViewable(other.window); }));
    view = openEditor(&frame);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(other.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    loop.run(100ms);
    XDestroyWindow(other.display, other.window);
    other.window = 0;
    XSync(other.display, False);
    // The knob redraws for a host change, into a window that no longer exists.
    controller->setParamNormalized(kAmount, 0.9);
    loop.run(200ms);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(loop.handlerCount(), 0u);
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(X11Scale, ReadsXftDpiFromTheResourceText) {
    const std::pair<const char*, double> cases[] = {
        {"Xft.dpi:\t192\n", 192}, {"Xft.antialias:\t1\nXft.dpi:\t144\n", 144}, {"Xft.dpi: 96", 96},
        {"", 0}, {"*.dpi:\t192\n", 0}, {"Xft.dpi:\tlarge\n", 0}, {"Xft.dpi:\t-5\n", 0}, {"xXft.dpi: 120", 0},
    };
    for (const auto& [text, dpi] : cases) EXPECT_EQ(platform::x11::xftDpi(text), dpi) << text;
}

// On a display of 192 dpi the editor draws two pixels per point and asks the host for a window that large.
TEST_F(X11Editor, DoubleDensityDisplayDoublesTheWindow) {
    const Atom resources = XInternAtom(host.display, "RESOURCE_MANAGER", False);
    const std::string text = "Xft.dpi:\t192\n";
    XChangeProperty(host.display, DefaultRootWindow(host.display), resources, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSync(host.display, False);

    // A host rectangle at the end of the integer range cannot be doubled: refused, and nothing shows.
    IPlugView* far = openEditor(&frame);
    ASSERT_NE(far, nullptr);
    constexpr int32 edge = std::numeric_limits<int32>::max();
    ViewRect atTheEdge{edge - 157, edge - 159, edge, edge};
    ASSERT_EQ(far->onSize(&atTheEdge), kResultOk);
    EXPECT_EQ(far->attached(reinterpret_cast<void*>(host.window), kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    ViewRect kept;
    far->getSize(&kept);
    EXPECT_EQ(kept.right, edge);
    EXPECT_EQ(kept.getWidth(), 157);
    EXPECT_TRUE(host.children().empty());
    EXPECT_EQ(loop.handlerCount(), 0u);
    far->release();

    ASSERT_NO_FATAL_FAILURE(attach());
    XDeleteProperty(host.display, DefaultRootWindow(host.display), resources);
    XSync(host.display, False);

    ASSERT_FALSE(frame.resizes.empty());
    EXPECT_EQ(frame.resizes.back().getWidth(), 314);
    EXPECT_EQ(frame.resizes.back().getHeight(), 318);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 314);
    EXPECT_TRUE(loop.runUntil([&] { return this->size(editor) == std::make_pair(314, 318); }));
    ViewRect proposed{0, 0, 1, 1};
    ASSERT_EQ(view->checkSizeConstraint(&proposed), kResultOk);
    EXPECT_EQ(proposed.getWidth(), 314);

    // The knob still answers at its (now larger) place.
    const double start = amount();
    moveTo(2 * kKnobX, 2 * kKnobY);
    button(4, true);
    button(4, false);
    EXPECT_TRUE(loop.runUntil([&] { return amount() > start; })) << "the wheel did nothing";
}

TEST_F(X11Editor, OpensAndClosesTwoHundredTimesWithoutGrowth) {
    auto cycle = [&] {
        IPlugView* v = openEditor(&frame);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->attached(reinterpret_cast<void*>(host.window), kPlatformTypeX11EmbedWindowID), kResultOk);
        loop.run(2ms);
        ASSERT_EQ(v->removed(), kResultOk);
        v->release();
    };
    for (int i = 0; i < 5; ++i) cycle(); // caches of the font and graphics libraries fill once
    const int descriptors = openDescriptors();
    const std::size_t heap = mallinfo2().uordblks;
    for (int i = 0; i < 200; ++i) cycle();
    loop.run(20ms);
    EXPECT_EQ(openDescriptors(), descriptors) << "an X connection was left open";
    EXPECT_TRUE(host.children().empty());
    EXPECT_EQ(loop.handlerCount(), 0u);
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_LT(mallinfo2().uordblks, heap + 512 * 1024) << "memory grows with every open";
}

} // namespace
} // namespace zrv::testing
