// lilv's lv2apply on a real file, against tessel-render of the same file: equal bit for bit in float once
// the latency the plug-in reports is shifted out (lv2apply does not compensate it). lv2apply offers no
// block bound and calls run back to back as fast as it can, one sample at a time.
#include "tests/lv2/lilv_host.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Audio {
    int rate = 0, channels = 0;
    std::vector<float> frames; // interleaved
    std::size_t length() const {
        return channels == 0 ? 0 : frames.size() / static_cast<std::size_t>(channels);
    }
};

Audio readAudio(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    Audio a{info.samplerate, info.channels,
            std::vector<float>(static_cast<std::size_t>(info.frames * info.channels))};
    sf_readf_float(f, a.frames.data(), info.frames);
    sf_close(f);
    return a;
}

void writeFloatWav(const fs::path& file, const Audio& a) {
    SF_INFO info{};
    info.samplerate = a.rate;
    info.channels = a.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, a.frames.data(), static_cast<sf_count_t>(a.length()));
    sf_close(f);
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class Lv2ApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("lv2apply-test-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "lv2");
        // Only this bundle on LV2_PATH (no other build output for lilv to trip over), plus the
        // LV2 vocabularies.
        fs::create_directory_symlink(ZRV_TEST_LV2_BUNDLE, dir / "lv2" / "zrv-tessel.lv2");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a command line; its standard error lands in `log` for the failure message.
    int shell(const std::string& command) {
        const fs::path err = dir / "stderr.txt";
        const int status =
            std::system((command + " </dev/null 2>" + quoted(err.string()) + " >/dev/null").c_str());
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        log = text.str();
        return status;
    }

    // The latency the plug-in reports to a host that offers no features, as lv2apply does.
    static std::size_t reportedLatency(const std::string& kind, double rate) {
        zrv::testing::HostFeatures none(std::nullopt, std::nullopt, true);
        zrv::testing::PluginRun run(kind, rate, none, 1);
        EXPECT_TRUE(run.instantiated());
        run.activate();
        run.runConnected(0);
        return static_cast<std::size_t>(run.latency);
    }

    void expectSameAsRender(const fs::path& input, const std::string& kind, const char* plainAmount) {
        SCOPED_TRACE(kind + " at Amount " + plainAmount);
        const fs::path rendered = dir / ("render-" + kind + ".wav");
        const fs::path applied = dir / ("lv2apply-" + kind + ".wav");
        ASSERT_EQ(shell(quoted(TESSEL_RENDER) + " --bits 32f --amount " + plainAmount + " " + quoted(input) +
                        " " + quoted(rendered)),
                  0)
            << log;
        ASSERT_EQ(shell("LV2_PATH=" + quoted((dir / "lv2").string() + ":" + ZRV_TEST_LV2_SCHEMA_DIR) + " " +
                        quoted(LV2APPLY) + " -c amount " + plainAmount + " -i " + quoted(input) + " -o " +
                        quoted(applied) + " " + quoted(std::string(ZRV_TEST_LV2_URI) + "#" + kind)),
                  0)
            << log;

        const Audio in = readAudio(input), want = readAudio(rendered), got = readAudio(applied);
        ASSERT_EQ(want.length(), in.length());
        ASSERT_EQ(got.length(), in.length());
        ASSERT_EQ(got.channels, in.channels);
        const std::size_t latency = reportedLatency(kind, in.rate);
        ASSERT_GT(in.length(), latency + 48000);

        const std::size_t ch = static_cast<std::size_t>(in.channels);
        const std::size_t compared = (in.length() - latency) * ch;
        std::size_t mismatches = 0, first = compared;
        double processed = 0.0;
        for (std::size_t i = 0; i < compared; ++i) {
            const float a = got.frames[i + latency * ch], b = want.frames[i];
            if (std::memcmp(&a, &b, sizeof a) != 0 && mismatches++ == 0) first = i;
            processed = std::max(processed, static_cast<double>(std::abs(b - in.frames[i])));
        }
        EXPECT_EQ(mismatches, 0u) << "first at frame " << first / ch << " of " << compared / ch;
        // Not vacuous: the render differs from the input (the effect did cut), so a dry lv2apply fails.
        EXPECT_GT(processed, 1e-3);
    }

    fs::path dir;
    std::string log;
};

TEST_F(Lv2ApplyTest, MonoAndStereoFilesEqualTesselRender) {
    const fs::path vocal = DEMO_VOCAL;
    expectSameAsRender(vocal, "mono", "0");

    // A stereo file from the demo phrase: the right channel quieter and later, so the channels differ.
    Audio mono = readAudio(vocal);
    ASSERT_EQ(mono.channels, 1);
    Audio stereo{mono.rate, 2, std::vector<float>(mono.frames.size() * 2)};
    for (std::size_t i = 0; i < mono.frames.size(); ++i) {
        stereo.frames[2 * i] = mono.frames[i];
        stereo.frames[2 * i + 1] = i >= 37 ? 0.6f * mono.frames[i - 37] : 0.0f;
    }
    writeFloatWav(dir / "stereo.wav", stereo);
    expectSameAsRender(dir / "stereo.wav", "stereo", "40");
}

} // namespace
