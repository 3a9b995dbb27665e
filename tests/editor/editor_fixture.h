// A real effect with a recording component handler, its editor attached to a headless host window, and
// the gestures a person makes on the face, given in design units (262 × 221). The face is laid out at one
// point per design unit, so positions reach the view exactly.
#pragma once

#include "editor/headless_host.h"
#include "editor/key_codes.h"
#include "plugin/native_knob_view.h"
#include "editor/zrv_tessel_vst3_view.h"
#include "plugin/effect.h"
#include "tests/editor/test_artwork.h"
#include "tests/plugin/vst3_test_objects.h"

#include "platform/ui/event.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zrv::monodial::editor {

using namespace Steinberg;

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        effect = new Effect();
        ASSERT_EQ(effect->initialize(nullptr), kResultOk);
        ASSERT_EQ(effect->setComponentHandler(&handler), kResultTrue);
        plugView = effect->createView("editor");
        ASSERT_NE(plugView, nullptr);
        adapter = dynamic_cast<NativeKnobView*>(plugView);
        ASSERT_NE(adapter, nullptr);
        adapter->setArtworkBundle(testArtworkBundle());
        ASSERT_EQ(plugView->attached(host.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        knob = adapter->knobView();
        ASSERT_NE(knob, nullptr);
        adapter->containerView()->setFrameSize({designWidth, designHeight + 26});
        knob->setFrame({0, 0, designWidth, designHeight});
        handler.calls.clear();
    }
    void TearDown() override {
        if (plugView != nullptr) {
            plugView->removed();
            plugView->release();
        }
        effect->terminate();
        effect->release();
    }

    KnobClient& client() { return *effect; }
    platform::Window& window() { return host.window(); }

    // The host's edit protocol as it saw it, without the set-dirty calls.
    std::vector<std::string> edits() const {
        std::vector<std::string> out;
        for (const auto& c : handler.calls)
            if (c.rfind("dirty", 0) != 0) out.push_back(c);
        return out;
    }
    long countOf(const std::string& call) const {
        return std::count(handler.calls.begin(), handler.calls.end(), call);
    }

    // Mouse and wheel at design points of the face; keys to the key window (the view as first responder).
    platform::Headless& backend() { return host.backend(); }
    bool press(platform::Point p, int clicks = 1, unsigned modifiers = 0) {
        return backend().mouseDown(*knob, p, modifiers, clicks);
    }
    bool dragTo(platform::Point p, unsigned modifiers = 0) {
        return backend().mouseDragged(*knob, p, modifiers);
    }
    bool release(platform::Point p) { return backend().mouseUp(*knob, p); }
    void click(platform::Point p, int clicks = 1, unsigned modifiers = 0) {
        for (int n = 1; n <= clicks; ++n) {
            press(p, n, modifiers);
            release(p);
        }
    }
    bool scroll(platform::Point p, double dy, unsigned modifiers = 0) {
        return backend().scroll(*knob, p, dy, modifiers);
    }
    bool key(char16_t character, bool down = true, unsigned modifiers = 0) {
        return down ? backend().keyDown(character, modifiers) : backend().keyUp(character, modifiers);
    }
    bool keyPress(char16_t character, unsigned modifiers = 0) {
        return backend().pressKey(character, modifiers);
    }
    // The host's key calls.
    tresult hostDown(char16_t character, int16 virtualKey = 0, int16 modifiers = 0) {
        return plugView->onKeyDown(character, virtualKey, modifiers);
    }
    tresult hostUp(char16_t character, int16 virtualKey = 0, int16 modifiers = 0) {
        return plugView->onKeyUp(character, virtualKey, modifiers);
    }
    // One tick of the 25 Hz poll.
    void tick() { host.advance(kPollInterval); }

    // Host-side changes: a parameter set from the host (automation read on the main thread) and a state load.
    void hostSetsAmount(double v) { ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, v), kResultOk); }
    void hostSetsBypass(bool b) {
        ASSERT_EQ(effect->setParamNormalized(Effect::kBypassId, b ? 1.0 : 0.0), kResultOk);
    }

    // A gesture that moves the Amount to `v` (one undo record).
    void dragAmountTo(double v) {
        const double start = client().amount();
        press(kKnobCentre);
        dragTo({kKnobCentre.x, kKnobCentre.y - (v - start) * 180.0});
        release({kKnobCentre.x, kKnobCentre.y - (v - start) * 180.0});
    }

    static constexpr platform::Point kKnobCentre{133, 129};
    static constexpr platform::Point kValueText{133, 192};
    static constexpr platform::Point kDiscOffText{133, 100};
    static constexpr platform::Point kPowerCentre{217, 174};
    static constexpr platform::Point kOutside{20, 20};

    testing::RecordingHandler handler;
    HeadlessHost host{{400, 400}};
    Effect* effect = nullptr;
    IPlugView* plugView = nullptr;
    NativeKnobView* adapter = nullptr;
    ZRVTesselVST3View* knob = nullptr;
};

} // namespace zrv::monodial::editor
