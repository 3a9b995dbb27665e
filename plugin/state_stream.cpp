/*
 * Stores two values in a host stream in one fixed field order and parses them back. readState
 * gathers the fields in locals and assigns them to the caller's state only after every check has
 * passed, so a rejected stream changes nothing.
 */
#include "plugin/state_stream.h"

#include "base/source/fstreamer.h"

#include <cmath>
#include <cstdint>

namespace zrv::monodial {
namespace {

using Steinberg::kResultFalse;
using Steinberg::kResultOk;

constexpr std::uint32_t kMagic = 0x3142525Au; // "ZRB1" read as a little-endian word
constexpr std::uint32_t kVersion = 2;

} // namespace

Steinberg::tresult writeState(Steinberg::IBStream* stream, const SavedState& state) noexcept {
    if (stream == nullptr) return Steinberg::kInvalidArgument;
    // Both functions are noexcept, so an exception leaving this block would end in std::terminate
    // inside the host.
    try {
        Steinberg::IBStreamer out(stream, kLittleEndian);
        if (!out.writeInt32u(kMagic) || !out.writeInt32u(kVersion) || !out.writeInt32u(state.bypass ? 1u : 0u) ||
            !out.writeDouble(state.amount))
            return kResultFalse;
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

Steinberg::tresult readState(Steinberg::IBStream* stream, SavedState& state) noexcept {
    if (stream == nullptr) return Steinberg::kInvalidArgument;
    try {
        Steinberg::IBStreamer in(stream, kLittleEndian);
        Steinberg::uint32 magic = 0, version = 0, bypass = 0;
        if (!in.readInt32u(magic) || !in.readInt32u(version) || !in.readInt32u(bypass)) return kResultFalse;
        if (magic != kMagic || (version != 1 && version != 2) || bypass > 1) return kResultFalse;

        // A version 1 stream has no such field and keeps 0.5, the default in SavedState.
        double amount = 0.5;
        if (version == 2) {
            if (!in.readDouble(amount) || !std::isfinite(amount) || amount < 0.0 || amount > 1.0) return kResultFalse;
        }

        // Nothing may follow the last field.
        Steinberg::int8 extra = 0;
        Steinberg::int32 got = 0;
        const Steinberg::tresult result = stream->read(&extra, 1, &got);
        // Either result is accepted at the end of the stream and the byte count decides: a 21-byte
        // version 2 stream gives got = 1 and is refused.
        if (got != 0 || (result != kResultOk && result != kResultFalse)) return kResultFalse;

        state.bypass = bypass == 1;
        state.amount = amount;
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

} // namespace zrv::monodial
