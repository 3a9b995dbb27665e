// The DSP binary's one export: the descriptors of the mono and the stereo plug-in.
#include "lv2/instance.h"

#include <lv2/core/lv2.h>

#ifndef ZRV_LV2_URI
#error "ZRV_LV2_URI must be set by the build"
#endif

namespace {

using zrv::monodial::lv2::Instance;

// The channel count is a template argument, so each descriptor gets its own function and needs no
// lookup by URI.
template <std::int32_t Channels>
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    // Ownership passes to the host until cleanup deletes the instance; a null from create goes on
    // as a null handle, which tells the host that instantiation failed.
    return Instance::create(rate, Channels, features).release();
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    static_cast<Instance*>(handle)->connect(port, data);
}

void activate(LV2_Handle handle) {
    static_cast<Instance*>(handle)->activate();
}

void run(LV2_Handle handle, uint32_t samples) {
    static_cast<Instance*>(handle)->run(samples);
}

void cleanup(LV2_Handle handle) {
    delete static_cast<Instance*>(handle);
}

const void* extensionData(const char*) {
    return nullptr;
}

const LV2_Descriptor descriptors[] = {
    {ZRV_LV2_URI "#mono", instantiate<1>, connectPort, activate, run, nullptr, cleanup, extensionData},
    {ZRV_LV2_URI "#stereo", instantiate<2>, connectPort, activate, run, nullptr, cleanup, extensionData},
};

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    // Hosts count up from 0 until they get null: 0 is mono, 1 is stereo, 2 ends the list.
    return index < sizeof descriptors / sizeof descriptors[0] ? &descriptors[index] : nullptr;
}
