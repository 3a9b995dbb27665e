// Runs the built tessel-render binary on files made here and checks what it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// GCC 12 warns wrongly about "literal" + std::string once it inlines it (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

// What one run of the tool left behind. An exitCode of -1 stands for a process that did not exit
// by itself, so a crash matches neither success nor a specific code from 0 to 255.
struct Result {
    int exitCode = -1;
    std::string out, err;
    long maxRssKb = 0;
};

// Audio with one vector per channel. The helpers below take the length of channel 0 for the whole
// take, so the channels must be equally long. A rate of 0 with no channels is what read() gives
// for a file it can't open.
struct Planar {
    int rate = 0;
    std::vector<std::vector<float>> channels;
};

// Gives each test a fresh directory and the helpers to make takes, run the tool on them and read
// back what it wrote. The usual path is signal() to write() to run() to read() or slurp(). run()
// changes into the directory, so tests can name files relatively in the arguments but need path()
// when they touch the files themselves.
class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tessel-render-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The process number in the name keeps parallel test processes apart, but numbers are
        // reused, so a directory left by an aborted run may be in the way.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the tool through the shell in the test's directory, with standard output and error captured.
    Result run(const std::string& args, const std::string& program = TESSEL_RENDER) const {
        // The captured output lies beside the test's directory, not in it, so the directory holds
        // nothing but the test's own files and the tool's. The name depends on the process alone:
        // calls to run() must follow one another, never overlap.
        std::string outFile = fs::temp_directory_path().string();
        outFile += "/tessel-out-";
        outFile += std::to_string(::getpid());
        std::string errFile = outFile;
        errFile += ".err";
        std::string command = "cd '";
        // Gives cd 'DIR' && exec 'PROGRAM' ARGS >'OUT' 2>'ERR' </dev/null. With exec the tool
        // takes the shell's place, so the status and memory use collected below are the tool's.
        // ARGS goes in unquoted for the shell to split, which is why callers put quotes around
        // paths themselves.
        for (const std::string& part :
             {dir_.string(), std::string("' && exec '"), program, std::string("' "), args,
              std::string(" >'"), outFile, std::string("' 2>'"), errFile, std::string("' </dev/null")})
            command += part;
        Result r;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        // A tool killed by a signal has no exit code; -1 keeps that apart from a plain failure.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Linux counts this peak in kilobytes, and wait4 reports it for this one child, not for
        // the sum of all children so far.
        r.maxRssKb = usage.ru_maxrss;
        r.out = slurp(outFile);
        r.err = slurp(errFile);
        fs::remove(outFile);
        fs::remove(errFile);
        return r;
    }

    // A file that can't be opened gives an empty string, not an error, so comparing two slurped
    // files proves something just when one of them is known to exist.
    static std::string slurp(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // No hidden temporary file is left in the test's directory.
    void expectNoTemporaries() const {
        // Staged outputs are recognised by a leading dot in their name. The search covers the top
        // level of the directory and does not go into folders such as a batch's output folder.
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_NE(e.path().filename().string()[0], '.') << "left a temporary file " << e.path();
    }

    // The sample encoding without the container, so 16-bit WAV, AIFF and FLAC all give
    // SF_FORMAT_PCM_16. The -1 for an unreadable file equals no encoding and fails the comparison.
    static int subtype(const std::string& file) {
        // libsndfile wants the structure zeroed before it opens a file for reading.
        SF_INFO info{};
        SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
        if (!f) return -1;
        sf_close(f);
        return info.format & SF_FORMAT_SUBMASK;
    }

    // A harmonic-rich tone with a narrow resonance-like partial and noise: something the effect changes.
    static Planar signal(int rate, int channels, double seconds) {
        Planar p;
        p.rate = rate;
        // The length is cut down to whole samples: 0.5 s at 48000 Hz is 24000 samples.
        const auto n = static_cast<std::size_t>(seconds * rate);
        p.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(n));
        // A fixed seed and wrapping 32-bit arithmetic make the noise the same on every call, so
        // tests can render equal input again and compare results exactly.
        std::uint32_t seed = 12345;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate;
            double v = 0;
            // Twenty harmonics of 220 Hz end at 4400 Hz, below half of 22050 Hz, the lowest rate
            // used here, so nothing folds back.
            for (int k = 1; k <= 20; ++k)
                v += std::sin(2 * std::numbers::pi * 220.0 * k * t) / k;
            // Twice as strong as the fundamental and between two harmonics, 3080 and 3300 Hz, so
            // it stands out as a narrow peak.
            v += 2.0 * std::sin(2 * std::numbers::pi * 3100.0 * t);
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves 24 bits, the division brings them to 0 ... 1, and the result is
            // noise within 0.025 either way.
            v += 0.05 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5);
            // Even if all partials peaked together, v would stay below 3.6 + 2 + 0.025, so 0.1 * v
            // stays under 0.57 and integer formats don't clip it. The second channel is quieter,
            // so swapped or merged channels show up in comparisons.
            for (std::size_t c = 0; c < p.channels.size(); ++c)
                p.channels[c][i] = static_cast<float>(0.1 * v * (c == 0 ? 1.0 : 0.8));
        }
        return p;
    }

    // Needs at least one channel. The float default stores the samples unrounded, which the tests
    // for exact equality depend on; with an integer format libsndfile rounds them while writing.
    static void write(const std::string& file, const Planar& p,
                      int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
        SF_INFO info{};
        info.samplerate = p.rate;
        info.channels = static_cast<int>(p.channels.size());
        info.format = format;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        // A fatal failure here ends this helper, not the test that called it, which then goes on
        // without the file.
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        const auto n = p.channels[0].size();
        // libsndfile takes interleaved frames: sample i of channel c goes to i * channels + c, so
        // in stereo the right sample of frame 3 is at index 7.
        std::vector<float> inter(n * p.channels.size());
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < p.channels.size(); ++c)
                inter[i * p.channels.size() + c] = p.channels[c][i];
        // The count is in frames, not in single samples.
        sf_writef_float(f, inter.data(), static_cast<sf_count_t>(n));
        sf_close(f);
    }

    // Undoes the interleaving of write(). Integer samples come back as fractions of full scale,
    // and 16 and 24-bit values fit a float exactly, so files of these formats can be compared with
    // ==. Callers check the exit code or the channel count before indexing, as a failed open gives
    // no channels.
    static Planar read(const std::string& file) {
        SF_INFO info{};
        SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
        Planar p;
        if (!f) return p;
        p.rate = info.samplerate;
        std::vector<float> inter(static_cast<std::size_t>(info.frames * info.channels));
        sf_readf_float(f, inter.data(), info.frames);
        sf_close(f);
        p.channels.assign(static_cast<std::size_t>(info.channels),
                          std::vector<float>(static_cast<std::size_t>(info.frames)));
        for (sf_count_t i = 0; i < info.frames; ++i)
            for (int c = 0; c < info.channels; ++c)
                p.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                    inter[static_cast<std::size_t>(i * info.channels + c)];
        return p;
    }

    // Made in SetUp and deleted with all its contents in TearDown.
    fs::path dir_;
};

