// The effect's persisted state as the host stores it in its project: 20 bytes, little-endian — the magic
// "ZRB1", version 2, Bypass 0 or 1, the normalized Amount as a double. Version 1 (12 bytes, no Amount)
// still loads. Main thread; allocates nothing.
#pragma once

#include "pluginterfaces/base/ibstream.h"

namespace zrv::monodial {

struct SavedState {
    bool bypass = false;
    double amount = 0.5;
};

// kInvalidArgument for a null stream; kResultFalse when a write fails (what was written stays).
Steinberg::tresult writeState(Steinberg::IBStream* stream, const SavedState& state) noexcept;
// kInvalidArgument for a null stream; kResultFalse for any malformed stream (short, long, wrong magic,
// unsupported version, bad field), leaving `state` untouched; kResultOk otherwise.
Steinberg::tresult readState(Steinberg::IBStream* stream, SavedState& state) noexcept;

} // namespace zrv::monodial
