// The JSON report of renders: one object per file (duration, rate, channels, latency, speed, input and
// output peak and RMS per channel, and the cut per third-octave band).
#pragma once

#include "tools/tessel-render/render.h"

#include <string>

namespace zrv::render {

std::string reportJson(const Outcome& outcome);
// A batch: one object per file, in the order given; a failed file has its input and the error.
struct BatchEntry {
    std::string input;
    std::optional<Outcome> outcome;
    std::string error;
};
std::string reportJson(const std::vector<BatchEntry>& entries);

} // namespace zrv::render
