// The plug-in view the host sees: answers the platform type, sizes and size rules, and once attached owns
// the editor's views (a container, the knob view, the header bar when there is one), forwarding the host's
// wheel, keys and focus to the knob view. No editing logic of its own. Host UI thread only.
#pragma once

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

class NativeKnobView : public Steinberg::CPluginView {
public:
    static constexpr Steinberg::int32 kDefaultWidth = 157;
    static constexpr Steinberg::int32 kDefaultHeight = 159;
    static constexpr Steinberg::int32 kMinWidth = 78;
    static constexpr Steinberg::int32 kMaxWidth = 628;
    static constexpr Steinberg::int32 kMinHeight = 79;
    static constexpr Steinberg::int32 kMaxHeight = 636;
    static constexpr double kAspectTolerance = 1.1;
    static constexpr double kHeaderRatio = 26.0 / 157.0;
    static constexpr double kKnobAreaHeight = 133.0;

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
    ZRVTesselVST3View* knobView() const { return knob.get(); }
    platform::View* containerView() const { return container.get(); }

private:
    void layout(int width, int height);
    template <typename Call> Steinberg::tresult forward(Call call);

    KnobClient* client;
    Steinberg::FUnknown* controller;
    platform::ThreadId uiThread;
    std::shared_ptr<ZRVTesselVST3View> knob;
    std::shared_ptr<platform::View> container;
    std::shared_ptr<IssueHeaderSlot> header;
    bool removing = false;
    std::optional<platform::Bundle> artwork;
    std::unique_ptr<X11HostParent> x11Parent; // while attached to a host's X11 window
    double pixelScale = 1;                     // host pixels per editor point (an X display's Xft.dpi / 96)
};

// The editor for `client`, attachable on `uiThread` only; one reference for the caller, or null when there
// is no controller or building the adapter fails.
Steinberg::IPlugView* makeKnobView(KnobClient& client, Steinberg::FUnknown* controller,
                                   platform::ThreadId uiThread);

} // namespace zrv::monodial::editor
