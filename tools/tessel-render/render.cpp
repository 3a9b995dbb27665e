/*
 * Streams one audio file through its own effect instance and lines the result up with the input.
 * Each block is read, kept in a delay ring and handed to the effect with the parameter changes due
 * in it; what comes back, less the leading latency samples, goes to the output writer, the
 * optional delta writer and the analysis. The loop runs latency samples past the input's end so
 * that as many frames are written as were read. The picture, saved state and JSON follow once the
 * audio is complete, and a single commit at the very end puts the files in place.
 */
#include "tools/tessel-render/render.h"

#include "face_common/knob_policy.h"
#include "tools/tessel-render/output_files.h"
#include "tools/tessel-render/plot.h"
#include "tools/tessel-render/report.h"
#include "tools/tessel-render/state_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace zrv::render {
namespace {

// The message in checkRate spells out the same four rates, so a change here has to be made there
// too.
bool acceptedRate(int rate) {
    return rate == 44100 || rate == 48000 || rate == 88200 || rate == 96000;
}

void checkRate(const std::string& path, int rate) {
    if (!acceptedRate(rate))
        throw AudioFileError(path + " is at " + std::to_string(rate) +
                             " Hz; the effect accepts 44100, 48000, 88200 and 96000 Hz");
}

// A write may take just part of the data, so the loop moves on by what was accepted and asks again
// for the rest. An interrupted call is repeated, not reported; a result of 0 counts as a failure,
// which also keeps the loop from spinning.
void writeAll(int fd, const void* data, std::size_t size, const std::string& name) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw OutputError("cannot write " + name + ": " + std::strerror(errno));
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::string amountText(double normalized) {
    char buf[16];
    zrv::monodial::knob_policy::format(normalized, buf, sizeof buf);
    return buf;
}

// The input delayed by the latency, so that it lines up with the output: a ring of latency + one block.
class DelayLine {
public:
    // The size is just enough: after a block is written at pos, the oldest sample still wanted is
    // pos - latency, and the ring reaches back at least that far. Anything smaller would overwrite
    // input before its output arrives.
    DelayLine(int channels, long latency, int block)
        : size_(latency + block),
          ring_(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(size_))) {}
    // n <= block, so a call's slots are at most two runs: from pos modulo the size to the end, then on
    // from the start.
    void write(const std::vector<std::vector<float>>& in, long pos, int n) {
        const Runs r = runs(pos, n);
        for (std::size_t c = 0; c < ring_.size(); ++c) {
            std::copy_n(in[c].begin(), r.first, ring_[c].begin() + r.start);
            std::copy_n(in[c].begin() + r.first, n - r.first, ring_[c].begin());
        }
    }
    void read(std::vector<std::vector<float>>& out, long pos, int n) const {
        const Runs r = runs(pos, n);
        for (std::size_t c = 0; c < ring_.size(); ++c) {
            std::copy_n(ring_[c].begin() + r.start, r.first, out[c].begin());
            std::copy_n(ring_[c].begin(), n - r.first, out[c].begin() + r.first);
        }
    }

private:
    struct Runs {
        long start; // slot of pos
        int first;  // values up to the end of the ring
    };
    // With latency 100 and block 512 the ring has 612 slots. A write of 512 at pos 512 starts at
    // slot 512, puts 100 values up to the end and the other 412 from slot 0. Without a wrap first
    // equals n and the second copy moves nothing.
    Runs runs(long pos, int n) const {
        const long start = pos % size_;
        return {start, static_cast<int>(std::min<long>(n, size_ - start))};
    }

    long size_;
    std::vector<std::vector<float>> ring_;
};

// The pointers stay valid as long as the channel vectors are not resized; render takes them once,
// before its loop, and afterwards changes only the contents.
std::vector<const float*> pointers(const std::vector<std::vector<float>>& planar) {
    std::vector<const float*> p;
    for (const auto& ch : planar)
        p.push_back(ch.data());
    return p;
}

} // namespace

