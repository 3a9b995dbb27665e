// Port indices of the two LV2 plug-ins (mono and stereo), shared by the DSP binary, its Turtle description
// and the UI binary. Control ports come first so both plug-ins number them alike.
#pragma once

#include <cstdint>

namespace zrv::monodial::lv2 {

enum Port : std::uint32_t {
    kAmountPort = 0,    // control in, -100 ... +100, default 0 ("Auto")
    kEnabledPort = 1,   // control in, lv2:enabled: 1 processes, 0 is the host's bypass
    kLatencyPort = 2,   // control out, lv2:latency
    kFreewheelPort = 3, // control in, lv2:freeWheeling
    kFirstAudioPort = 4 // then the inputs, then the outputs: mono 4 in, 5 out; stereo 4, 5 in, 6, 7 out
};

} // namespace zrv::monodial::lv2
