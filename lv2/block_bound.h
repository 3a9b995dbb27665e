// The longest run the DSP prepares the engine for, from the host's buf-size options. Read once in
// instantiate (main thread); allocates nothing.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>

namespace zrv::monodial::lv2 {

// Without a bound from the host: the largest block that costs no latency beyond the engine's minimum buffer
// delay (2048 samples below 88200 Hz, 4096 from 88200 Hz on). Longer runs are cut into blocks of this size.
std::int32_t defaultMaxBlock(double sampleRate);

struct BlockBound {
    bool valid = true; // false: the host offered a bound the engine cannot take
    std::int32_t maxBlock = 0;
};

// bufsz:maxBlockLength when the host offers it through options:options (with urid:map to read it), else
// the larger of bufsz:nominalBlockLength and the default, else the default. A bound below 1 or above
// 65536 samples is not valid.
BlockBound readBlockBound(double sampleRate, const LV2_Feature* const* features);

} // namespace zrv::monodial::lv2
