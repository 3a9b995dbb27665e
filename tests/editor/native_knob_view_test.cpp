// The plug-in view adapter as a host drives it: platform type, sizes, attach and remove, calls in the
// wrong state, and the 25 Hz poll that shows host changes.
#include "tests/editor/editor_fixture.h"

#include "platform/ui/main_loop.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <functional>
#include <ostream>
#include <thread>
#include <utility>

namespace Steinberg {
// Both operators sit in the rectangle's own namespace, because GoogleTest finds the comparison and
// the printer for a type through argument-dependent lookup.
inline bool operator==(const ViewRect& a, const ViewRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const ViewRect& r) {
    return out << '{' << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << '}';
}
} // namespace Steinberg

namespace zrv::monodial::editor {
namespace {

// A created but not attached editor.
class AdapterTest : public ::testing::Test {
protected:
    // Unlike EditorTest, this stops before attached(), so that each test chooses when, how and on
    // which thread to attach.
    void SetUp() override {
        effect = new Effect();
        ASSERT_EQ(effect->initialize(nullptr), kResultOk);
        view = effect->createView("editor");
        ASSERT_NE(view, nullptr);
        adapter = dynamic_cast<NativeKnobView*>(view);
        ASSERT_NE(adapter, nullptr);
        adapter->setArtworkBundle(testArtworkBundle());
    }
    void TearDown() override {
        // The view goes first because it holds a reference to the effect; only then can the
        // effect's own release bring the count to 0. The pointer is null when a test has already
        // given the view up.
        if (view != nullptr) view->release();
        effect->terminate();
        EXPECT_EQ(effect->release(), 0u) << "the editor gave its effect reference back";
    }
    tresult attach() { return view->attached(host.handle(), kPlatformTypeX11EmbedWindowID); }
    std::size_t viewsInHost() { return host.parentView().subviews().size(); }

