// Bit-exact regression of the stream: a consumer that reshapes each main spectrum from its side
// spectrum, with side inputs that sometimes equal the main input and sometimes differ, in both
// window modes. Outputs and the side spectra the consumer sees are compared by hash with values
// recorded from a reference build, on every processor path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "spectral/stream/vector_path.h"
#include "spectral/stream/windowed_fft_stream.h"
#include "spectral/transforms/detail/lane_dispatch.h"
#include "tests/support/fnv1a.h"

namespace zrv::spectral::stream {
namespace {

using zrv::testing::Fnv1a;

// Attenuates every main bin by how much its side bin stands out, and hashes the side spectra.
struct Consumer {
    // Accumulates over all the frames of a run, so each run needs a new Consumer to start from the
    // initial hash.
    Fnv1a sideHash;
    // The context is the Consumer given to prepare. Values are hashed by frame, then channel, then
    // bin, real part before imaginary, and the recorded side hashes depend on that order.
    static bool process(void* context, const SpectralFrame<float>& f) {
        auto& self = *static_cast<Consumer*>(context);
        for (std::size_t c = 0; c < f.channels; ++c) {
            for (std::size_t k = 0; k < f.bins; ++k) {
                const std::complex<float> side = f.side_spectra[c][k];
                self.sideHash.add(side.real());
                self.sideHash.add(side.imag());
                // The sum of absolute parts stands in for the magnitude, so the gain needs no
                // hypot call whose last bit could vary between maths libraries. A level of 100
                // gives a gain of 1 / (1 + 1) = 0.5.
                const float level = std::fabs(side.real()) + std::fabs(side.imag());
                f.spectra[c][k] *= 1.0f / (1.0f + 0.01f * level);
            }
        }
        // Returning true lets the stream go on; false would fail the frame.
        return true;
    }
};

// One parameter set: the stream settings that vary between modes and the two hashes expected for
// them, shared by the fast and the baseline pass.
struct Case {
    const char* name;
    WindowMode mode;
    std::uint64_t window;
    float outputGain;
    std::uint64_t outputHash; // recorded from the reference build
    std::uint64_t sideHash;
};

// Divides by length rather than length - 1, which makes the window periodic: copies shifted by a
// quarter of the length add up to a constant. The first value is 0 and the one at length / 2 is 1.
std::vector<float> hann(std::size_t length) {
    std::vector<float> w(length);
    for (std::size_t i = 0; i < length; ++i)
        w[i] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(length)));
    return w;
}

class StreamGolden : public ::testing::TestWithParam<Case> {};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failures
// instead of the raw bytes of the struct.
void PrintTo(const Case& k, std::ostream* os) {
    *os << k.name;
}

TEST_P(StreamGolden, OutputsAndSideSpectraAreBitExact) {
    const Case& k = GetParam();
    // First with the processor's fastest paths, then with the x86-64 baseline everywhere.
    for (const bool baseline : {false, true}) {
        // Both switches are set before prepare, so that setup and processing run under the same
        // choice of path.
        transforms::detail::force_four_lane_path(baseline);
        detail::force_baseline_path(baseline);
        Config<float> config;
        config.channels = 2;
        config.frame_size = k.window;
        config.fft_size = 2 * k.window;
        config.hop_size = k.window / 4;
        // Equal to the largest entry of the block list below; a longer block would be refused.
        config.max_block = 700;
        config.output_gain = k.outputGain;
        config.window_mode = k.mode;
        // Frames fall at 3, 3 + hop, 3 + 2 hop and so on, which puts them off the hop grid counted
        // from the start of the signal.
        config.first_frame = 3;
        const std::vector<float> window = hann(k.window);
        const std::vector<float> none;
        Consumer consumer;
        WindowedFftStream<float> stream;
        ASSERT_EQ(stream.prepare(config, window, &Consumer::process, &consumer,
                                 k.mode == WindowMode::analysis_synthesis ? std::span<const float>(window)
                                                                          : std::span<const float>(none)),
                  Status::ok);

        // Channel 0's side input is its main input; channel 1's equals it only in the middle third.
        const std::size_t length = 12 * k.window;
        std::array<std::vector<float>, 2> in, side, out;
        // Set again in each pass, so the fast and the baseline run get identical input and can
        // share one pair of hashes.
        std::uint32_t seed = 5u;
        for (std::size_t c = 0; c < 2; ++c) {
            in[c].resize(length);
            side[c].resize(length);
            out[c].assign(length, 0.0f);
            for (std::size_t t = 0; t < length; ++t) {
                // A linear congruential step that relies on unsigned 32-bit arithmetic wrapping.
                // It is fixed here so the signal doesn't depend on a library's random
                // distributions.
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits are scaled to [0, 1) and shifted to [-0.5, 0.5).
                const float noise = float(double(seed >> 8) / double(1u << 24) - 0.5);
                in[c][t] = float(0.6 * std::sin(0.07 * double(t) + double(c))) + 0.1f * noise;
                const bool middle = t >= length / 3 && t < 2 * length / 3;
                // The condition groups as (c == 0 || middle) ? ... : ..., so the mixed signal is
                // used only for channel 1 outside the middle third.
                side[c][t] = c == 0 || middle ? in[c][t] : 0.5f * in[c][t] + 0.2f * noise;
            }
        }
        // Uneven sizes, a single sample among them, move the block edges relative to the frames.
        // One cycle is 1610 samples, so the 6144 samples of a 512 window take three full cycles
        // and part of a fourth.
        constexpr std::array<std::size_t, 5> blocks{700, 1, 333, 64, 512};
        std::size_t start = 0;
        for (std::size_t b = 0; start < length; ++b) {
            // The last block is cut to what remains; for the 512 window that is 216 samples of a
            // nominal 512.
            const std::size_t n = std::min(blocks[b % blocks.size()], length - start);
            const std::array<std::span<const float>, 2> ins{std::span<const float>(in[0]).subspan(start, n),
                                                            std::span<const float>(in[1]).subspan(start, n)};
            const std::array<std::span<const float>, 2> sides{
                std::span<const float>(side[0]).subspan(start, n),
                std::span<const float>(side[1]).subspan(start, n)};
            const std::array<std::span<float>, 2> outs{std::span<float>(out[0]).subspan(start, n),
                                                       std::span<float>(out[1]).subspan(start, n)};
            ASSERT_EQ(stream.process_planar(ins, sides, outs, n), Status::ok) << "at " << start;
            start += n;
        }
        // Puts path selection back to normal before the next pass or test.
        transforms::detail::force_four_lane_path(false);
        detail::force_baseline_path(false);

        // Hashes the whole of channel 0 and then channel 1 after the run, so the hash doesn't
        // depend on where the block edges fell.
        Fnv1a outputHash;
        for (const std::vector<float>& channel : out)
            for (const float v : channel)
                outputHash.add(v);
        // The message prints the hash this build gives, and names the baseline pass, so a mismatch
        // shows which path moved.
        EXPECT_EQ(outputHash.value, k.outputHash)
            << (baseline ? "baseline, " : "") << "this build gives 0x" << std::hex << outputHash.value;
        EXPECT_EQ(consumer.sideHash.value, k.sideHash)
            << (baseline ? "baseline, " : "") << "this build gives 0x" << std::hex << consumer.sideHash.value;
    }
}

