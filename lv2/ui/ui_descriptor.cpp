// The one symbol the UI binary exports. Nothing is thrown across it: a failure to build the UI answers a
// null handle, and the other calls cannot fail.
#include "lv2/ui/tessel_ui.h"

#include <lv2/ui/ui.h>

#include <cstring>

namespace {

using zrv::monodial::lv2::TesselUi;

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    try {
        return TesselUi::instantiate(bundlePath, write, controller, widget, features);
    } catch (...) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle) {
    TesselUi::cleanup(static_cast<TesselUi*>(handle));
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer) {
    static_cast<TesselUi*>(handle)->portEvent(port, bufferSize, format, buffer);
}

int idle(LV2UI_Handle handle) {
    return static_cast<TesselUi*>(handle)->idle();
}

const LV2UI_Idle_Interface idleInterface{idle};

const void* extensionData(const char* uri) {
    if (uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
    return nullptr;
}

const LV2UI_Descriptor descriptor{ZRV_LV2_URI "#ui", instantiate, cleanup, portEvent, extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}
