// tessel-render: renders audio files offline through the ZRV Tessel VST3 bundle, latency compensated,
// one file or a batch, with an optional delta, before/after picture and JSON report.
#include "tools/tessel-render/audio_file.h"
#include "tools/tessel-render/automation.h"
#include "tools/tessel-render/output_files.h"
#include "tools/tessel-render/plugin_host.h"
#include "tools/tessel-render/progress.h"
#include "tools/tessel-render/render.h"
#include "tools/tessel-render/report.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Where the bundle is looked for without --plugin, relative to this program's own directory: the installed
// layout first (bin/ beside lib/vst3/), then the build tree's. Relative, so that neither a packaged binary
// nor a build carries the path it was built in, and an unpacked root finds its own bundle.
#ifndef ZRV_INSTALLED_BUNDLE
#define ZRV_INSTALLED_BUNDLE "../lib/vst3/ZRV Tessel.vst3"
#endif
#ifndef ZRV_BUILD_BUNDLE
#define ZRV_BUILD_BUNDLE "../../ZRV Tessel.vst3"
#endif
#ifndef ZRV_VERSION
#define ZRV_VERSION "unknown"
#endif

namespace {

using namespace zrv::render;
namespace fs = std::filesystem;

// The adjacent literals join into one, so ZRV_INSTALLED_BUNDLE has to stay a string literal. The
// defaults quoted here (block 512, suffix -tessel) repeat those in Options and have to change with
// them.
constexpr const char* usage =
    "usage: tessel-render [options] INPUT OUTPUT\n"
    "       tessel-render [options] --out-dir DIR INPUT...\n"
    "       tessel-render --info | --version | --help\n"
    "\n"
    "Renders INPUT (WAV, AIFF or FLAC, mono or stereo, 44100/48000/88200/96000 Hz) through the\n"
    "ZRV Tessel plug-in into OUTPUT, sample-aligned with the input (the latency is compensated).\n"
    "OUTPUT's extension names its container: .wav, .aif, .aiff or .flac. The samples keep INPUT's\n"
    "format (16-bit, with TPDF dither; 24-bit; 32-bit float; FLAC holds 16 or 24-bit).\n"
    "Nothing is replaced unless the whole render succeeds.\n"
    "\n"
    "options:\n"
    "  --amount PLAIN      Amount as the knob shows it, -100 ... +100 or auto\n"
    "  --bypass            render with Bypass on\n"
    "  --automation FILE   Amount/Bypass points, one a line: TIME AMOUNT [on|off]\n"
    "                      (TIME in seconds; '#' starts a comment). Points reach the\n"
    "                      plug-in at their sample, as a host delivers automation\n"
    "  --bits 16|24|32f    sample format of the output instead of INPUT's\n"
    "  --delta FILE        also write what the effect removed (INPUT minus OUTPUT)\n"
    "  --plot PNG          write a 1200x900 picture: before/after spectrograms, the gain\n"
    "                      change per frequency and the broadband gain change\n"
    "  --json FILE         write a report (levels, latency, speed, cut per third-octave\n"
    "                      band); FILE - writes it to standard output\n"
    "  --state FILE        load a saved plug-in state before rendering\n"
    "  --save-state FILE   save the plug-in state after rendering\n"
    "  --in-place          allow OUTPUT to be INPUT itself (it is replaced at the end)\n"
    "  --block N           block size handed to the plug-in (default 512)\n"
    "  --plugin PATH       the .vst3 bundle (default: the installed one, " ZRV_INSTALLED_BUNDLE "\n"
    "                      from this program's directory, else the one built with it)\n"
    "\n"
    "batch mode:\n"
    "  --out-dir DIR       render every INPUT into DIR as NAME<suffix>.EXT\n"
    "  --suffix TEXT       added to each name (default -tessel)\n"
    "  --jobs N            files rendered at once, each with its own plug-in (default: cores)\n"
    "  (--json then holds one report per file; --plot, --delta and --save-state\n"
    "  name one file and belong to single renders)\n"
    "\n"
    "  --info              the plug-in's name, version, parameters, latency and tail\n"
    "  --version           this tool's version\n"
    "  --help              show this text\n";

// Marks a mistake in the command line: main adds a hint to --help and exits with 2, where other
// failures exit with 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the command line asked for; automation and state are still paths here, and settingsFrom
// loads them. An empty path means the option was not given. amount and bits are optional, so that
// leaving them out stays distinct from every value that can be typed.
struct Options {
    std::vector<std::string> positional;
    std::string plugin, automation, plot, state, saveState, delta, json, outDir;
    std::string suffix = "-tessel";
    std::optional<double> amount;
    std::optional<SampleFormat> bits;
    bool bypass = false, inPlace = false, info = false, batch = false;
    int block = 512;
    // 0 stands for one worker per core, resolved in runBatch; --jobs itself accepts 1 and up.
    int jobs = 0;
};

// Accepts text only when the whole of it is a number within [low, high]. stol reports in used how
// far it read, so "512x" gives 3 against a size of 4 and is refused. Empty text is refused by the
// range: n stays 0, and both callers ask for at least 1.
long integer(const std::string& option, const std::string& text, long low, long high) {
    std::size_t used = 0;
    long n = 0;
    try {
        n = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || n < low || n > high)
        throw UsageError("bad " + option + " \"" + text + "\" (" + std::to_string(low) + " ... " +
                         std::to_string(high) + ")");
    return n;
}

// Walks the arguments once from left to right, so a repeated option overwrites its earlier value.
// --help and --version exit on the spot: a mistake before them is still reported, one after them
// is not.
Options parseOptions(int argc, char** argv) {
    Options o;
    // o.suffix starts out non-empty, so whether --suffix was typed has to be remembered separately
    // for the check at the end.
    bool suffixGiven = false, jobsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not see it again. It is
        // taken whatever it looks like, which lets "--amount -50" work although -50 starts with a
        // dash.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::printf("tessel-render %s\n", ZRV_VERSION);
            std::exit(0);
        } else if (a == "--info") {
            o.info = true;
        } else if (a == "--amount") {
            const auto text = value();
            double n = 0.5;
            if (const auto problem = parseAmount(text, n); !problem.empty()) throw UsageError(problem);
            o.amount = n;
        } else if (a == "--bypass") {
            o.bypass = true;
        } else if (a == "--in-place") {
            o.inPlace = true;
        } else if (a == "--automation") {
            o.automation = value();
        } else if (a == "--block") {
            o.block = static_cast<int>(integer("block size", value(), 1, 65536));
        } else if (a == "--jobs") {
            o.jobs = static_cast<int>(integer("--jobs", value(), 1, 1024));
            jobsGiven = true;
        } else if (a == "--bits") {
            const auto text = value();
            if (text == "16")
                o.bits = SampleFormat::pcm16;
            else if (text == "24")
                o.bits = SampleFormat::pcm24;
            else if (text == "32f")
                o.bits = SampleFormat::float32;
            else
                throw UsageError("bad --bits \"" + text + "\" (16, 24 or 32f)");
        } else if (a == "--plugin") {
            o.plugin = value();
        } else if (a == "--plot") {
            o.plot = value();
        } else if (a == "--state") {
            o.state = value();
        } else if (a == "--save-state") {
            o.saveState = value();
        } else if (a == "--delta") {
            o.delta = value();
        } else if (a == "--json") {
            o.json = value();
        } else if (a == "--out-dir") {
            o.outDir = value();
            o.batch = true;
        } else if (a == "--suffix") {
            o.suffix = value();
            suffixGiven = true;
        } else if (a == "--") {
            // Everything after "--" is a file name, even when it starts with a dash.
            for (++i; i < argc; ++i)
                o.positional.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not get here; it counts as a positional argument.
            throw UsageError("unknown option " + a);
        } else {
            o.positional.push_back(a);
        }
    }
    // --info needs no files, so the checks on INPUT, OUTPUT and the batch options are skipped.
    if (o.info) return o;
    if (o.batch) {
        if (o.positional.empty()) throw UsageError("--out-dir needs at least one INPUT");
        for (const auto& [name, value] : {std::pair{"--plot", o.plot}, std::pair{"--delta", o.delta},
                                          std::pair{"--save-state", o.saveState}})
            if (!value.empty())
                throw UsageError(std::string(name) + " names one file; render files one at a time for it");
        // The suffix is pasted into the file name, where a '/' would move the output out of DIR.
        if (o.suffix.find('/') != std::string::npos) throw UsageError("--suffix cannot hold a '/'");
    } else {
        if (suffixGiven || jobsGiven)
            throw UsageError("--suffix and --jobs belong to batch mode (--out-dir)");
        if (o.positional.size() != 2) throw UsageError("expected INPUT and OUTPUT");
    }
    return o;
}

