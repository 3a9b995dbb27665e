// What the module tells the host about itself: the factory information (vendor and web address are build
// settings) and the one effect class with its fixed 16-byte class id. Built once; read-only afterwards.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

namespace zrv::monodial {

// The class id bytes 16 93 11 CC 0E 61 52 5A B0 B0 C9 82 87 04 6D BB, in this order.
extern const Steinberg::TUID kEffectClassId;

Steinberg::PFactoryInfo factoryInfo();
// Built on first use (thread-safe) and kept for the life of the module.
const Steinberg::PClassInfo2& effectClassInfo();

} // namespace zrv::monodial
