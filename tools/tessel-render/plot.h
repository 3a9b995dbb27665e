// The before/after picture of a render: the input and output spectrograms (log frequency from
// 100 Hz to Nyquist, dB colour scale) with the broadband gain change over time between them.
#pragma once

#include "tools/tessel-render/audio_file.h"

#include <string>

namespace zrv::render {

constexpr int plotWidth = 1200;
constexpr int plotHeight = 900;

// Writes a plotWidth x plotHeight PNG; throws AudioFileError when it cannot be written.
void writePlot(const std::string& path, const Audio& before, const Audio& after, const std::string& title);

} // namespace zrv::render