// Reads the state file whole. Opening a directory can succeed on Linux and fail only at the first
// read, so that case is tested beforehand to give a clear reason.
std::vector<std::uint8_t> readBytes(const std::string& path) {
    if (fs::is_directory(path))
        throw AudioFileError("cannot read state file " + path + ": it is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AudioFileError("cannot read state file " + path);
    // Stream buffer iterators copy the raw bytes; formatted reading would drop those that look
    // like white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void requireAudioExtension(const std::string& path, const std::string& what) {
    if (fs::is_directory(path)) throw OutputError(what + " " + path + " is a directory; name a file");
    if (containerFor(path) == 0) {
        const auto ext = fs::path(path).extension().string();
        throw UsageError(what + " " + path + ": " +
                         (ext.empty() ? "no extension" : "cannot write " + ext + " files") + "; use one of " +
                         supportedExtensions);
    }
}

// A path with the words that name it in messages. checkCollisions also compares what with fixed
// strings such as "INPUT" and "--save-state", so changing a label changes which overlaps are
// allowed.
struct Named {
    std::string what, path;
};

// Refuses outputs that would overwrite an input or each other before anything is rendered.
void checkCollisions(const std::vector<Named>& inputs, const std::vector<Named>& outputs, bool inPlace) {
    // Each output is held against the inputs and then against the outputs before it, so a pair of
    // outputs is compared once.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (const auto& in : inputs) {
            if (!sameFile(outputs[i].path, in.path)) continue;
            // Saving over the loaded state is allowed: settingsFrom has read it into memory before
            // the render starts.
            if (in.what == "--state" && outputs[i].what == "--save-state") continue;
            if (in.what == "INPUT" && outputs[i].what == "OUTPUT") {
                // --in-place covers OUTPUT on INPUT alone; a --delta or --plot that names INPUT is
                // refused even with it.
                if (inPlace) continue;
                throw UsageError("OUTPUT " + outputs[i].path + " is the same file as INPUT " + in.path +
                                 "; the take would be overwritten (give --in-place to replace it)");
            }
            throw UsageError(outputs[i].what + " " + outputs[i].path + " is the same file as " + in.what +
                             " " + in.path);
        }
        for (std::size_t j = 0; j < i; ++j)
            if (sameFile(outputs[i].path, outputs[j].path))
                throw UsageError(outputs[j].what + " " + outputs[j].path + " and " + outputs[i].what + " " +
                                 outputs[i].path + " are the same file");
    }
}