// settings.block must be positive: it is the loop's step and the size of every channel buffer. An
// input with no frames still runs the latency through the effect and writes no samples.
Outcome render(const Job& job, const Settings& settings, PluginModule& module, Progress& progress,
               bool countFrames) {
    const auto started = std::chrono::steady_clock::now();
    AudioReader reader(job.input);
    const int rate = reader.sampleRate();
    checkRate(job.input, rate);
    const int channels = reader.channels();
    const long frames = reader.frames();
    const int container = containerFor(job.output);
    // An explicit sample format wins; otherwise it is chosen from the input's subtype and the
    // output's container. The delta shares that format but may have another container, so both are
    // checked, before anything is staged.
    const SampleFormat format = settings.bits.value_or(keptFormat(reader.subtype(), container));
    for (const auto& [path, c] :
         {std::pair{job.output, container}, std::pair{job.delta, containerFor(job.delta)}})
        if (!path.empty())
            if (const auto problem = formatProblem(format, c); !problem.empty())
                throw AudioFileError("cannot write " + path + ": " + problem);

    // Declared ahead of the writers, so when an exception unwinds this function they are destroyed
    // first, while the staged files still exist as an object.
    OutputFiles files;
    const int audioFd = files.stage(job.output, "OUTPUT");
    const int deltaFd = job.delta.empty() ? -1 : files.stage(job.delta, "--delta");
    const int plotFd = job.plot.empty() ? -1 : files.stage(job.plot, "--plot");
    const int stateFd = job.saveState.empty() ? -1 : files.stage(job.saveState, "--save-state");
    // "-" is not taken as a path: no file is staged and no JSON is written here, yet the analysis
    // below is still told that a report is wanted.
    const int jsonFd = job.json.empty() || job.json == "-" ? -1 : files.stage(job.json, "--json");

    PluginHost host(module);
    if (settings.state) {
        try {
            host.loadState(*settings.state);
        } catch (const HostError&) {
            // The host's refusal carries no detail for the user, so the bytes are examined again
            // for a reason. If they look well formed, the general wording stands in.
            auto problem = stateProblem(*settings.state);
            if (problem.empty()) problem = "the effect refused it";
            throw HostError("cannot use the state " + settings.stateFile + ": " + problem);
        }
    }
    host.start(rate, channels, settings.block, settings.threads);
    const long latency = std::max(0, host.latency());
    const long total = frames + latency;
    // Drawing counts as a tenth of the frames but at least two seconds' worth: at 48000 Hz a 10 s
    // file gets 96000 units, not 48000, and a 60 s file gets 288000. The same number is advanced
    // after the picture, so the bar ends full.
    const long drawUnits = job.plot.empty() ? 0 : std::max(frames / 10, 2L * rate);
    progress.addTotal((countFrames ? total : latency) + drawUnits);

    AudioWriter writer(audioFd, job.output, container, format, rate, channels);
    std::optional<AudioWriter> deltaWriter;
    if (deltaFd >= 0)
        deltaWriter.emplace(deltaFd, job.delta, containerFor(job.delta), format, rate, channels);
    Analysis analysis(rate, channels, frames, !job.json.empty(), job.plot.empty() ? 0 : plotColumns());

    const auto block = static_cast<std::size_t>(settings.block);
    const auto planar = [&] {
        return std::vector<std::vector<float>>(static_cast<std::size_t>(channels), std::vector<float>(block));
    };
    auto inBlock = planar(), outBlock = planar(), dryBlock = planar(), deltaBlock = planar();
    std::vector<float*> outPtrs;
    for (auto& ch : outBlock)
        outPtrs.push_back(ch.data());
    const auto inPtrs = pointers(inBlock), dryPtrs = pointers(dryBlock), deltaPtrs = pointers(deltaBlock);
    std::vector<const float*> out(static_cast<std::size_t>(channels));
    DelayLine dry(channels, latency, settings.block);

    std::vector<ParameterPoint> points;
    if (settings.amount) points.push_back({PluginHost::amountId, 0, *settings.amount});
    // Bypass is sent explicitly whenever a state was loaded, so a state saved with bypass on is
    // still rendered with the effect on unless settings.bypass asks otherwise. Amount has no such
    // default: without settings.amount the state's own value is left alone.
    if (settings.bypass || settings.state || !settings.automation.empty())
        points.push_back({PluginHost::bypassId, 0, settings.bypass ? 1.0 : 0.0});
    std::size_t nextPoint = 0;
    const auto& automation = settings.automation;

    long read = 0;
    for (long pos = 0; pos < total; pos += settings.block) {
        const int n = static_cast<int>(std::min<long>(settings.block, total - pos));
        int got = 0;
        if (read < frames) {
            got = reader.read(inBlock, static_cast<int>(std::min<long>(n, frames - read)));
            if (got == 0) throw AudioFileError("cannot read " + job.input + ": the file ends early");
            read += got;
        }
        // Past the input's end got is 0 and the block is all silence, which pushes the last
        // latency samples out of the effect.
        for (auto& ch : inBlock)
            std::fill(ch.begin() + got, ch.begin() + n, 0.0f);
        dry.write(inBlock, pos, n);

        while (nextPoint < automation.size()) {
            // The points must be in time order, as the scan stops at the first one beyond this
            // block. At 48000 Hz a point at 0.5 s is sample 24000; with blocks of 512 it falls in
            // the block at 23552, at offset 448.
            const long at = std::lround(automation[nextPoint].seconds * rate);
            if (at >= pos + n) break;
            const auto offset = static_cast<std::int32_t>(std::max(0L, at - pos));
            points.push_back({PluginHost::amountId, offset, automation[nextPoint].amount});
            points.push_back({PluginHost::bypassId, offset, automation[nextPoint].bypass ? 1.0 : 0.0});
            ++nextPoint;
        }
        // Stability matters at equal offsets: an automation point at time 0 has to stay behind the
        // starting values pushed before the loop, so that it is the later change.
        std::stable_sort(points.begin(), points.end(), [](const ParameterPoint& a, const ParameterPoint& b) {
            return a.offset < b.offset;
        });
        host.process(inPtrs, outPtrs, n, points);
        points.clear();

        // Output sample i of this block belongs at pos + i - latency of the input's timeline.
        const long first = std::max(pos, latency) - pos;
        // With latency 700 and block 512 the first block gives first 700 and last 512, so nothing
        // is written. The second gives first 188 and 324 samples, matched with the dry input from
        // position 0.
        const long last = std::min<long>(n, frames + latency - pos);
        if (last > first) {
            const int count = static_cast<int>(last - first);
            for (std::size_t c = 0; c < out.size(); ++c)
                out[c] = outBlock[c].data() + first;
            writer.write(out, count);
            dry.read(dryBlock, pos + first - latency, count);
            // Dry minus processed: the delta holds what the effect took away, and is silent where
            // the output equals the delayed input.
            if (deltaWriter) {
                for (std::size_t c = 0; c < deltaBlock.size(); ++c)
                    for (int i = 0; i < count; ++i)
                        deltaBlock[c][static_cast<std::size_t>(i)] =
                            dryBlock[c][static_cast<std::size_t>(i)] - out[c][i];
                deltaWriter->write(deltaPtrs, count);
            }
            analysis.push(dryPtrs, out, count);
        }
        progress.advance(n);
    }
    host.stop();
    writer.close();
    if (deltaWriter) deltaWriter->close();
    analysis.finish();

    Outcome o;
    o.input = job.input;
    o.output = job.output;
    o.effect = host.effectName();
    // The order is the precedence: bypass hides every other setting, and automation hides a fixed
    // Amount even though that was sent as the starting value.
    o.amount = settings.bypass                ? "bypassed"
               : !settings.automation.empty() ? "automated (" + settings.automationFile + ")"
               : settings.amount              ? amountText(*settings.amount)
               : settings.state               ? "from the state " + settings.stateFile
                                              : "default";
    o.sampleRate = rate;
    o.channels = channels;
    o.frames = frames;
    o.latency = latency;
    o.format = format;
    o.inputLevels = analysis.inputLevels();
    o.outputLevels = analysis.outputLevels();
    o.bands = analysis.bands();

    if (plotFd >= 0) {
        progress.phase("drawing");
        std::string title = std::filesystem::path(job.input).filename().string() + " through " + o.effect;
        if (settings.bypass)
            title += ", bypassed";
        else if (!automation.empty())
            title += ", automated";
        else if (settings.amount)
            title += ", Amount " + amountText(*settings.amount);
        writePlot(plotFd, job.plot, analysis, title);
        progress.advance(drawUnits);
    }
    if (stateFd >= 0) {
        const auto bytes = host.saveState();
        writeAll(stateFd, bytes.data(), bytes.size(), job.saveState);
    }
    // Taken before the JSON is built because the report carries it; it covers the drawing and the
    // saved state but not the JSON or the commit.
    o.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (jsonFd >= 0) {
        const auto text = reportJson(o);
        writeAll(jsonFd, text.data(), text.size(), job.json);
    }
    progress.phase("writing");
    // Must stay last: any exception above skips it, so a failed render renames none of its files.
    files.commit();
    return o;
}

} // namespace zrv::render
