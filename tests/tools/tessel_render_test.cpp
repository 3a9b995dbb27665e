// Runs the built tessel-render binary on files made here and checks what it writes.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Result {
    int exitCode = -1;
    std::string err;
};

struct Planar {
    int rate = 0;
    std::vector<std::vector<float>> channels;
};

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tessel-render-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    Result run(const std::string& args) const {
        const std::string errFile = path("stderr.txt");
        const std::string command = std::string("'") + TESSEL_RENDER + "' " + args + " >/dev/null 2>'" + errFile + "'";
        const int status = std::system(command.c_str());
        Result r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(errFile);
        r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        fs::remove(errFile);
        return r;
    }

    // A harmonic-rich tone with a narrow resonance-like partial and noise: something the effect changes.
    static Planar signal(int rate, int channels, double seconds) {
        Planar p;
        p.rate = rate;
        const auto n = static_cast<std::size_t>(seconds * rate);
        p.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(n));
        std::uint32_t seed = 12345;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate;
            double v = 0;
            for (int k = 1; k <= 20; ++k) v += std::sin(2 * std::numbers::pi * 220.0 * k * t) / k;
            v += 2.0 * std::sin(2 * std::numbers::pi * 3100.0 * t);
            seed = seed * 1664525u + 1013904223u;
            v += 0.05 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5);
            for (std::size_t c = 0; c < p.channels.size(); ++c)
                p.channels[c][i] = static_cast<float>(0.1 * v * (c == 0 ? 1.0 : 0.8));
        }
        return p;
    }

    static void write(const std::string& file, const Planar& p, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
        SF_INFO info{};
        info.samplerate = p.rate;
        info.channels = static_cast<int>(p.channels.size());
        info.format = format;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        const auto n = p.channels[0].size();
        std::vector<float> inter(n * p.channels.size());
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < p.channels.size(); ++c) inter[i * p.channels.size() + c] = p.channels[c][i];
        sf_writef_float(f, inter.data(), static_cast<sf_count_t>(n));
        sf_close(f);
    }

    static Planar read(const std::string& file) {
        SF_INFO info{};
        SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
        Planar p;
        if (!f) return p;
        p.rate = info.samplerate;
        std::vector<float> inter(static_cast<std::size_t>(info.frames * info.channels));
        sf_readf_float(f, inter.data(), info.frames);
        sf_close(f);
        p.channels.assign(static_cast<std::size_t>(info.channels), std::vector<float>(static_cast<std::size_t>(info.frames)));
        for (sf_count_t i = 0; i < info.frames; ++i)
            for (int c = 0; c < info.channels; ++c)
                p.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = inter[static_cast<std::size_t>(i * info.channels + c)];
        return p;
    }

    fs::path dir_;
};

// Amount -100 and Bypass both give the dry signal; with the latency compensated it is the input itself.
TEST_F(RenderTool, DryRendersReproduceTheInputExactly) {
    for (int rate : {44100, 48000, 88200, 96000}) {
        for (int channels : {1, 2}) {
            const auto in = signal(rate, channels, 0.3);
            write(path("in.wav"), in);
            for (const char* mode : {"--bypass", "--amount -100"}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch, " + mode);
                const auto r = run("'" + path("in.wav") + "' '" + path("out.wav") + "' " + mode);
                ASSERT_EQ(r.exitCode, 0) << r.err;
                const auto out = read(path("out.wav"));
                ASSERT_EQ(out.rate, rate);
                ASSERT_EQ(out.channels.size(), in.channels.size());
                for (std::size_t c = 0; c < in.channels.size(); ++c) ASSERT_EQ(out.channels[c], in.channels[c]);
            }
        }
    }
}

// A point reaches the plug-in at its own sample, as a host delivers automation. The effect applies it
// at its output, where the processed signal is the input of one analysis window earlier (2048
// samples at 48 kHz), so on the compensated timeline the change starts that much before the point.
TEST_F(RenderTool, AutomationLandsOnItsSample) {
    struct Case {
        const char* name;
        const char* automation;
    } cases[] = {
        {"bypass released", "0 +100 on\n0.25 +100 off\n"},
        {"amount raised", "# dry first\n0 -100\n\n0.25 +100\n"},
    };
    const int rate = 48000, window = 2048, landing = 12000 - window;
    const auto in = signal(rate, 2, 0.6);
    write(path("in.wav"), in);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path("auto.txt")) << c.automation;
        const auto r = run("'" + path("in.wav") + "' '" + path("out.wav") + "' --block 480 --automation '" +
                           path("auto.txt") + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto out = read(path("out.wav"));
        ASSERT_EQ(out.channels.size(), 2u);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < landing; ++i) ASSERT_EQ(out.channels[ch][i], in.channels[ch][i]) << "sample " << i;
            int firstDifference = -1;
            for (int i = landing; i < landing + rate / 100 && firstDifference < 0; ++i)
                if (out.channels[ch][i] != in.channels[ch][i]) firstDifference = i;
            EXPECT_GE(firstDifference, landing);
            EXPECT_LE(firstDifference, landing + 2) << "the change should start at the point's sample";
        }
    }
}

TEST_F(RenderTool, StateSavedByOneRunDrivesTheNext) {
    const auto in = signal(48000, 1, 0.4);
    write(path("in.wav"), in);
    ASSERT_EQ(run("'" + path("in.wav") + "' '" + path("a.wav") + "' --amount +35 --save-state '" + path("s.bin") + "'")
                  .exitCode,
              0);
    const auto r = run("'" + path("in.wav") + "' '" + path("b.wav") + "' --state '" + path("s.bin") + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read(path("a.wav")).channels, read(path("b.wav")).channels);
    EXPECT_NE(read(path("a.wav")).channels, in.channels);
}

TEST_F(RenderTool, BadInputFailsWithOneLineAndLeavesTheOutputAlone) {
    write(path("in.wav"), signal(48000, 2, 0.1));
    write(path("slow.wav"), signal(22050, 1, 0.1));
    write(path("three.wav"), signal(48000, 3, 0.1));
    write(path("in.au"), signal(48000, 1, 0.1), SF_FORMAT_AU | SF_FORMAT_FLOAT);
    std::ofstream(path("text.wav")) << "not audio";
    std::ofstream(path("bad-auto.txt")) << "0 +10\n0.1 loud\n";
    const std::string in = "'" + path("in.wav") + "' ";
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::ofstream(path("out.wav")) << "keep me";
        const auto r = run(c.args + "'" + path("out.wav") + "'");
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        std::ifstream kept(path("out.wav"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "keep me");
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_NE(e.path().filename().string()[0], '.') << "left a temporary file " << e.path();
    }
}

TEST_F(RenderTool, PlotIsAPngOfTheDocumentedSize) {
    write(path("in.wav"), signal(44100, 2, 0.5));
    const auto r = run("'" + path("in.wav") + "' '" + path("out.flac") + "' --amount +50 --plot '" + path("p.png") + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream png(path("p.png"), std::ios::binary);
    std::vector<unsigned char> head(24);
    png.read(reinterpret_cast<char*>(head.data()), 24);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, head.begin()));
    auto be32 = [&](int at) { return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3]; };
    EXPECT_EQ(be32(16), 1200);
    EXPECT_EQ(be32(20), 900);
    EXPECT_EQ(read(path("out.flac")).rate, 44100);
}

} // namespace