// Amount -100 and Bypass both give the dry signal; with the latency compensated it is the input itself.
TEST_F(RenderTool, DryRendersReproduceTheInputExactly) {
    // The four rates the effect accepts; 22050 Hz is refused in the bad input test below.
    for (int rate : {44100, 48000, 88200, 96000}) {
        for (int channels : {1, 2}) {
            const auto in = signal(rate, channels, 0.3);
            write(path("in.wav"), in);
            for (const char* mode : {"--bypass", "--amount -100"}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch, " + mode);
                const auto r = run("'" + path("in.wav") + "' '" + path("out.wav") + "' " + mode);
                // out.wav survives from one round to the next, so without this stop a failed run
                // would be judged by the previous round's file.
                ASSERT_EQ(r.exitCode, 0) << r.err;
                const auto out = read(path("out.wav"));
                ASSERT_EQ(out.rate, rate);
                ASSERT_EQ(out.channels.size(), in.channels.size());
                // Comparing whole vectors covers the length too: a lost tail, or a latency
                // compensated by one sample too few, fails here.
                for (std::size_t c = 0; c < in.channels.size(); ++c)
                    ASSERT_EQ(out.channels[c], in.channels[c]);
            }
        }
    }
}

// A point reaches the plug-in at its own sample, as a host delivers automation. The effect applies it
// at its output, where the processed signal is the input of one analysis window earlier (2048
// samples at 48 kHz), so on the compensated timeline the change starts that much before the point.
TEST_F(RenderTool, AutomationLandsOnItsSample) {
    // Both automations keep the signal dry until 0.25 s and apply the full effect from there, once
    // by releasing Bypass and once by raising Amount. The second also has a comment and a blank
    // line for the parser to skip.
    struct Case {
        const char* name;
        const char* automation;
    } cases[] = {
        {"bypass released", "0 +100 on\n0.25 +100 off\n"},
        {"amount raised", "# dry first\n0 -100\n\n0.25 +100\n"},
    };
    // The point at 0.25 s is sample 12000 at 48 kHz. One window of 2048 earlier gives 9952, the
    // first sample that may differ from the input.
    const int rate = 48000, window = 2048, landing = 12000 - window;
    const auto in = signal(rate, 2, 0.6);
    write(path("in.wav"), in);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the tool starts.
        std::ofstream(path("auto.txt")) << c.automation;
        const auto r = run("'" + path("in.wav") + "' '" + path("out.wav") + "' --block 480 --automation '" +
                           path("auto.txt") + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto out = read(path("out.wav"));
        ASSERT_EQ(out.channels.size(), 2u);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            // Up to the landing sample the output must be the input bit for bit; any smoothing
            // that starts early fails here.
            for (int i = 0; i < landing; ++i)
                ASSERT_EQ(out.channels[ch][i], in.channels[ch][i]) << "sample " << i;
            int firstDifference = -1;
            // Looks through 10 ms, 480 samples, from the landing on. If nothing changes there,
            // firstDifference stays -1 and fails the lower bound below.
            for (int i = landing; i < landing + rate / 100 && firstDifference < 0; ++i)
                if (out.channels[ch][i] != in.channels[ch][i]) firstDifference = i;
            EXPECT_GE(firstDifference, landing);
            // Samples 9952 to 9954 pass.
            EXPECT_LE(firstDifference, landing + 2) << "the change should start at the point's sample";
        }
    }
}

// The first run renders with an Amount and saves its state; the second gets the state file and no
// Amount, so it can match the first just by restoring it.
TEST_F(RenderTool, StateSavedByOneRunDrivesTheNext) {
    const auto in = signal(48000, 1, 0.4);
    write(path("in.wav"), in);
    ASSERT_EQ(run("'" + path("in.wav") + "' '" + path("a.wav") + "' --amount +35 --save-state '" +
                  path("s.bin") + "'")
                  .exitCode,
              0);
    const auto r = run("'" + path("in.wav") + "' '" + path("b.wav") + "' --state '" + path("s.bin") + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read(path("a.wav")).channels, read(path("b.wav")).channels);
    // Without this, two dry renders would agree as well and the test would pass with a state that
    // does nothing.
    EXPECT_NE(read(path("a.wav")).channels, in.channels);
}

