// The plug-in view the host sees: answers the platform type, sizes and size rules, and once attached owns
// the editor's views (a container, the knob view, the header bar when there is one), forwarding the host's
// wheel, keys and focus to the knob view. No editing logic of its own. Host UI thread only.
#pragma once

#include "editor/issue_header_slot.h"
#include "face_common/knob_client.h"

#include "platform/bundle.h"
#include "platform/ui/main_thread.h"

#include "public.sdk/source/common/pluginview.h"

#include <memory>
#include <optional>

namespace zrv::platform {
class View;
}

namespace zrv::monodial::editor {
class IssueHeaderSlot;
class X11HostParent;
class ZRVTesselVST3View;
} // namespace zrv::monodial::editor

namespace zrv::monodial {

class HostRunLoop;

class NativeKnobView : public Steinberg::CPluginView {
public:
    static constexpr Steinberg::int32 kDefaultWidth = static_cast<Steinberg::int32>(editor::kEditorWidth);
    static constexpr Steinberg::int32 kDefaultHeight = static_cast<Steinberg::int32>(editor::kEditorHeight);
    static constexpr Steinberg::int32 kMinWidth = 78;
    static constexpr Steinberg::int32 kMaxWidth = 628;
    static constexpr Steinberg::int32 kMinHeight = 79;
    static constexpr Steinberg::int32 kMaxHeight = 636;
    static constexpr double kAspectTolerance = 1.1;
    static constexpr double kHeaderRatio = editor::kHeaderBarHeight / editor::kEditorWidth;
    static constexpr double kKnobAreaHeight = editor::kEditorHeight - editor::kHeaderBarHeight;

    // `uiThread`: the host's UI thread, the only one attached() accepts.
    NativeKnobView(KnobClient& client, Steinberg::FUnknown* controller, platform::ThreadId uiThread);
    ~NativeKnobView() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // Where the artwork comes from: the bundle of this module unless set (tests and tools that link the
    // editor into an executable point it at the built bundle).
    void setArtworkBundle(platform::Bundle bundle) { artwork = std::move(bundle); }

    // The live views while attached, null otherwise (tests, the snapshot tool).
    editor::ZRVTesselVST3View* knobView() const { return knob.get(); }
    platform::View* containerView() const { return container.get(); }

private:
    void layout(int width, int height);
    void releaseHostWindow();
    // A counted reference to the effect for the knob view: it keeps the effect alive while the view exists.
    std::shared_ptr<const void> retainedController() const;
    template <typename Call> Steinberg::tresult forward(Call call);

    KnobClient* client;
    Steinberg::FUnknown* controller;
    platform::ThreadId uiThread;
    std::shared_ptr<editor::ZRVTesselVST3View> knob;
    std::shared_ptr<platform::View> container;
    std::shared_ptr<editor::IssueHeaderSlot> header;
    bool removing = false;
    std::optional<platform::Bundle> artwork;
    std::unique_ptr<HostRunLoop> hostLoop;            // while attached to a host's X11 window
    std::unique_ptr<editor::X11HostParent> x11Parent; // on that loop
    double pixelScale = 1;                     // host pixels per editor point (an X display's Xft.dpi / 96)
};

// The editor for `client`, attachable on `uiThread` only; one reference for the caller, or null when there
// is no controller or building the adapter fails.
Steinberg::IPlugView* makeKnobView(KnobClient& client, Steinberg::FUnknown* controller,
                                   platform::ThreadId uiThread);

} // namespace zrv::monodial
