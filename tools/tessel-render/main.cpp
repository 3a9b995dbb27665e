// tessel-render: renders audio files offline through the ZRV Tessel VST3 bundle, latency
// compensated, with an optional before/after picture.
#include "plugin/knob_policy.h"
#include "tools/tessel-render/audio_file.h"
#include "tools/tessel-render/automation.h"
#include "tools/tessel-render/plot.h"
#include "tools/tessel-render/plugin_host.h"
#include "tools/tessel-render/progress.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#ifndef ZRV_DEFAULT_BUNDLE
#define ZRV_DEFAULT_BUNDLE "ZRV Tessel.vst3"
#endif

namespace {

using namespace zrv::render;

constexpr const char* usage =
    "usage: tessel-render INPUT OUTPUT [options]\n"
    "\n"
    "Renders INPUT (WAV, AIFF or FLAC, mono or stereo, 44100/48000/88200/96000 Hz) through the\n"
    "ZRV Tessel plug-in into OUTPUT, sample-aligned with the input (the latency is compensated).\n"
    "OUTPUT takes the container its extension names (.wav, .aif/.aiff, .flac), else INPUT's;\n"
    "samples are 32-bit float (24-bit for FLAC).\n"
    "\n"
    "options:\n"
    "  --amount PLAIN      Amount as the knob shows it, -100 ... +100 or auto\n"
    "  --bypass            render with Bypass on\n"
    "  --automation FILE   Amount/Bypass points, one a line: TIME AMOUNT [on|off]\n"
    "                      (TIME in seconds; '#' starts a comment). Points reach the\n"
    "                      plug-in at their sample, as a host delivers automation\n"
    "  --block N           block size handed to the plug-in (default 512)\n"
    "  --plugin PATH       the .vst3 bundle (default: the one built with this tool)\n"
    "  --plot PNG          write a 1200x900 before/after spectrogram picture\n"
    "  --state FILE        load a saved plug-in state before rendering\n"
    "  --save-state FILE   save the plug-in state after rendering\n"
    "  --help              show this text\n";

struct Options {
    std::string input, output, plugin = ZRV_DEFAULT_BUNDLE, automation, plot, state, saveState;
    std::optional<double> amount;
    bool bypass = false;
    int block = 512;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (a == "--amount") {
            const auto text = value();
            double n = 0.5;
            if (!parseAmount(text, n)) throw UsageError("bad Amount \"" + text + "\" (-100 ... +100 or auto)");
            o.amount = n;
        } else if (a == "--bypass") {
            o.bypass = true;
        } else if (a == "--automation") {
            o.automation = value();
        } else if (a == "--block") {
            const auto text = value();
            std::size_t used = 0;
            long n = 0;
            try {
                n = std::stol(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != text.size() || n < 1 || n > 65536)
                throw UsageError("bad block size \"" + text + "\" (1 ... 65536)");
            o.block = static_cast<int>(n);
        } else if (a == "--plugin") {
            o.plugin = value();
        } else if (a == "--plot") {
            o.plot = value();
        } else if (a == "--state") {
            o.state = value();
        } else if (a == "--save-state") {
            o.saveState = value();
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            throw UsageError("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) throw UsageError("expected INPUT and OUTPUT");
    o.input = positional[0];
    o.output = positional[1];
    return o;
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AudioFileError("cannot read state file " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const auto target = std::filesystem::absolute(path);
    const auto temp = temporarySibling(target);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw AudioFileError("cannot write state file " + path);
    }
    std::filesystem::rename(temp, target);
}

std::string amountText(double normalized) {
    char buf[16];
    zrv::monodial::knob_policy::format(normalized, buf, sizeof buf);
    return buf;
}

int run(const Options& o) {
    const auto started = std::chrono::steady_clock::now();
    const Audio in = readAudio(o.input);
    const int rate = in.sampleRate;
    if (rate != 44100 && rate != 48000 && rate != 88200 && rate != 96000)
        throw AudioFileError(o.input + " is at " + std::to_string(rate) +
                             " Hz; the effect accepts 44100, 48000, 88200 and 96000 Hz");
    const int container = containerFor(o.output, in.majorFormat);
    std::vector<AutomationPoint> automation;
    if (!o.automation.empty()) automation = readAutomation(o.automation);
    std::vector<std::uint8_t> state;
    if (!o.state.empty()) state = readBytes(o.state);

    PluginHost host(o.plugin);
    if (!o.state.empty()) host.loadState(state);
    const int channels = static_cast<int>(in.channels.size());
    host.start(rate, channels, o.block);
    const long latency = std::max(0, host.latency());
    const long frames = in.frames();
    const long total = frames + latency;

    Audio out;
    out.sampleRate = rate;
    out.majorFormat = container;
    out.channels.assign(in.channels.size(), std::vector<float>(static_cast<std::size_t>(frames)));

    std::vector<std::vector<float>> inBlock(in.channels.size(), std::vector<float>(o.block));
    std::vector<std::vector<float>> outBlock(in.channels.size(), std::vector<float>(o.block));
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    for (std::size_t c = 0; c < in.channels.size(); ++c) {
        inPtrs.push_back(inBlock[c].data());
        outPtrs.push_back(outBlock[c].data());
    }

    std::vector<ParameterPoint> points;
    if (o.amount) points.push_back({PluginHost::amountId, 0, *o.amount});
    if (o.bypass || !o.state.empty() || !automation.empty())
        points.push_back({PluginHost::bypassId, 0, o.bypass ? 1.0 : 0.0});
    std::size_t nextPoint = 0;

    Progress progress(total);
    for (long pos = 0; pos < total; pos += o.block) {
        const int n = static_cast<int>(std::min<long>(o.block, total - pos));
        for (std::size_t c = 0; c < in.channels.size(); ++c)
            for (int i = 0; i < n; ++i)
                inBlock[c][static_cast<std::size_t>(i)] =
                    pos + i < frames ? in.channels[c][static_cast<std::size_t>(pos + i)] : 0.0f;
        while (nextPoint < automation.size()) {
            const long at = std::lround(automation[nextPoint].seconds * rate);
            if (at >= pos + n) break;
            const auto offset = static_cast<std::int32_t>(std::max(0L, at - pos));
            points.push_back({PluginHost::amountId, offset, automation[nextPoint].amount});
            points.push_back({PluginHost::bypassId, offset, automation[nextPoint].bypass ? 1.0 : 0.0});
            ++nextPoint;
        }
        std::stable_sort(points.begin(), points.end(),
                         [](const ParameterPoint& a, const ParameterPoint& b) { return a.offset < b.offset; });
        host.process(inPtrs, outPtrs, n, points);
        points.clear();
        for (std::size_t c = 0; c < in.channels.size(); ++c)
            for (int i = 0; i < n; ++i) {
                const long t = pos + i - latency;
                if (t >= 0 && t < frames) out.channels[c][static_cast<std::size_t>(t)] = outBlock[c][static_cast<std::size_t>(i)];
            }
        progress.update(pos + n);
    }
    progress.finish();
    host.stop();

    if (!o.saveState.empty()) writeBytes(o.saveState, host.saveState());
    writeAudio(o.output, out, container);
    if (!o.plot.empty()) {
        std::string title = std::filesystem::path(o.input).filename().string() + " through " + host.effectName();
        if (o.bypass) title += ", bypassed";
        else if (automation.empty() && o.amount) title += ", Amount " + amountText(*o.amount);
        else if (!automation.empty()) title += ", automated";
        writePlot(o.plot, in, out, title);
    }

    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double duration = static_cast<double>(frames) / rate;
    std::printf("%s: %.2f s of %s audio at %d Hz in %.2f s (%.1fx real time), latency compensated: %ld samples\n",
                o.output.c_str(), duration, channels == 1 ? "mono" : "stereo", rate, elapsed,
                elapsed > 0 ? duration / elapsed : 0.0, latency);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(parseOptions(argc, argv));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tessel-render: %s (see tessel-render --help)\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessel-render: %s\n", e.what());
        return 1;
    }
}