// Each case runs the tool with one thing wrong and an output file that already exists. The tool
// must fail, name the problem in a single line and leave that file and the directory as they were.
TEST_F(RenderTool, BadInputFailsWithOneLineAndLeavesTheOutputAlone) {
    write(path("in.wav"), signal(48000, 2, 0.1));
    write(path("slow.wav"), signal(22050, 1, 0.1));
    write(path("three.wav"), signal(48000, 3, 0.1));
    // Valid audio in a container the tool does not take, unlike text.wav, which has a fitting
    // extension and no audio.
    write(path("in.au"), signal(48000, 1, 0.1), SF_FORMAT_AU | SF_FORMAT_FLOAT);
    std::ofstream(path("text.wav")) << "not audio";
    // The first line is valid, so the message must carry line number 2.
    std::ofstream(path("bad-auto.txt")) << "0 +10\n0.1 loud\n";
    std::ofstream(path("far-auto.txt")) << "0 +10\n\n0.1 -150\n";
    fs::create_directories(dir_ / "folder");
    // Writes a state file and returns the option that loads it. The case table calls this while it
    // is being built, so all the files exist before the first run and every case needs a name of
    // its own.
    auto state = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return "--state '" + path(name) + "' ";
    };
    // A valid 20-byte state that the cases damage in one place each: they cut it to 10 bytes,
    // append one, or change the start, the version at byte 4 or the Bypass field at byte 8. The
    // length must be given, as the text contains zero bytes and would otherwise end at the first.
    const std::string v2("ZRB1\x02\0\0\0\0\0\0\0\0\0\0\0\0\0\xe0\x3f", 20);
    const std::string in = "'" + path("in.wav") + "' ";
    // The arguments hold everything but the output path, which the loop adds at the end; message
    // is a part of the expected error text.
    struct Case {
        std::string args, message;
    } cases[] = {
        {"'" + path("missing.wav") + "' ", "no such file"},
        {"'" + path("text.wav") + "' ", "cannot read"},
        {"'" + path("in.au") + "' ", "unsupported format"},
        {"'" + path("three.wav") + "' ", "3 channels"},
        {"'" + path("slow.wav") + "' ", "22050 Hz; the effect accepts 44100, 48000, 88200 and 96000 Hz"},
        {in + "--amount loud ", "bad Amount \"loud\""},
        {in + "--automation '" + path("bad-auto.txt") + "' ", "bad-auto.txt:2: bad Amount"},
        {in + "--plugin '" + path("nowhere.vst3") + "' ", "no plug-in module"},
        {in + "--block 0 ", "bad block size"},
        {in + "--amount 101 ", "Amount \"101\" is outside -100 ... +100"},
        {in + "--amount 1e9 ", "Amount \"1e9\" is outside -100 ... +100"},
        {in + "--amount -100.5% ", "is outside -100 ... +100"},
        {in + "--automation '" + path("far-auto.txt") + "' ",
         "far-auto.txt:3: Amount \"-150\" is outside -100 ... +100"},
        {in + "--plot '" + path("nowhere/p.png") + "' ", "the folder " + path("nowhere") + " does not exist"},
        {in + "--save-state '" + path("folder") + "' ", "is a directory"},
        {in + "--json '" + path("nowhere/r.json") + "' ", "does not exist"},
        {in + "--delta '" + path("folder") + "' ", "is a directory"},
        {in + "--delta '" + path("d.mp3") + "' ", "use one of .wav, .aif, .aiff, .flac"},
        {in + "--bits 32f --delta '" + path("d.flac") + "' ", "FLAC holds 16 or 24-bit samples"},
        {in + "--bits 12 ", "bad --bits \"12\" (16, 24 or 32f)"},
        {in + state("magic.bin", "RIFF" + v2.substr(4)), "does not start with \"ZRB1\""},
        {in + state("short.bin", v2.substr(0, 10)), "cut short: 10 bytes"},
        {in + state("long.bin", v2 + "x"), "version 2 states have 20 bytes, this one has 21"},
        {in + state("version.bin", "ZRB1\x07" + v2.substr(5)),
         "state version 7; this effect reads versions 1 and 2"},
        {in + state("bypass.bin", v2.substr(0, 8) + "\x05" + v2.substr(9)), "Bypass field is 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Written anew for every case, so a case that damages the file can't spoil the next one.
        std::ofstream(path("out.wav")) << "keep me";
        const auto r = run(c.args + "'" + path("out.wav") + "'");
        EXPECT_NE(r.exitCode, 0);
        // The exit code alone would also accept a crash, so the reason has to match.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The first line break must be the last character. Empty error text would pass this line,
        // since both sides are then npos; the message check above rules that out.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        std::ifstream kept(path("out.wav"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()),
                  "keep me");
        expectNoTemporaries();
    }
}

