// Throughput and peak memory of the tessel-render tool as users run it: one 60 s stereo 48 kHz take (on one
// thread and with the detector thread), a batch of eight with one job per core, and a 10-minute take for
// memory. The takes are the demo phrase repeated (the right channel delayed and quieter, so the two
// channels differ).
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The takes live in one temporary directory, removed when the benchmark ends.
struct WorkDir {
    fs::path path = fs::temp_directory_path() / ("tessel-render-bench-" + std::to_string(::getpid()));
    WorkDir() { fs::create_directories(path); }
    ~WorkDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
} work;

const fs::path& workDir() {
    return work.path;
}

// A stereo 24-bit WAV of `seconds` made from the demo phrase; written once per name.
std::string take(const std::string& name, double seconds) {
    const auto file = (workDir() / name).string();
    if (fs::exists(file)) return file;
    SF_INFO info{};
    SNDFILE* in = sf_open(DEMO_VOCAL, SFM_READ, &info);
    if (!in || info.channels != 1) throw std::runtime_error("cannot read the demo phrase " DEMO_VOCAL);
    std::vector<float> phrase(static_cast<std::size_t>(info.frames));
    sf_readf_float(in, phrase.data(), info.frames);
    sf_close(in);

    SF_INFO outInfo{};
    outInfo.samplerate = 48000;
    outInfo.channels = 2;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &outInfo);
    if (!out) throw std::runtime_error("cannot write " + file);
    const auto frames = static_cast<std::size_t>(seconds * 48000);
    constexpr std::size_t block = 65536, delay = 1234;
    std::vector<float> inter(2 * block);
    for (std::size_t start = 0; start < frames; start += block) {
        const std::size_t n = std::min(block, frames - start);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t t = start + i;
            inter[2 * i] = phrase[t % phrase.size()];
            inter[2 * i + 1] = t >= delay ? 0.8f * phrase[(t - delay) % phrase.size()] : 0.0f;
        }
        sf_writef_float(out, inter.data(), static_cast<sf_count_t>(n));
    }
    sf_close(out);
    return file;
}

// Runs the tool; returns its peak resident memory in kB.
long runTool(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(TESSEL_RENDER)};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::freopen("/dev/null", "w", stdout);
        ::execv(TESSEL_RENDER, argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("tessel-render failed");
    return usage.ru_maxrss;
}

void report(benchmark::State& state, double audioSeconds, long peakKb) {
    state.counters["audio_s_per_s"] = benchmark::Counter(
        audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
}

// Arg: the plug-in's threads (--threads; 2 runs its detector beside the rest).
void BM_RenderOneTake(benchmark::State& state) {
    const auto in = take("take.wav", 60.0);
    const auto out = (workDir() / "take-out.wav").string();
    const std::string threads = std::to_string(state.range(0));
    long peak = 0;
    for (auto _ : state)
        peak = std::max(peak, runTool({in, out, "--amount", "+50", "--threads", threads}));
    report(state, 60.0, peak);
}
BENCHMARK(BM_RenderOneTake)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_RenderBatchOfEight(benchmark::State& state) {
    std::vector<std::string> args{
        "--amount",  "+50",
        "--out-dir", (workDir() / "batch").string(),
        "--jobs",    std::to_string(std::max(1u, std::thread::hardware_concurrency()))};
    const auto source = take("take.wav", 60.0);
    for (int i = 0; i < 8; ++i) {
        const auto copy = (workDir() / ("take" + std::to_string(i) + ".wav")).string();
        if (!fs::exists(copy)) fs::copy_file(source, copy);
        args.push_back(copy);
    }
    long peak = 0;
    for (auto _ : state)
        peak = std::max(peak, runTool(args));
    state.counters["jobs"] = static_cast<double>(std::max(1u, std::thread::hardware_concurrency()));
    report(state, 8 * 60.0, peak);
}
BENCHMARK(BM_RenderBatchOfEight)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Streaming keeps memory flat however long the take; the picture keeps only its decimated spectrogram.
void BM_RenderTenMinuteTake(benchmark::State& state) {
    const auto in = take("ten-minutes.wav", 600.0);
    const auto out = (workDir() / "ten-minutes-out.wav").string();
    std::vector<std::string> args{in, out, "--amount", "+50"};
    if (state.range(0) != 0) {
        args.push_back("--plot");
        args.push_back((workDir() / "ten-minutes.png").string());
    }
    long peak = 0;
    for (auto _ : state)
        peak = std::max(peak, runTool(args));
    report(state, 600.0, peak);
}
BENCHMARK(BM_RenderTenMinuteTake)
    ->ArgName("plot")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