// The bundle beside this program (see ZRV_INSTALLED_BUNDLE); /proc/self/exe, so that a link to the program
// or a call through PATH still finds the bundle of the tree the program itself sits in.
std::string defaultBundle() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot find this program's own directory (" + ec.message() +
                                     "); give --plugin PATH");
    std::string looked;
    for (const char* relative : {ZRV_INSTALLED_BUNDLE, ZRV_BUILD_BUNDLE}) {
        // The ".." is resolved in the text of the path: a program in /usr/bin gives
        // /usr/lib/vst3/ZRV Tessel.vst3 for the installed layout.
        const fs::path candidate = (self.parent_path() / relative).lexically_normal();
        // With ec passed, a candidate that cannot be examined counts as absent instead of
        // throwing, and the search goes on.
        if (fs::is_directory(candidate, ec)) return candidate.string();
        looked += (looked.empty() ? "" : " or ") + candidate.string();
    }
    throw std::runtime_error("no ZRV Tessel.vst3 at " + looked + "; give --plugin PATH");
}

// Loads the automation and state files once, so that the batch workers share one constant Settings
// instead of reading them per file. Both run modes call it before the plug-in is loaded, and
// runBatch also before DIR is created, so a bad automation line stops the run early and leaves no
// new directory behind.
Settings settingsFrom(const Options& o) {
    Settings s;
    s.amount = o.amount;
    s.bypass = o.bypass;
    s.bits = o.bits;
    s.block = o.block;
    if (!o.automation.empty()) {
        s.automation = readAutomation(o.automation);
        s.automationFile = o.automation;
    }
    if (!o.state.empty()) {
        s.state = readBytes(o.state);
        s.stateFile = o.state;
    }
    return s;
}