TEST_F(RenderTool, PlotIsAPngOfTheDocumentedSize) {
    write(path("in.wav"), signal(44100, 2, 0.5));
    const auto r = run("'" + path("in.wav") + "' '" + path("out.flac") + "' --amount +50 --plot '" +
                       path("p.png") + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream png(path("p.png"), std::ios::binary);
    // Enough for the 8-byte signature, the length and type of the first chunk, and the width and
    // height that start it. If the file is shorter, the rest stays zero and the checks fail.
    std::vector<unsigned char> head(24);
    png.read(reinterpret_cast<char*>(head.data()), 24);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, head.begin()));
    // PNG stores numbers with the high byte first: 1200 is the bytes 0, 0, 4, 176, as 4 * 256 +
    // 176 = 1200.
    auto be32 = [&](int at) {
        return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3];
    };
    EXPECT_EQ(be32(16), 1200);
    EXPECT_EQ(be32(20), 900);
    // read() gives rate 0 for a file it can't open, so this also shows that the FLAC file is
    // readable.
    EXPECT_EQ(read(path("out.flac")).rate, 44100);
}

// OUTPUT problems that must stop the run before the take or anything else is touched.
TEST_F(RenderTool, RefusesOutputsThatWouldLoseOrMisnameFiles) {
    write(path("in.wav"), signal(48000, 1, 0.1));
    // Kept as raw bytes, so even a rewrite with equal audio but another header would be noticed.
    const auto original = slurp(path("in.wav"));
    fs::create_symlink(path("in.wav"), path("link.wav"));
    // A hard link has a path of its own and no link to resolve, so comparing path names can't find
    // this case; the tool has to compare the files.
    fs::create_hard_link(path("in.wav"), path("hard.wav"));
    // Must exist for ./sub/../in.wav to lead back to the take, and serves as a directory given for
    // OUTPUT.
    fs::create_directories(dir_ / "sub");
    struct Case {
        std::string output, message;
    } cases[] = {
        {"in.wav", "is the same file as INPUT"},
        {"./sub/../in.wav", "is the same file as INPUT"},
        {"'" + path("in.wav") + "'", "is the same file as INPUT"},
        {"link.wav", "is the same file as INPUT"},
        {"hard.wav", "is the same file as INPUT"},
        {".", "is a directory"},
        {"sub", "is a directory"},
        {"out.mp3", "cannot write .mp3 files; use one of .wav, .aif, .aiff, .flac"},
        {"out", "no extension; use one of .wav, .aif, .aiff, .flac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // The effect is on, so writing to the input by mistake would change its samples.
        const auto r = run("in.wav " + c.output + " --amount +50");
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(slurp(path("in.wav")), original);
        EXPECT_FALSE(fs::exists(path("out.mp3")) || fs::exists(path("out")));
        expectNoTemporaries();
    }
}

// With --in-place the take is replaced, also through a link, which stays a link to the processed take.
TEST_F(RenderTool, InPlaceReplacesTheTakeWhenAsked) {
    const auto in = signal(48000, 2, 0.3);
    write(path("in.wav"), in);
    fs::create_symlink(path("in.wav"), path("link.wav"));
    // The same render into a separate file, made while in.wav is still untouched, gives the
    // reference for the run in place.
    ASSERT_EQ(run("in.wav ref.wav --amount +60").exitCode, 0);
    const auto r = run("in.wav link.wav --amount +60 --in-place");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Had the tool put a new file in the place of the link, the take behind it would have stayed
    // unprocessed.
    EXPECT_TRUE(fs::is_symlink(path("link.wav")));
    EXPECT_EQ(read(path("in.wav")).channels, read(path("ref.wav")).channels);
    // Guards against both renders being dry, which would satisfy the comparison above.
    EXPECT_NE(read(path("in.wav")).channels, in.channels);
    expectNoTemporaries();
}

// The input is a pipe that delivers part of the take and then stalls, so the signal lands mid-render.
TEST_F(RenderTool, SignalsRemoveTemporaryFilesAndExitWithTheirCode) {
    // The expected codes follow the shell's convention of 128 plus the signal number: 128 + 2 =
    // 130 and 128 + 15 = 143.
    struct Case {
        int sig, code;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        std::ofstream(path("out.wav")) << "keep me";
        const std::string fifo = path("in.wav");
        // mkfifo fails on a name that exists, and the previous round left its pipe here.
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // run() waits for the tool to end, but here the test must feed it, watch it and signal it
        // while it works, so it starts the tool itself and keeps the process number.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            ::execl(TESSEL_RENDER, TESSEL_RENDER, fifo.c_str(), path("out.wav").c_str(), "--plot",
                    path("p.png").c_str(), "--delta", path("d.wav").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Opening a pipe for writing blocks until someone opens it for reading, so past this line
        // the tool has opened its input.
        FILE* pipe = std::fopen(fifo.c_str(), "wb");
        ASSERT_NE(pipe, nullptr);
        // A 16-bit mono WAV header announcing ten seconds, then one second of it.
        const std::uint32_t frames = 480000, bytes = frames * 2;
        // Writes the bytes as they lie in memory, which matches WAV's low byte first on a
        // little-endian machine.
        auto le32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, pipe); };
        auto le16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, pipe); };
        std::fputs("RIFF", pipe);
        // This size counts everything after the first eight bytes: 36 bytes of header and the
        // samples.
        le32(36 + bytes);
        std::fputs("WAVEfmt ", pipe);
        // A format chunk of 16 bytes follows: PCM, one channel, the sample rate, 48000 * 2 = 96000
        // bytes per second, 2 bytes per frame and 16 bits per sample.
        le32(16);
        le16(1);
        le16(1);
        le32(48000);
        le32(96000);
        le16(2);
        le16(16);
        std::fputs("data", pipe);
        le32(bytes);
        for (int i = 0; i < 48000; ++i)
            le16(static_cast<std::uint16_t>(i * 7));
        // Sends what the stream still buffers but keeps the pipe open, so the tool waits for more
        // and does not see the end of the file.
        std::fflush(pipe);

        // Wait (without a time limit on the tool) until all three outputs are staged.
        auto staged = [&] {
            // Counts names with a leading dot, the same sign expectNoTemporaries() looks for.
            int n = 0;
            for (const auto& e : fs::directory_iterator(dir_))
                n += e.path().filename().string()[0] == '.';
            return n;
        };
        // Polls for a minute at most; signalling sooner could hit the tool before there is
        // anything to clean up.
        for (int i = 0; i < 6000 && staged() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The output, the plot and the delta file.
        EXPECT_EQ(staged(), 3);
        ::kill(pid, c.sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Closed after the tool has ended: doing it earlier would end its input, and it could then
        // stop for that reason and not for the signal.
        std::fclose(pipe);
        // The tool must catch the signal, clean up and exit by itself; a process killed by the
        // signal counts as not exited.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        EXPECT_EQ(slurp(path("out.wav")), "keep me");
        EXPECT_FALSE(fs::exists(path("p.png")) || fs::exists(path("d.wav")));
        expectNoTemporaries();
    }
}

