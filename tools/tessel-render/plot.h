// The before/after picture of a render, on one log-frequency axis (100 Hz to the file's Nyquist) and one
// time axis: input and output spectrograms (dB colour scale), the gain change per frequency (output over
// input, dB) and the broadband gain change over time. Drawn from the streamed analysis' columns.
#pragma once

#include "tools/tessel-render/analysis.h"

#include <string>

namespace zrv::render {

constexpr int plotWidth = 1200;
constexpr int plotHeight = 900;
// The spectrogram columns the picture needs from the analysis.
int plotColumns();

// Writes a plotWidth x plotHeight PNG into the open file descriptor fd; throws OutputError on failure.
void writePlot(int fd, const std::string& name, const Analysis& analysis, const std::string& title);

} // namespace zrv::render