    HeadlessHost host{{400, 400}};
    Effect* effect = nullptr;
    IPlugView* view = nullptr;
    NativeKnobView* adapter = nullptr;
};

TEST_F(AdapterTest, ViewNamesAndPlatformTypes) {
    // The name has to match exactly: a trailing space is enough for a refusal. The cast gives the
    // list a single element type despite the null pointer.
    for (const char* name : {static_cast<const char*>(nullptr), "", "editor ", "generic"})
        EXPECT_EQ(effect->createView(name), nullptr) << (name != nullptr ? name : "null");
    // Type names are compared exactly too, so "X11EmbedWindowId" with a small d is refused.
    const struct {
        const char* type;
        tresult answer;
    } cases[] = {
        {kPlatformTypeX11EmbedWindowID, kResultTrue},
        {kPlatformTypeNSView, kResultFalse},
        {kPlatformTypeHWND, kResultFalse},
        {"X11EmbedWindowId", kResultFalse},
        {"", kResultFalse},
        {nullptr, kResultFalse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view->isPlatformTypeSupported(c.type), c.answer) << (c.type != nullptr ? c.type : "null");
        // The handle passed here is a valid one, so the refusal can only be due to the type.
        if (c.answer != kResultTrue) {
            EXPECT_EQ(view->attached(host.handle(), c.type), kResultFalse);
        }
    }
    EXPECT_EQ(viewsInHost(), 0u);
}

TEST_F(AdapterTest, FixedSizeAndItsConstraint) {
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultTrue);
    EXPECT_EQ(size, ViewRect(0, 0, 157, 159));
    EXPECT_EQ(view->canResize(), kResultFalse);
    // The constraint keeps the left and top edges and replaces the extent: 10 + 157 = 167 and 20 +
    // 159 = 179.
    ViewRect proposed(10, 20, 500, 500);
    ASSERT_EQ(view->checkSizeConstraint(&proposed), kResultOk);
    EXPECT_EQ(proposed, ViewRect(10, 20, 167, 179));
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
    // The corrected right edge would be 2147483600 + 157 = 2147483757, which is above the 32-bit
    // maximum of 2147483647.
    ViewRect farAway(2147483600, 0, 2147483647, 10);
    EXPECT_EQ(view->checkSizeConstraint(&farAway), kInvalidArgument) << "right edge beyond the integer range";
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
}

TEST_F(AdapterTest, OnSizeAcceptsProportionalSizesInRangeAndLaysTheChildrenOut) {
    ASSERT_EQ(attach(), kResultOk);
    // The knob view gets the height left below a strip of 26/157 of the width: at 314 x 318 the
    // strip takes 52 and leaves 266. The sizes 629 x 637 and 77 x 78 keep the proportion and fail
    // only on range, whose accepted ends are the 628 and 78 wide rows. In the last row the width
    // is 4294967294, more than 32 bits can hold as a signed number.
    const struct {
        ViewRect rect;
        tresult answer;
        double knobHeight;
    } cases[] = {
        {{0, 0, 314, 318}, kResultOk, 266},
        {{0, 0, 314, 320}, kResultFalse, 0}, // 2 off the proportion
        {{0, 0, 314, 319}, kResultOk, 267},  // 1 off is within 1.1
        {{0, 0, 629, 637}, kResultFalse, 0},
        {{0, 0, 77, 78}, kResultFalse, 0},
        {{0, 0, 78, 79}, kResultOk, 79 - 78 * 26.0 / 157},
        {{0, 0, 628, 636}, kResultOk, 532},
        {{5, 7, 162, 166}, kResultOk, 133}, // offsets do not matter
        {{0, 0, 157, -159}, kResultFalse, 0},
        {{-2147483647, 0, 2147483647, 159}, kResultFalse, 0},
    };
    for (const auto& c : cases) {
        ViewRect before;
        view->getSize(&before);
        ViewRect r = c.rect;
        EXPECT_EQ(view->onSize(&r), c.answer) << r.getWidth() << " x " << r.getHeight();
        ViewRect now;
        view->getSize(&now);
        if (c.answer != kResultOk) {
            // A refused size must leave the stored rectangle as it was, since the next case and a
            // later attach build on it.
            EXPECT_EQ(now, before);
            continue;
        }
        // The stored rectangle keeps the host's offsets, while the container is placed at the
        // origin: {5, 7, 162, 166} is returned as given but laid out as 157 x 159 at 0, 0.
        EXPECT_EQ(now, c.rect);
        const double w = c.rect.getWidth();
        const double h = c.rect.getHeight();
        EXPECT_EQ(adapter->containerView()->frame(), (platform::Rect{0, 0, w, h}));
        EXPECT_NEAR(adapter->knobView()->frame().height, c.knobHeight, 1e-12);
        EXPECT_EQ(adapter->knobView()->frame().width, w);
        // The container is not flipped, so y = 0 is its bottom edge and the strip lies above the
        // knob.
        EXPECT_EQ(adapter->knobView()->frame().y, 0);
    }
}

TEST_F(AdapterTest, AttachBuildsTheViewsAtTheStoredSize) {
    ViewRect r(0, 0, 314, 318);
    ASSERT_EQ(view->onSize(&r), kResultOk) << "hosts may size the view before attaching";
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_EQ(viewsInHost(), 1u);
    EXPECT_EQ(host.parentView().subviews().front().get(), adapter->containerView());
    EXPECT_EQ(adapter->containerView()->frame(), (platform::Rect{0, 0, 314, 318}));
    EXPECT_EQ(adapter->knobView()->frame(), (platform::Rect{0, 0, 314, 266}));
    EXPECT_FALSE(adapter->containerView()->isFlipped());
    EXPECT_TRUE(adapter->knobView()->isFlipped());
}

TEST_F(AdapterTest, RefusedAttachesChangeNothing) {
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    // A pointer that is not null but refers to a plain integer, so a null check alone would not
    // catch it.
    int notAParent = 0;
    EXPECT_EQ(view->attached(&notAParent, kPlatformTypeX11EmbedWindowID), kResultFalse);
    // Starts as the opposite of the expected answer, so the check cannot pass unless the thread
    // has written its result. Joining at once keeps the two threads from using the view at the
    // same time.
    tresult fromThread = kResultOk;
    std::thread([&] { fromThread = attach(); }).join();
    EXPECT_EQ(fromThread, kResultFalse);
    adapter->setArtworkBundle(platform::Bundle("/nonexistent/ZRV Tessel.vst3"));
    EXPECT_EQ(attach(), kResultFalse) << "no artwork, no editor";
    EXPECT_EQ(viewsInHost(), 0u);
    EXPECT_EQ(adapter->knobView(), nullptr);

    adapter->setArtworkBundle(testArtworkBundle());
    ASSERT_EQ(attach(), kResultOk) << "a failed attach can be retried";
    // Attaching twice must neither replace the existing views nor add a second container to the
    // host.
    ZRVTesselVST3View* const first = adapter->knobView();
    EXPECT_EQ(attach(), kResultFalse);
    EXPECT_EQ(adapter->knobView(), first);
    EXPECT_EQ(viewsInHost(), 1u);
}

// A host whose UI runs on a thread of its own, not the process's first: the editor attaches there, and
// only there.
TEST(AdapterThreads, AttachesOnTheThreadTheHostInitializedTheEffectOn) {
    // Both results start as the opposite of what is expected. An ASSERT that fails inside the
    // lambda leaves only the lambda, and the checks after join() then fail as well.
    tresult onUiThread = kResultFalse, elsewhere = kResultOk;
    std::thread([&] {
        HeadlessHost host{{400, 400}};
        auto* effect = new Effect();
        ASSERT_EQ(effect->initialize(nullptr), kResultOk);
        IPlugView* view = effect->createView("editor");
        ASSERT_NE(view, nullptr);
        dynamic_cast<NativeKnobView*>(view)->setArtworkBundle(testArtworkBundle());
        // The foreign thread tries first and is joined, so the attach that follows also shows that
        // the refusal left the view usable.
        std::thread([&] { elsewhere = view->attached(host.handle(), kPlatformTypeX11EmbedWindowID); }).join();
        onUiThread = view->attached(host.handle(), kPlatformTypeX11EmbedWindowID);
        view->removed();
        view->release();
        effect->terminate();
        effect->release();
    }).join();
    EXPECT_EQ(onUiThread, kResultOk);
    EXPECT_EQ(elsewhere, kResultFalse);
}

TEST_F(AdapterTest, CallsAfterRemovedAreRefusedAndReachNoEffect) {
    testing::RecordingHandler handler;
    ASSERT_EQ(effect->setComponentHandler(&handler), kResultTrue);
    ASSERT_EQ(attach(), kResultOk);
    // This shared pointer keeps the knob view alive past removed(), so that it can be called
    // directly once the adapter has let go of it.
    const auto knob = std::static_pointer_cast<ZRVTesselVST3View>(adapter->knobView()->shared_from_this());
    EXPECT_EQ(view->onFocus(true), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(viewsInHost(), 0u);
    EXPECT_EQ(view->onFocus(true), kResultFalse);
    EXPECT_EQ(view->onWheel(1), kResultFalse);
    EXPECT_EQ(view->onKeyDown(0, 12, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp(0, 4, 0), kResultFalse);
    // The detached knob view still alive in someone's hands ignores everything.
    EXPECT_TRUE(knob->isDetaching());
    EXPECT_FALSE(knob->hostWheel(1));
    EXPECT_FALSE(knob->handleKey(kKeyUp, false, true));
    knob->changeAmount(0.9);
    knob->togglePower();
    knob->undoEdit(nullptr);
    // One second spans 25 poll intervals, enough for a timer that outlived the view to show
    // itself.
    host.advance(1);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(effect->amount(), 0.5);
    // The handler is a local that is destroyed before TearDown() terminates the effect, so the
    // effect must drop its pointer here. The other tests with a local handler do the same.
    effect->setComponentHandler(nullptr);
}

TEST_F(AdapterTest, RemovedDuringAGestureClosesTheHostEdit) {
    testing::RecordingHandler handler;
    ASSERT_EQ(effect->setComponentHandler(&handler), kResultTrue);
    ASSERT_EQ(attach(), kResultOk);
    ZRVTesselVST3View& knob = *adapter->knobView();
    // At the default size 262 design units are drawn 157 points wide, a factor of about 0.6, which
    // takes the disc centre from (133, 129) to about (80, 77).
    host.backend().mouseDown(knob, {80, 77}); // the disc centre at the default size
    host.backend().mouseDragged(knob, {80, 20});
    ASSERT_EQ(handler.calls.front(), "begin 1");
    // No mouse-up is sent, so the open edit can only be closed by removed().
    view->removed();
    EXPECT_EQ(handler.calls.back(), "end 1");
    effect->setComponentHandler(nullptr);
}

TEST_F(AdapterTest, AttachAndRemoveAHundredTimes) {
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(attach(), kResultOk) << i;
        ASSERT_EQ(viewsInHost(), 1u);
        // Longer than the 0.04 s poll interval, so the timer is removed after it has run and not
        // merely after it was scheduled.
        host.advance(0.05);
        ASSERT_EQ(view->removed(), kResultOk);
        ASSERT_EQ(viewsInHost(), 0u);
    }
    EXPECT_EQ(host.application().mainLoop().pendingCount(), 0u) << "every poll timer is gone";
}

using PollTest = EditorTest;

TEST_F(PollTest, HostChangesShowWithinOneTick) {
    backend().render(window());
    EXPECT_EQ(knob->paintedValue(), 0.5);
    // Half an interval passes before the change and half after it. The change itself must not mark
    // the view for drawing; the tick at 0.04 s does.
    host.advance(0.02);
    hostSetsAmount(0.8);
    EXPECT_FALSE(knob->needsDisplay());
    host.advance(0.02);
    EXPECT_TRUE(knob->needsDisplay()) << "the next 0.04 s tick saw the automation";
    backend().render(window());
    EXPECT_EQ(knob->paintedValue(), 0.8);
    tick();
    EXPECT_FALSE(knob->needsDisplay()) << "nothing changed, nothing to draw";

    // The state brings the same 0.8 that is already painted, so a redraw can only come from the
    // power switch.
    testing::ByteStream state(testing::stateBytes(2, 1, 0.8));
    ASSERT_EQ(effect->setState(&state), kResultOk);
    tick();
    EXPECT_TRUE(knob->needsDisplay()) << "a state load switching power off shows too";
}

TEST_F(PollTest, AutomationInProcessShowsAndMakesAmountRecordsStale) {
    // Leaves one undo record, from 0.5 to 0.7, for the automation to make stale.
    knob->changeAmount(0.7);
    Vst::ProcessSetup setup{Vst::kOffline, Vst::kSample32, 512, 48000.0};
    // The VST 3 call order is setup, then activation, then processing; the end of the test undoes
    // the last two in reverse.
    ASSERT_EQ(effect->setupProcessing(setup), kResultOk);
    ASSERT_EQ(effect->setActive(true), kResultOk);
    ASSERT_EQ(effect->setProcessing(true), kResultOk);
    std::vector<std::vector<float>> in(2, std::vector<float>(512)), out(2, std::vector<float>(512));
    float* inPointers[2] = {in[0].data(), in[1].data()};
    float* outPointers[2] = {out[0].data(), out[1].data()};
    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = outputBus.numChannels = 2;
    inputBus.channelBuffers32 = inPointers;
    outputBus.channelBuffers32 = outPointers;
    testing::TestChanges changes;
    // A single point of 0.2 at sample offset 0, delivered with the audio block and not through
    // setParamNormalized().
    changes.add(Effect::kAmountId, {{0, 0.2}});
    Vst::ProcessData data;
    data.processMode = Vst::kOffline;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = 512;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = &changes;
    backend().render(window());
    ASSERT_EQ(effect->process(data), kResultOk);
    tick();
    backend().render(window());
    EXPECT_EQ(knob->paintedValue(), 0.2);
    // Undoing the record would bring back 0.5, over a value the user did not set. It is dropped
    // instead, which leaves the list empty.
    knob->undoEdit(nullptr);
    EXPECT_EQ(client().amount(), 0.2) << "the automated value stands";
    EXPECT_TRUE(knob->undoList().empty());
    effect->setProcessing(false);
    effect->setActive(false);
}

} // namespace
} // namespace zrv::monodial::editor

