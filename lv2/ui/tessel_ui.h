// One instance of the LV2 X11 UI: the editor embedded into the host's ui:parent window on an X connection
// of its own, its size told to the host through ui:resize, driven only by the host's idle calls (no thread
// of ours, no waiting), and reaching the plug-in only through its control ports (PortKnobClient). UI
// thread only. The host may destroy the UI from inside a call the UI makes (write_function, touch): the
// views are detached at once, and what the idle call in progress still uses is freed when it returns.
#pragma once

#include "lv2/ui/idle_run_loop.h"
#include "lv2/ui/port_knob_client.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zrv::platform {
class View;
}

namespace zrv::monodial::editor {
class IssueHeaderSlot;
class X11HostParent;
class ZRVTesselVST3View;
} // namespace zrv::monodial::editor

namespace zrv::monodial::lv2 {

class TesselUi {
public:
    // Null when the host gives no ui:parent or does not announce ui:idleInterface, no display can be opened
    // or the artwork in the bundle cannot be loaded. `widget` receives the X window embedded into the parent.
    static TesselUi* instantiate(const char* bundlePath, LV2UI_Write_Function write,
                                 LV2UI_Controller controller, LV2UI_Widget* widget,
                                 const LV2_Feature* const* features);
    static void cleanup(TesselUi* ui);

    // One iteration of the editor's loop: X events, timers, posted work, drawing. Answers 0, or 1 once the
    // UI is gone.
    int idle();
    void portEvent(std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format, const void* buffer);

private:
    TesselUi() = default;
    ~TesselUi();
    bool build(unsigned long parentWindow, const std::string& bundlePath);
    void close();

    std::shared_ptr<PortKnobClient> client;
    IdleRunLoop loop;
    std::unique_ptr<editor::X11HostParent> parent; // destroyed before the loop it watches on
    std::shared_ptr<editor::ZRVTesselVST3View> knob;
    std::shared_ptr<platform::View> container;
    std::shared_ptr<editor::IssueHeaderSlot> header;
    int idleDepth = 0;
    bool closed = false;
};

} // namespace zrv::monodial::lv2