// Renders each combination of input format, output name and --bits twice, bypassed and processed,
// and checks the encoding that was written.
TEST_F(RenderTool, OutputKeepsTheInputsSampleFormatUnlessAsked) {
    struct Case {
        const char* name;
        int inFormat;
        const char* output;
        const char* options;
        int expected;
    } cases[] = {
        {"16-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.wav", "", SF_FORMAT_PCM_16},
        {"24-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "out.wav", "", SF_FORMAT_PCM_24},
        {"float WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.wav", "", SF_FORMAT_FLOAT},
        {"16-bit AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "out.aiff", "", SF_FORMAT_PCM_16},
        {"16-bit FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.flac", "", SF_FORMAT_PCM_16},
        {"float into FLAC", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.flac", "--bits 24", SF_FORMAT_PCM_24},
        {"float into FLAC by default", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.flac", "", SF_FORMAT_PCM_24},
        {"16-bit asked 24", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.wav", "--bits 24", SF_FORMAT_PCM_24},
        {"float asked 16", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.aif", "--bits 16", SF_FORMAT_PCM_16},
        {"24-bit asked float", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "out.wav", "--bits 32f", SF_FORMAT_FLOAT},
    };
    const auto in = signal(48000, 2, 0.3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // AIFF data also goes into in.wav, so that case passes if the tool goes by the content and
        // not by the name.
        const std::string input = (c.inFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? "in.flac" : "in.wav";
        write(path(input), in, c.inFormat);
        // Bypassed, a take comes back sample for sample in its own format; processed, in the same format.
        for (const char* mode : {"--bypass", "--amount +60"}) {
            SCOPED_TRACE(mode);
            const auto r = run(input + " " + c.output + " " + mode + " " + c.options);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(subtype(path(c.output)), c.expected);
            // Samples can match exactly just where the output has the input's encoding; a change
            // of format rounds them.
            if (std::string(mode) == "--bypass" && c.expected == (c.inFormat & SF_FORMAT_SUBMASK)) {
                // Compares with the input file read back, not with the generated signal, since
                // writing 16 or 24-bit input has already rounded that.
                EXPECT_EQ(read(path(c.output)).channels, read(path(input)).channels);
            }
        }
        // Several cases share an output name, so a leftover file could hide a missing one.
        fs::remove(path(c.output));
    }
}

// 16-bit output of a signal below one step: rounding alone would give silence, dither keeps it audible.
TEST_F(RenderTool, SixteenBitOutputIsDithered) {
    // A sine with a peak of 0.4 of a 16-bit step. Plain rounding needs half a step to reach 1, so
    // it would turn every sample into 0.
    Planar quiet;
    quiet.rate = 48000;
    quiet.channels.assign(1, std::vector<float>(48000));
    for (std::size_t i = 0; i < quiet.channels[0].size(); ++i)
        quiet.channels[0][i] =
            static_cast<float>(0.4 / 32768.0 * std::sin(2 * std::numbers::pi * 440.0 * i / 48000.0));
    write(path("quiet.wav"), quiet);
    ASSERT_EQ(run("quiet.wav out.wav --amount -100 --bits 16").exitCode, 0);
    const auto out = read(path("out.wav"));
    ASSERT_EQ(out.channels.size(), 1u);
    // The sum of products of output and input. Noise unrelated to the sine adds up to about
    // nothing, while an output that follows it gives a positive sum.
    double correlation = 0;
    long nonzero = 0;
    for (std::size_t i = 0; i < out.channels[0].size(); ++i) {
        nonzero += out.channels[0][i] != 0.0f;
        correlation += static_cast<double>(out.channels[0][i]) * quiet.channels[0][i];
    }
    // More than 10000 of the 48000 samples must differ from zero.
    EXPECT_GT(nonzero, 10000);
    EXPECT_GT(correlation, 0.0) << "the dithered output should follow the signal";
}

TEST_F(RenderTool, IdenticalAudioGivesIdenticalBytes) {
    write(path("in.wav"), signal(48000, 2, 0.3));
    std::map<std::string, std::string> first;
    // The first pass stores the bytes of eight files, the second renders to the same names and
    // compares. Fatal checks inside leave the lambda, not the test.
    auto renderAll = [&](bool keep) {
        for (const char* output : {"a.wav", "a.aiff", "a.flac"}) {
            for (const char* bits : {"16", "24", "32f"}) {
                // FLAC has no float samples; the tool refuses this pair.
                if (std::string(output) == "a.flac" && std::string(bits) == "32f") continue;
                const std::string name = std::string(bits) + output;
                SCOPED_TRACE(name);
                ASSERT_EQ(run("in.wav " + name + " --amount +40 --bits " + bits).exitCode, 0);
                if (keep) {
                    first[name] = slurp(path(name));
                    // libsndfile can add a PEAK chunk to float files, and that chunk carries the
                    // time of writing, which would make equal renders differ.
                    EXPECT_EQ(first[name].find("PEAK"), std::string::npos);
                } else {
                    EXPECT_EQ(slurp(path(name)), first[name]);
                }
            }
        }
    };
    renderAll(true);
    // A second later nothing time-stamped may differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    renderAll(false);
}

// Output and delta must add up to the input at every sample, which also means that both are
// aligned with it in time.
TEST_F(RenderTool, DeltaIsWhatTheEffectRemoved) {
    const auto in = signal(48000, 2, 0.5);
    write(path("in.wav"), in);
    for (const char* mode : {"--amount +80", "--bypass"}) {
        SCOPED_TRACE(mode);
        const auto r = run(std::string("in.wav out.wav --delta delta.wav ") + mode);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto out = read(path("out.wav"));
        const auto delta = read(path("delta.wav"));
        ASSERT_EQ(delta.channels.size(), 2u);
        double deltaEnergy = 0;
        for (std::size_t c = 0; c < 2; ++c) {
            ASSERT_EQ(delta.channels[c].size(), in.channels[c].size());
            for (std::size_t i = 0; i < in.channels[c].size(); ++i) {
                // The sum of two rounded floats can miss the input by a last digit, hence a
                // tolerance and not equality.
                ASSERT_NEAR(out.channels[c][i] + delta.channels[c][i], in.channels[c][i], 1e-6)
                    << "sample " << i;
                deltaEnergy += static_cast<double>(delta.channels[c][i]) * delta.channels[c][i];
            }
        }
        if (std::string(mode) == "--bypass") {
            // Exactly zero: bypassed, the delta file must be silent, not merely quiet.
            EXPECT_EQ(deltaEnergy, 0.0);
        } else {
            // A dry output with a silent delta would pass the sum above, so this makes sure the
            // effect took something away.
            EXPECT_GT(deltaEnergy, 1e-5);
        }
    }
}

TEST_F(RenderTool, JsonReportDescribesTheRender) {
    const int rate = 96000;
    const auto in = signal(rate, 2, 0.5);
    write(path("in.wav"), in);
    // Peak and RMS worked out here from the samples, as an independent check on the levels the
    // tool reports.
    auto levels = [](const std::vector<float>& ch) {
        double peak = 0, sum = 0;
        for (float v : ch) {
            peak = std::max(peak, std::abs(static_cast<double>(v)));
            sum += static_cast<double>(v) * v;
        }
        return std::pair{peak, std::sqrt(sum / static_cast<double>(ch.size()))};
    };
    // With "-" the report goes to standard output, which must then hold nothing else, or parsing
    // throws and the test fails.
    for (const char* target : {"report.json", "-"}) {
        for (const char* mode : {"--amount +100", "--bypass"}) {
            SCOPED_TRACE(std::string(target) + " " + mode);
            const auto r = run(std::string("in.wav out.wav --json ") + target + " " + mode);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const auto report =
                nlohmann::json::parse(std::string(target) == "-" ? r.out : slurp(path(target)));
            // 48000 frames at 96000 Hz give 0.5 without rounding, so the comparison can be strict.
            EXPECT_DOUBLE_EQ(report["durationSeconds"].get<double>(), 0.5);
            EXPECT_EQ(report["sampleRate"], rate);
            EXPECT_EQ(report["channels"], 2);
            EXPECT_GT(report["latencySamples"].get<int>(), 0);
            EXPECT_GT(report["speed"].get<double>(), 0.0);
            const auto out = read(path("out.wav"));
            for (std::size_t c = 0; c < 2; ++c) {
                EXPECT_NEAR(report["inputLevels"][c]["peak"].get<double>(), levels(in.channels[c]).first,
                            1e-6);
                EXPECT_NEAR(report["inputLevels"][c]["rms"].get<double>(), levels(in.channels[c]).second,
                            1e-6);
                EXPECT_NEAR(report["outputLevels"][c]["peak"].get<double>(), levels(out.channels[c]).first,
                            1e-6);
                EXPECT_NEAR(report["outputLevels"][c]["rms"].get<double>(), levels(out.channels[c]).second,
                            1e-6);
            }
            const auto& bands = report["thirdOctaveBands"];
            ASSERT_GT(bands.size(), 20u);
            // Half of 96000 Hz is 48000 Hz; no band may reach beyond it.
            EXPECT_LE(bands.back()["highHz"].get<double>(), rate / 2.0);
            EXPECT_GT(bands.back()["centreHz"].get<double>(), 30000.0) << "bands reach up to Nyquist";
            for (const auto& b : bands) {
                // A band in which no frame was counted has no cuts to compare.
                if (b["frames"].get<long>() == 0) continue;
                // A mean can't exceed the largest value it was taken from.
                EXPECT_GE(b["largestCutDb"].get<double>(), b["meanCutDb"].get<double>());
                if (std::string(mode) == "--bypass") {
                    EXPECT_EQ(b["largestCutDb"].get<double>(), 0.0);
                }
            }
        }
    }
}

// The demo phrase has two narrow resonances, at 3.15 and 5.4 kHz: their bands show the deepest mean cuts.
TEST_F(RenderTool, JsonReportFindsTheCutsWhereTheResonancesAre) {
    const auto r = run(std::string("'") + DEMO_VOCAL + "' out.wav --amount +100 --json -");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::pair<double, double>> byCut; // mean cut, centre
    const auto report = nlohmann::json::parse(r.out);
    for (const auto& b : report["thirdOctaveBands"])
        if (b["frames"].get<long>() > 0)
            byCut.emplace_back(b["meanCutDb"].get<double>(), b["centreHz"].get<double>());
    ASSERT_GE(byCut.size(), 2u);
    // Sorting through reverse iterators puts the largest mean cut first, as pairs compare by their
    // first member.
    std::sort(byCut.rbegin(), byCut.rend());
    // Which of the two resonances is cut deeper is left open, so the two deepest bands are put in
    // order of frequency before the check.
    const double first = std::min(byCut[0].second, byCut[1].second),
                 second = std::max(byCut[0].second, byCut[1].second);
    EXPECT_NEAR(first, 3150, 200);
    EXPECT_NEAR(second, 5040, 200) << "the band from 4.5 to 5.7 kHz";
    // The weaker of the two must still be cut by more than 6 dB on average.
    EXPECT_GT(byCut[1].first, 6.0);
}

// Renders three good takes one by one, then the same takes with a broken one among them as a
// batch, and expects equal bytes for the good ones.
TEST_F(RenderTool, BatchRendersEveryFileAndNamesTheFailures) {
    fs::create_directories(dir_ / "takes");
    const std::vector<std::string> good = {"a.wav", "b.flac", "c.wav"};
    // The takes differ in rate, channel count, length and format, so settings carried over from
    // one file to another would change the result.
    write(path("takes/a.wav"), signal(48000, 2, 0.3));
    write(path("takes/b.flac"), signal(44100, 1, 0.4), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    write(path("takes/c.wav"), signal(96000, 2, 0.2), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    std::ofstream(path("takes/broken.wav")) << "not audio";
    for (const auto& g : good) {
        const auto stem = fs::path(g).stem().string(), ext = fs::path(g).extension().string();
        ASSERT_EQ(run("takes/" + g + " single-" + stem + ext + " --amount +30").exitCode, 0);
    }

    // Three jobs for four files, with the broken one second, so good files come both before and
    // after the failure.
    const auto r =
        run("--amount +30 --out-dir done --jobs 3 takes/a.wav takes/broken.wav takes/b.flac takes/c.wav");
    // 1 stands for files that failed while others were rendered; arguments refused before any work
    // give 2, as in the next test.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("1 of 4 files failed: takes/broken.wav"), std::string::npos) << r.err;
    for (const auto& g : good) {
        SCOPED_TRACE(g);
        // For a.wav this compares done/a-tessel.wav with single-a.wav.
        const auto stem = fs::path(g).stem().string(), ext = fs::path(g).extension().string();
        // Each file has its own effect instance: the batch gives what a single render gives.
        EXPECT_EQ(slurp(path("done/" + stem + "-tessel" + ext)), slurp(path("single-" + stem + ext)));
        EXPECT_NE(r.out.find(g), std::string::npos) << "summary table:\n" << r.out;
    }
    EXPECT_NE(r.out.find("FAILED"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(path("done/broken-tessel.wav")));

    // The given suffix takes the place of -tessel, and bypassing lets the result be compared with
    // the take itself.
    const auto suffixed = run("--bypass --out-dir done --suffix _dry --json - takes/a.wav");
    ASSERT_EQ(suffixed.exitCode, 0) << suffixed.err;
    EXPECT_EQ(read(path("done/a_dry.wav")).channels, read(path("takes/a.wav")).channels);
    // In batch mode the report is an array, even for a single file, and names the input as it was
    // given.
    EXPECT_EQ(nlohmann::json::parse(suffixed.out).at(0)["input"], "takes/a.wav");
}

TEST_F(RenderTool, BatchRefusesClashingNamesBeforeWritingAnything) {
    fs::create_directories(dir_ / "one");
    fs::create_directories(dir_ / "two");
    // Equal file names in two folders would both become the same name in the output folder.
    write(path("one/take.wav"), signal(48000, 1, 0.1));
    write(path("two/take.wav"), signal(48000, 1, 0.1));
    // Besides the clash, the cases cover an empty suffix that leads back to the input, an option
    // that names one file, a batch without inputs, and --jobs without --out-dir.
    struct Case {
        std::string args, message;
    } cases[] = {
        {"--out-dir done one/take.wav two/take.wav", "would both be written to"},
        {"--out-dir one --suffix '' one/take.wav", "the file itself"},
        {"--out-dir done --plot p.png one/take.wav", "--plot names one file"},
        {"--out-dir done", "at least one INPUT"},
        {"--jobs 2 one/take.wav x.wav", "batch mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Not even the output folder may exist, so all names must be checked before it is made.
        EXPECT_FALSE(fs::exists(path("done")));
        expectNoTemporaries();
    }
}

// Streaming: a longer file costs no more memory, with or without the picture.
TEST_F(RenderTool, MemoryDoesNotGrowWithTheFilesLength) {
    write(path("short.wav"), signal(48000, 2, 4.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write(path("long.wav"), signal(48000, 2, 36.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (const char* extra : {"", "--plot p.png"}) {
        SCOPED_TRACE(extra);
        // Both runs use the same options and differ in the length of the input alone, so whatever
        // the tool needs for itself cancels out in the difference.
        const auto small = run(std::string("short.wav out.wav ") + extra);
        const auto large = run(std::string("long.wav out.wav ") + extra);
        ASSERT_EQ(small.exitCode, 0) << small.err;
        ASSERT_EQ(large.exitCode, 0) << large.err;
        // Holding 32 s more of stereo input and output as float would take 24 MB.
        EXPECT_LT(large.maxRssKb - small.maxRssKb, 6 * 1024)
            << small.maxRssKb << " kB vs " << large.maxRssKb << " kB";
    }
}

// On a terminal one progress line is redrawn in place through every phase; elsewhere nothing is drawn.
TEST_F(RenderTool, ProgressLineCoversEveryPhaseOnATerminal) {
    write(path("a.wav"), signal(48000, 2, 0.5));
    write(path("b.wav"), signal(44100, 1, 0.5));
    // The arguments go to the tool directly, without a shell and without changing directory, so
    // they hold absolute paths and no quotes.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expected;
    } cases[] = {
        {{path("a.wav"), path("out.wav"), "--plot", path("p.png")},
         {"rendering [", "drawing", "writing", "100%", "ETA 0:00"}},
        {{"--out-dir", path("done"), path("a.wav"), path("b.wav")}, {"batch", "2/2 files", "100%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        int master = -1;
        // The child gets a terminal as its standard streams, and the test reads from master what
        // is drawn there. run() sends the error output to a file, so it can't show the progress
        // line.
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // With standard output out of the way, what reaches the terminal comes from the error
            // output.
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            // Under the leak checker, its statistics would share the terminal with the progress line.
            const char* lsan = std::getenv("LSAN_OPTIONS");
            // Adds to options that are already set, with a colon between, so that a caller's own
            // settings stay in force.
            const std::string quiet =
                std::string(lsan ? lsan : "") + (lsan && *lsan ? ":" : "") + "print_suppressions=0";
            ::setenv("LSAN_OPTIONS", quiet.c_str(), 1);
            // execv wants pointers to char and a null at the end; the strings in c.args stay alive
            // until the call.
            std::vector<char*> argv{const_cast<char*>(TESSEL_RENDER)};
            for (const auto& a : c.args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(TESSEL_RENDER, argv.data());
            ::_exit(127);
        }
        std::string seen;
        char buf[4096];
        // Reads before waiting, or a tool that fills the terminal's buffer would block and never
        // end. On Linux read fails once the child's side is closed, which ends the loop like an
        // end of file.
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            seen.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(master);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
        for (const auto& e : c.expected)
            EXPECT_NE(seen.find(e), std::string::npos) << e << " in " << seen;
        // Redrawing in place leaves no line break, not even at the end.
        EXPECT_EQ(seen.find('\n'), std::string::npos) << "one line, redrawn in place: " << seen;
    }
    const auto plain = run("a.wav out.wav");
    ASSERT_EQ(plain.exitCode, 0);
    // Empty altogether: a run whose error output is a file draws no progress and prints nothing
    // else there.
    EXPECT_EQ(plain.err, "");
}

TEST_F(RenderTool, InfoAndVersionDescribeTheToolAndThePlugin) {
    const auto version = run("--version");
    EXPECT_EQ(version.exitCode, 0);
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // text begins with the name.
    EXPECT_EQ(version.out.rfind("tessel-render ", 0), 0u) << version.out;
    const auto info = run("--info");
    ASSERT_EQ(info.exitCode, 0) << info.err;
    for (const char* expected :
         {"ZRV Tessel", "Bypass", "44100 Hz", "48000 Hz", "88200 Hz", "96000 Hz", "latency", "tail"})
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected << " in\n" << info.out;
}

// Without --plugin the tool loads the bundle of the tree it sits in: an installed or unpacked root's
// lib/vst3, also when called through a link, and says where it looked when there is none.
TEST_F(RenderTool, DefaultBundleIsTheOneInstalledBesideTheProgram) {
    // A small installation tree in the test's directory, with the program in usr/bin and the
    // bundle in usr/lib/vst3.
    const fs::path root = dir_ / "root";
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "usr/lib/vst3");
    const fs::path program = root / "usr/bin/tessel-render";
    // A real copy, not a link: the tool follows links to its own place, so a link would lead it
    // back to the tree it was built in.
    fs::copy_file(TESSEL_RENDER, program);
    fs::permissions(program, fs::perms::owner_all);
    const fs::path installed = root / "usr/lib/vst3/ZRV Tessel.vst3";
    // The bundle may be a link; the tool is expected to report the path inside the tree, not the
    // target.
    fs::create_directory_symlink(BUNDLE, installed);
    fs::create_symlink(program, dir_ / "linked-render");

    for (const auto& called : {program, dir_ / "linked-render"}) {
        const auto info = run("--info", called.string());
        ASSERT_EQ(info.exitCode, 0) << info.err;
        // The line break closes the match, so a longer path that starts the same way does not
        // pass.
        EXPECT_NE(info.out.find("plug-in: " + installed.string() + "\n"), std::string::npos) << info.out;
    }

    // Removes the link, not the bundle it points to, which other tests still need.
    fs::remove(installed);
    const auto missing = run("--info", program.string());
    EXPECT_EQ(missing.exitCode, 1);
    // The error must name the place that was searched and, below, the option that helps.
    EXPECT_NE(missing.err.find(installed.string()), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("--plugin PATH"), std::string::npos) << missing.err;
    // The version can be asked for without a plug-in to load.
    EXPECT_EQ(run("--version", program.string()).exitCode, 0);
}

} // namespace