TEST_P(StreamGolden, MonoSourceOnBothChannelsGivesTheMonoStreamsOutput) {
    // Channel 1 repeating channel 0 takes shortcuts through the transforms; each channel must
    // still come out exactly as a one-channel stream on the same input.
    const Case& k = GetParam();
    // The same window serves for analysis and, in the mode that wants one, for synthesis; the
    // other mode gets an empty span.
    const std::vector<float> window = hann(k.window);
    const std::vector<float> none;
    const std::span<const float> synthesis = k.mode == WindowMode::analysis_synthesis
                                                 ? std::span<const float>(window)
                                                 : std::span<const float>(none);
    // For the 256 window this is 2304 samples, four blocks of 512 and a last one of 256.
    const std::size_t length = 9 * k.window;
    std::vector<float> in(length);
    for (std::size_t t = 0; t < length; ++t)
        in[t] = float(0.5 * std::sin(0.05 * double(t)) + 0.2 * std::sin(0.31 * double(t)));

    // All three outputs outlive the streams so that they can be compared after both runs.
    std::array<std::vector<float>, 3> out; // mono, then the two stereo channels
    for (const std::uint64_t channels : {1u, 2u}) {
        Config<float> config;
        config.channels = channels;
        config.frame_size = k.window;
        config.fft_size = 2 * k.window;
        config.hop_size = k.window / 4;
        config.max_block = 512;
        config.output_gain = k.outputGain;
        config.window_mode = k.mode;
        Consumer consumer;
        WindowedFftStream<float> stream;
        ASSERT_EQ(stream.prepare(config, window, &Consumer::process, &consumer, synthesis), Status::ok);
        // The mono run writes to out[0], the stereo run to out[1] and out[2].
        const std::size_t first = channels == 1 ? 0 : 1;
        for (std::size_t c = 0; c < channels; ++c)
            out[first + c].assign(length, 0.0f);
        for (std::size_t start = 0; start < length; start += 512) {
            const std::size_t n = std::min<std::size_t>(512, length - start);
            const std::span<const float> block = std::span<const float>(in).subspan(start, n);
            // Both entries view the same memory, so the stereo channels have identical input. The
            // array is also passed as the side input below, which makes side and main equal.
            const std::array<std::span<const float>, 2> ins{block, block};
            // With one channel both entries name the same buffer, but only the first is handed on.
            // With two they are out[1] and out[2].
            const std::array<std::span<float>, 2> outs{
                std::span<float>(out[first]).subspan(start, n),
                std::span<float>(out[first + channels - 1]).subspan(start, n)};
            // The arrays hold two entries throughout; the spans are cut to the channel count,
            // which the stream checks against its configuration.
            ASSERT_EQ(stream.process_planar(std::span(ins.data(), channels), std::span(ins.data(), channels),
                                            std::span(outs.data(), channels), n),
                      Status::ok);
        }
    }
    // Compares bytes, so even a zero of the other sign in a stereo channel counts as a difference.
    for (std::size_t c = 1; c < 3; ++c)
        EXPECT_EQ(std::memcmp(out[c].data(), out[0].data(), length * sizeof(float)), 0)
            << "channel " << c - 1;
}

// The gains undo the overlap of four windows: a Hann window at quarter hops sums to 2, giving 0.5,
// and its square sums to 1.5, giving 0.6666667.
const Case cases[] = {
    {"AnalysisOnly", WindowMode::analysis_only, 512, 0.5f, 0xb623ccc476557a73ull, 0x146c1597e7cf6ac1ull},
    {"AnalysisSynthesis", WindowMode::analysis_synthesis, 256, 0.6666667f, 0x4daf7c764d228e25ull,
     0x261b993d07273635ull},
};

INSTANTIATE_TEST_SUITE_P(Modes, StreamGolden, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // The name becomes part of the test's name, where GoogleTest allows
                             // no spaces or punctuation, so new cases need names of letters and
                             // digits.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace zrv::spectral::stream
