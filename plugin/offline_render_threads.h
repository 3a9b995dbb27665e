// A private interface of the effect for the project's own offline render tool, which reaches the effect
// only through VST3 interfaces: the tool allows the effect a second thread in offline set-ups (its
// detector then runs beside the vocal stage, with the same output). Hosts do not know this interface, so
// in a host the effect never starts a thread of its own for direct mode.
#pragma once

#include "pluginterfaces/base/funknown.h"

namespace zrv::monodial {

class IOfflineRenderThreads : public Steinberg::FUnknown {
public:
    // Main thread, before setupProcessing: how many threads one effect may use for offline processing
    // (1 or 2; kInvalidArgument otherwise). Applies from the next set-up on; real-time set-ups ignore it.
    virtual Steinberg::tresult PLUGIN_API setOfflineThreads(Steinberg::int32 threads) = 0;
};

// Not a FUID member: the module and the tool each use the bytes as they are.
inline constexpr Steinberg::TUID kOfflineRenderThreadsIid =
    INLINE_UID(0x5A525654, 0x4F46464C, 0x54485244, 0x00000001);

} // namespace zrv::monodial