// The loudest channel's peak in dB: 0.5 gives about -6.0. Silence, or an empty list, gives minus
// infinity, since the logarithm of 0 has no finite value.
double peakDb(const std::vector<Levels>& levels) {
    double peak = 0;
    for (const auto& l : levels)
        peak = std::max(peak, l.peak);
    return peak > 0 ? 20.0 * std::log10(peak) : -INFINITY;
}

// Speed is audio time over elapsed time: 480000 frames at 48000 Hz are 10.00 s, and rendered in
// 0.50 s they show as 20.0x. An elapsed time of 0 shows as 0.0x instead of dividing by it.
std::string describeRate(const Outcome& o) {
    char buf[128];
    const double duration = static_cast<double>(o.frames) / o.sampleRate;
    std::snprintf(buf, sizeof buf, "%.2f s of %s %s audio at %d Hz in %.2f s (%.1fx real time)", duration,
                  o.channels == 1 ? "mono" : "stereo", describe(o.format), o.sampleRate, o.elapsed,
                  o.elapsed > 0 ? duration / o.elapsed : 0.0);
    return buf;
}

// Parameters are read from a host that is not started; latency and tail come from a new host per
// sample rate, each started in stereo with the --block size and asked before it is stopped.
int runInfo(const Options& o) {
    PluginModule module(o.plugin);
    PluginHost host(module);
    std::printf("%s %s%s%s\n", module.effectName().c_str(), module.version().c_str(),
                module.vendor().empty() ? "" : " by ", module.vendor().c_str());
    std::printf("plug-in: %s\n", o.plugin.c_str());
    std::printf("parameters:\n");
    for (const auto& p : host.parameters()) {
        // VST3 counts the steps between values, so a switch has 1 step and 2 values, and 0 steps
        // means continuous.
        std::string kind = p.steps == 0 ? "continuous" : std::to_string(p.steps + 1) + " values";
        if (p.automatable) kind += ", automatable";
        if (p.bypass) kind += ", bypass";
        std::printf("  %u  %-8s default %s%s%s  (%s)\n", p.id, p.title.c_str(), p.defaultText.c_str(),
                    p.units.empty() ? "" : " ", p.units.c_str(), kind.c_str());
    }
    std::printf("latency and tail (offline, blocks of %d):\n", o.block);
    for (int rate : {44100, 48000, 88200, 96000}) {
        PluginHost h(module);
        h.start(rate, 2, o.block);
        const long latency = h.latency();
        const long tail = h.tail();
        h.stop();
        // 4096 samples at 48000 Hz would print as 85.3 ms. The temporary string made for a finite
        // tail lives until the end of the whole statement, so its c_str() stays valid during
        // printf.
        std::printf("  %5d Hz  latency %5ld samples (%.1f ms)  tail %s\n", rate, latency,
                    1000.0 * latency / rate,
                    tail < 0 ? "infinite" : (std::to_string(tail) + " samples").c_str());
    }
    return 0;
}

// Checks run from cheap to costly: extensions, collisions, targets, then the settings files. The
// plug-in is loaded only after them, so a mistyped command fails before any audio work.
int runSingle(const Options& o) {
    const std::string& input = o.positional[0];
    const std::string& output = o.positional[1];
    requireAudioExtension(output, "OUTPUT");
    if (!o.delta.empty()) requireAudioExtension(o.delta, "--delta");
    std::vector<Named> outputs{{"OUTPUT", output}};
    // "--json -" means standard output, so it is left out of the file checks.
    for (const auto& [what, path] : {Named{"--delta", o.delta}, Named{"--plot", o.plot},
                                     Named{"--save-state", o.saveState}, Named{"--json", o.json}})
        if (!path.empty() && !(what == "--json" && path == "-")) outputs.push_back({what, path});
    std::vector<Named> inputs{{"INPUT", input}};
    if (!o.automation.empty()) inputs.push_back({"--automation", o.automation});
    if (!o.state.empty()) inputs.push_back({"--state", o.state});
    checkCollisions(inputs, outputs, o.inPlace);
    for (const auto& out : outputs)
        checkTarget(out.path, out.what);

    const Settings settings = settingsFrom(o);
    PluginModule module(o.plugin);
    Progress progress(1);
    // Filled by position, so the order has to follow Job's members; most of them are strings, and
    // a swap would still compile.
    Job job{input, output, o.delta, o.plot, o.saveState, o.json};
    // The last argument lets the render add the file's length to the progress total, as nothing
    // has counted it yet; runBatch passes !counted[i] in the same place.
    const Outcome outcome = render(job, settings, module, progress, true);
    progress.finish();
    if (o.json == "-") std::fputs(reportJson(outcome).c_str(), stdout);
    // When the report takes standard output, the summary moves to standard error, so a program
    // reading the pipe gets JSON alone.
    std::fprintf(o.json == "-" ? stderr : stdout, "%s: %s, latency compensated: %ld samples\n",
                 output.c_str(), describeRate(outcome).c_str(), outcome.latency);
    return 0;
}

