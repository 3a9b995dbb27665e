/*
 * Supplies the records by which a host identifies the module and its effect, and stops compilation
 * if either build setting is undefined.
 */
#include "plugin/class_info.h"

#ifndef ZRV_VENDOR_NAME
#error "ZRV_VENDOR_NAME must be set by the build"
#endif
#ifndef ZRV_VENDOR_URL
#error "ZRV_VENDOR_URL must be set by the build"
#endif

namespace zrv::monodial {

using namespace Steinberg;

// Hosts store this id in saved projects, so changing a byte stops them finding the effect; listing
// single bytes keeps the order independent of platform.
const TUID kEffectClassId = {'\x16', '\x93', '\x11', '\xCC', '\x0E', '\x61', '\x52', '\x5A',
                             '\xB0', '\xB0', '\xC9', '\x82', '\x87', '\x04', '\x6D', '\xBB'};

PFactoryInfo factoryInfo() { return PFactoryInfo(ZRV_VENDOR_NAME, ZRV_VENDOR_URL, "", PFactoryInfo::kUnicode); }

const PClassInfo2& effectClassInfo() {
    // The vendor stays empty so that hosts show the factory's.
    static const PClassInfo2 info(kEffectClassId, PClassInfo::kManyInstances, "Audio Module Class", "ZRV Tessel", 0,
                                  "Fx|Dynamics", "", "2.0.0", "VST 3.8.1");
    return info;
}

} // namespace zrv::monodial
