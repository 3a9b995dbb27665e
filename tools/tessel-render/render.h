// One render of one file through its own effect instance: the input is streamed in blocks through the
// plug-in (latency compensated) into the output and, when asked, the delta, the picture, the saved state
// and the JSON report. Every output is staged before the first block and all are renamed into place
// together at the end, or none is. Safe to run several at once on different files.
#pragma once

#include "tools/tessel-render/analysis.h"
#include "tools/tessel-render/audio_file.h"
#include "tools/tessel-render/automation.h"
#include "tools/tessel-render/plugin_host.h"
#include "tools/tessel-render/progress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zrv::render {

// What every job of a run shares.
struct Settings {
    std::optional<double> amount; // normalized
    bool bypass = false;
    std::vector<AutomationPoint> automation;
    std::string automationFile;
    std::optional<std::vector<std::uint8_t>> state;
    std::string stateFile;
    std::optional<SampleFormat> bits;
    int block = 512;
    int threads = 1; // per effect instance
};

struct Job {
    std::string input, output, delta, plot, saveState, json; // empty: not written
};

struct Outcome {
    std::string input, output, effect, amount;
    int sampleRate = 0, channels = 0;
    long frames = 0, latency = 0;
    SampleFormat format = SampleFormat::float32;
    double elapsed = 0; // seconds
    std::vector<Levels> inputLevels, outputLevels;
    std::vector<BandCut> bands;
};

// Throws (AudioFileError, HostError, OutputError, ...) with a one-line reason; nothing is left behind.
// The input is opened once (it may be a pipe). countFrames: add the input's length to the progress total
// (when the caller has not).
Outcome render(const Job& job, const Settings& settings, PluginModule& module, Progress& progress,
               bool countFrames);

} // namespace zrv::render
