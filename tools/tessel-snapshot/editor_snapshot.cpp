/*
 * Builds a real effect and its editor inside a headless host window, brings it into the requested
 * state with host calls and mouse events, and writes the picture as a PNG. The order matters:
 * parameters are set before the view is created, artwork and size are given before it is attached,
 * and events are sent only once it is attached. Each step that fails fills the error text and
 * returns false, and the session's destructor takes down whatever exists by then.
 */
#include "tools/tessel-snapshot/editor_snapshot.h"

#include "editor/headless_host.h"
#include "plugin/native_knob_view.h"
#include "editor/skin.h"
#include "editor/zrv_tessel_vst3_view.h"
#include "plugin/effect.h"
#include "tools/tessel-snapshot/window_composite.h"

namespace zrv::snapshot {

using namespace Steinberg;
using monodial::Effect;
using monodial::editor::designHeight;
using monodial::editor::designWidth;

namespace {

// Owns the effect and its view for one render and takes both down in the host's order.
struct Session {
    Effect* effect = nullptr;
    IPlugView* view = nullptr;
    // Both pointers start null, so an early return at any stage is handled here. The view goes
    // first because it was created by the effect.
    ~Session() {
        if (view != nullptr) {
            view->removed();
            view->release();
        }
        if (effect != nullptr) {
            effect->terminate();
            effect->release();
        }
    }
};

// Key codes in VST3's virtual key numbering, passed as the second argument of onKeyDown with a
// character of 0.
constexpr int16 kHostTab = 2;
constexpr int16 kHostF1 = 40;

} // namespace

bool renderEditor(const platform::Bundle& bundle, const EditorOptions& options, const std::string& pngPath,
                  std::string& error) {
    // The host window outlives the session, which removes the editor from it first.
    monodial::editor::HeadlessHost host(
        {static_cast<double>(options.width), static_cast<double>(options.height)});
    Session session;
    session.effect = new Effect();
    if (session.effect->initialize(nullptr) != kResultOk) {
        error = "the effect does not initialise";
        return false;
    }
    session.effect->setParamNormalized(Effect::kAmountId, options.value);
    // The parameter is bypass, the inverse of the option: on gives 0.0.
    session.effect->setParamNormalized(Effect::kBypassId, options.on ? 0.0 : 1.0);
    session.view = session.effect->createView("editor");
    // The cast also yields null when createView returned none, so one check covers both cases.
    auto* adapter = dynamic_cast<monodial::NativeKnobView*>(session.view);
    if (adapter == nullptr) {
        error = "the effect offers no editor";
        return false;
    }
    adapter->setArtworkBundle(bundle);
    ViewRect size(0, 0, options.width, options.height);
    if (session.view->onSize(&size) != kResultOk) {
        error = "the editor does not take that size";
        return false;
    }

    if (session.view->attached(host.handle(), kPlatformTypeX11EmbedWindowID) != kResultOk) {
        error = "the editor does not attach (is the artwork in " + bundle.path() + "?)";
        return false;
    }
    monodial::editor::ZRVTesselVST3View& knob = *adapter->knobView();
    const platform::Rect b = knob.bounds();
    // Turns a point of the design space into view coordinates, so the fixed positions below hit
    // the same controls at any size. In a view half as wide as the design, x 133 becomes 66.5.
    const auto at = [&](platform::Point design) {
        return platform::Point{design.x * b.width / designWidth, design.y * b.height / designHeight};
    };
    platform::Headless& backend = host.backend();

    // Gaining focus selects the knob, which is 0, and each Tab moves on by one: 2 means two Tabs
    // and ends on undo.
    if (options.focus >= 0) {
        session.view->onFocus(true); // the knob first
        for (int i = 0; i < options.focus; ++i)
            session.view->onKeyDown(0, kHostTab, 0);
    }
    if (options.entry) {
        const platform::Point text = at({133, 192});
        // A double click is two full clicks whose last argument counts 1, then 2. The field is
        // checked before typing so that the text cannot go elsewhere.
        backend.mouseDown(knob, text, 0, 1);
        backend.mouseUp(knob, text);
        backend.mouseDown(knob, text, 0, 2);
        backend.mouseUp(knob, text);
        if (knob.openEntryField() == nullptr) {
            error = "the entry field did not open";
            return false;
        }
        backend.typeText(options.typed);
    }
    if (options.report && session.view->onKeyDown(0, kHostF1, 0) != kResultTrue) {
        error = "the report panel did not open";
        return false;
    }
    if (options.menu) {
        platform::View* help = backend.findView("zrv-issue-help");
        if (help == nullptr || !backend.click(*help)) {
            error = "the help popover did not open";
            return false;
        }
    }
    // The button is held, not clicked: the release comes only after the picture is written.
    if (options.pressed) backend.mouseDown(knob, at({217, 174}));
    host.advance(0);

    // The popover and the panel are windows of their own, so the editor's window alone would not
    // show them; here the windows are composed into one bitmap first.
    if (options.menu || options.report) {
        platform::Bitmap picture;
        if (!composeWindows(backend, host.window(), options.scale, 12, picture) ||
            !platform::writePng(pngPath, picture.pixels.data(), picture.width, picture.height, picture.stride)) {
            error = "cannot write " + pngPath;
            return false;
        }
    } else if (!backend.renderPng(host.window(), pngPath, options.scale)) {
        error = "cannot write " + pngPath;
        return false;
    }
    if (options.pressed) backend.mouseUp(knob, at({0, 0})); // released outside: no toggle
    return true;
}

} // namespace zrv::snapshot