// Plans every output and refuses conflicts before the first render, then shares the files among
// worker threads. A file that fails is recorded in its own entry while the others go on. jobs,
// inputs, outputs, counted and results are all indexed by the position of the file on the command
// line, and the checks and the table rely on that.
int runBatch(const Options& o) {
    std::vector<Job> jobs;
    std::vector<Named> inputs, outputs;
    for (const auto& in : o.positional) {
        const fs::path p(in);
        const auto ext = p.extension().string();
        Job job;
        job.input = in;
        // With DIR "out", "takes/a.flac" becomes "out/a-tessel.flac". The input's own directory is
        // dropped, so x/a.wav and y/a.wav get the same name; the pairwise check below catches
        // that.
        job.output = (fs::path(o.outDir) / (p.stem().string() + o.suffix + ext)).string();
        requireAudioExtension(job.output, "output for " + in);
        jobs.push_back(job);
        inputs.push_back({"INPUT", in});
    }
    for (const auto& j : jobs) {
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            // A job's own input is skipped by address, because --in-place may allow that case
            // below. Another job's input is refused even with --in-place: the workers have no
            // fixed order, so that job could read the rendered file instead of its take.
            if (&jobs[k] == &j || !sameFile(j.output, jobs[k].input)) continue;
            throw UsageError("the output " + j.output + " for " + j.input + " is the input " + jobs[k].input);
        }
        if (sameFile(j.output, j.input) && !o.inPlace)
            throw UsageError("the output for " + j.input +
                             " is the file itself; the take would be overwritten "
                             "(give --in-place to replace it, or another --suffix or --out-dir)");
        outputs.push_back({"output for " + j.input, j.output});
    }
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (sameFile(outputs[i].path, outputs[k].path))
                throw UsageError(jobs[k].input + " and " + jobs[i].input + " would both be written to " +
                                 outputs[i].path);
    // The report has its own checks here because it belongs to the whole batch and not to one job.
    if (!o.json.empty() && o.json != "-") {
        for (const auto& in : inputs)
            if (sameFile(o.json, in.path))
                throw UsageError("--json " + o.json + " is the same file as INPUT " + in.path);
        for (const auto& out : outputs)
            if (sameFile(o.json, out.path))
                throw UsageError("--json " + o.json + " is the same file as " + out.path);
    }
    const Settings settings = settingsFrom(o);
    std::error_code ec;
    if (!fs::is_directory(o.outDir)) {
        if (fs::exists(o.outDir)) throw UsageError("--out-dir " + o.outDir + " is not a directory");
        if (!fs::create_directories(o.outDir, ec) || ec)
            throw OutputError("--out-dir " + o.outDir + ": cannot create it: " + ec.message());
    }
    // Comes after the directory is created, because the targets lie in it.
    for (const auto& out : outputs)
        checkTarget(out.path, out.what);
    OutputFiles reportFile;
    // Staged before rendering, so that a report path that cannot be used shows up before the work
    // and not after it. -1 means there is no report file to write.
    const int reportFd = !o.json.empty() && o.json != "-" ? reportFile.stage(o.json, "--json") : -1;

    PluginModule module(o.plugin);
    Progress progress(static_cast<int>(jobs.size()));
    // The whole batch's length up front, for the time left; a pipe is read once, so it adds its own
    // length when its render starts.
    std::vector<bool> counted(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!fs::is_regular_file(jobs[i].input)) continue;
        // A file that cannot be opened stays uncounted, and the error is dropped here because its
        // render will meet it again and record it in results.
        try {
            AudioReader peek(jobs[i].input);
            progress.addTotal(peek.frames());
            // Set only before the threads start. vector<bool> packs its flags into shared words,
            // so writing even different elements from several threads would be a data race; the
            // workers just read them.
            counted[i] = true;
        } catch (const std::exception&) {
        }
    }
    // Sized in advance, so each worker writes its own element without a lock and the table keeps
    // the order of the command line.
    std::vector<BatchEntry> results(jobs.size());
    std::atomic<std::size_t> next{0};
    // hardware_concurrency may return 0 when the number is unknown; at least one worker has to
    // remain.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // No more workers than files: --jobs 8 with 3 inputs gives 3.
    const int workers = std::min<int>(o.jobs > 0 ? o.jobs : cores, static_cast<int>(jobs.size()));
    auto work = [&] {
        // The atomic increment gives each index to exactly one worker, and whoever finishes early
        // takes the next, so one long file does not hold up the rest.
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            results[i].input = jobs[i].input;
            // An exception that left a thread's function would end the whole program, so it
            // becomes this file's error text.
            try {
                results[i].outcome = render(jobs[i], settings, module, progress, !counted[i]);
            } catch (const std::exception& e) {
                results[i].error = e.what();
            }
            progress.fileDone();
        }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread does a share of the work itself; with one worker no
    // thread is created.
    for (int t = 1; t < workers; ++t)
        threads.emplace_back(work);
    work();
    // results may be read only after the joins, which also make the workers' writes visible here.
    for (auto& t : threads)
        t.join();
    progress.finish();

    FILE* table = o.json == "-" ? stderr : stdout;
    // 4 is the length of the heading "file". The width is capped at 40 below, and a longer name is
    // not cut: it pushes its own row to the right.
    std::size_t width = 4;
    for (const auto& r : results)
        width = std::max(width, fs::path(r.input).filename().string().size());
    width = std::min<std::size_t>(width, 40);
    std::fprintf(table, "%-*s  %9s  %7s  %8s  %8s  %s\n", static_cast<int>(width), "file", "duration",
                 "speed", "peak in", "peak out", "result");
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& r = results[i];
        const auto name = fs::path(r.input).filename().string();
        if (r.outcome) {
            const auto& oc = *r.outcome;
            const double duration = static_cast<double>(oc.frames) / oc.sampleRate;
            // The fields add up to the heading's widths: 7 digits and " s" make 9, 6 and "x" make
            // 7, 5 and " dB" make 8.
            std::fprintf(table, "%-*s  %7.2f s  %6.1fx  %5.1f dB  %5.1f dB  %s\n", static_cast<int>(width),
                         name.c_str(), duration, oc.elapsed > 0 ? duration / oc.elapsed : 0.0,
                         peakDb(oc.inputLevels), peakDb(oc.outputLevels), jobs[i].output.c_str());
        } else {
            std::fprintf(table, "%-*s  %9s  %7s  %8s  %8s  FAILED: %s\n", static_cast<int>(width),
                         name.c_str(), "-", "-", "-", "-", r.error.c_str());
            failed.push_back(r.input);
        }
    }
    const auto report = reportJson(results);
    if (o.json == "-") std::fputs(report.c_str(), stdout);
    if (reportFd >= 0) {
        std::size_t at = 0;
        // write may take only part of the data: if it accepts 4096 of 10000 bytes, the next call
        // starts at 4096 with 5904 left.
        while (at < report.size()) {
            const ssize_t n = ::write(reportFd, report.data() + at, report.size() - at);
            if (n <= 0) throw OutputError("cannot write --json " + o.json + ": " + std::strerror(errno));
            at += static_cast<std::size_t>(n);
        }
        // Committed only once the last byte is written, and also when some renders failed, since
        // their entries are part of the report.
        reportFile.commit();
    }
    if (failed.empty()) return 0;
    std::string names;
    for (const auto& f : failed)
        names += (names.empty() ? "" : ", ") + f;
    std::fprintf(stderr, "tessel-render: %zu of %zu files failed: %s\n", failed.size(), results.size(),
                 names.c_str());
    return 1;
}

} // namespace

// Signal handling is installed first, before anything can create a temporary file. The bundle is
// resolved ahead of the run modes, so each of them, --info included, finds o.plugin filled.
int main(int argc, char** argv) {
    removeTemporariesOnSignal();
    try {
        Options o = parseOptions(argc, argv);
        if (o.plugin.empty()) o.plugin = defaultBundle();
        if (o.info) return runInfo(o);
        return o.batch ? runBatch(o) : runSingle(o);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tessel-render: %s (see tessel-render --help)\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessel-render: %s\n", e.what());
        return 1;
    }
}