namespace zrv::monodial::editor {
namespace {

// A host that closes the editor from inside the edit protocol, as some do when a parameter changes.
class ClosingHandler : public testing::RecordingHandler {
public:
    // Set by the test just before the gesture and used for one closing only; the pointer holds no
    // reference of its own.
    IPlugView* view = nullptr;
    bool releases = false; // drops the host's reference too
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override {
        const tresult result = RecordingHandler::performEdit(id, value);
        // The member is emptied before removed() is called, so that a further performEdit(), even
        // one made while the view is closing, does not close it a second time.
        if (IPlugView* const closing = std::exchange(view, nullptr)) {
            closing->removed();
            if (releases) closing->release();
        }
        return result;
    }
};

TEST_F(AdapterTest, TheHostMayCloseTheEditorInsideAnEdit) {
    ClosingHandler handler;
    ASSERT_EQ(effect->setComponentHandler(&handler), kResultTrue);
    // Each gesture reaches performEdit() by a different route, and the editor disappears while
    // that route's own code is still on the stack. Nothing in a gesture may use the knob view
    // after the call that triggers the edit.
    const struct {
        const char* name;
        std::function<void()> gesture;
    } cases[] = {
        {"host key", [&] { view->onKeyDown(0, 12, 0); }},
        {"host wheel", [&] { view->onWheel(1); }},
        {"mouse drag",
         [&] {
             ZRVTesselVST3View& knob = *adapter->knobView();
             host.backend().mouseDown(knob, {80, 77});
             host.backend().mouseDragged(knob, {80, 20});
         }},
        {"power click",
         [&] {
             host.backend().click(*adapter->knobView(), {130, 104});
         }},
        {"Return in the entry field",
         [&] {
             ZRVTesselVST3View& knob = *adapter->knobView();
             // Click counts 1 and 2 on the same spot form the double click that opens the entry
             // field; Return then commits 25 and so triggers the edit.
             host.backend().click(knob, {80, 115}, 0, 1);
             host.backend().click(knob, {80, 115}, 0, 2);
             host.backend().typeText(u"25");
             host.backend().pressKey(platform::keys::carriageReturn);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handler.calls.clear();
        ASSERT_EQ(attach(), kResultOk);
        ASSERT_EQ(view->onFocus(true), kResultOk);
        // Armed again for each case, since the handler clears the pointer when it closes the view.
        handler.view = view;
        c.gesture();
        EXPECT_EQ(adapter->knobView(), nullptr);
        EXPECT_EQ(viewsInHost(), 0u);
        // Only the first word is compared, so the count holds for whichever parameter the gesture
        // edits.
        const auto starting = [&](const char* word) {
            return std::count_if(handler.calls.begin(), handler.calls.end(),
                                 [&](const std::string& call) { return call.rfind(word, 0) == 0; });
        };
        EXPECT_EQ(starting("begin"), 1);
        EXPECT_EQ(starting("end"), 1) << "the edit is closed all the same";
        // Lets more than two poll intervals pass with the view gone, before the next case attaches
        // again.
        host.advance(0.1);
    }
    effect->setComponentHandler(nullptr);
}

TEST_F(AdapterTest, TheHostMayReleaseTheEditorInsideAnEdit) {
    ClosingHandler handler;
    ASSERT_EQ(effect->setComponentHandler(&handler), kResultTrue);
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_EQ(view->onFocus(true), kResultOk);
    handler.view = view;
    handler.releases = true;
    // The handler gives up the test's reference during the edit, so the fixture's pointer is
    // cleared in advance and TearDown() does not release the view again.
    IPlugView* const released = std::exchange(view, nullptr);
    // The call must still return its normal answer although the last reference the test held is
    // dropped in the middle of it. The pointer is not used after this line.
    EXPECT_EQ(released->onKeyDown(0, 12, 0), kResultTrue);
    EXPECT_EQ(viewsInHost(), 0u);
    // The up key, virtual key 12, adds one step of 0.01 to the starting 0.5, and the edit stands
    // although the editor closed during it.
    EXPECT_NEAR(effect->amount(), 0.51, 1e-12);
    effect->setComponentHandler(nullptr);
}

} // namespace
} // namespace zrv::monodial::editor
