/*
 * Drives a streaming FFT processor through its public calls and checks samples, spectra and status
 * codes. The usual path is to build a config and a window, prepare a stream with a frame callback,
 * feed planar blocks through push or run, and compare the output with a delayed input or with a
 * second stream. The callbacks play the consumer: they leave, record, delay or scale the spectra,
 * or report failure. Comparisons between two streams are bitwise, so history, frame timing and
 * rounding must not depend on how a signal was cut into blocks. Output buffers start filled with a
 * marker value, which shows whether a refused or failed call wrote anything.
 */
#include "spectral/stream/windowed_fft_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "spectral/transforms/real_fft_plan.h"
#include "tests/support/allocation_counter.h"

namespace zrv::spectral::stream {
namespace {

using cfloat = std::complex<float>;
using Planar = std::vector<std::vector<float>>;

// Lies far outside the [-1, 1) range of the noise and is exactly representable as a float, so an
// untouched output sample can be recognised with a plain equality test.
constexpr float kSentinel = -123.0f;

// Divides by w rather than w - 1, which makes the window periodic: copies shifted by a hop h add
// up to a constant when h divides w and is at most w / 2. The exact-delay tests rest on that. For
// w = 16 the values at 0, 4, 8 and 12 are 0, 0.5, 1 and 0.5.
std::vector<float> periodic_hann(std::size_t w) {
    std::vector<float> v(w);
    for (std::size_t i = 0; i < w; ++i) {
        v[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / w));
    }
    return v;
}

// One generator fills the channels one after the other, so they hold different samples and a
// swapped channel shows up. The same seed gives the same signal within a build; tests use
// different seeds where main and side must differ.
Planar noise(std::size_t channels, std::size_t length, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Planar p(channels, std::vector<float>(length));
    for (auto& ch : p) {
        for (float& v : ch) {
            v = dist(rng);
        }
    }
    return p;
}

// Builds a config whose gain undoes the overlap of a periodic Hann window. The hop must be
// non-zero, or the summing loop never ends, and smaller than w, or the sum is just window[0] = 0
// and the gain becomes infinite. Tests that need a bad hop therefore edit the finished config
// instead of passing it here.
Config<float> config(std::uint64_t channels, std::uint64_t w, std::uint64_t n, std::uint64_t h,
                     WindowMode mode = WindowMode::analysis_only, std::uint64_t first_frame = 0,
                     std::uint64_t max_block = 64) {
    Config<float> c;
    c.channels = channels;
    c.frame_size = w;
    c.fft_size = n;
    c.hop_size = h;
    c.max_block = max_block;
    c.window_mode = mode;
    c.first_frame = first_frame;
    // Gain that makes a pass-through consumer an exact delay: 1 / sum of the shifted windows.
    const std::vector<float> window = periodic_hann(static_cast<std::size_t>(w));
    double sum = 0;
    // Sums one phase of the overlapped windows, which stands for every phase because the sum is
    // constant. With w = 16 and h = 4, analysis only gives 0 + 0.5 + 1 + 0.5 = 2, so the gain is
    // 0.5. With both windows the squares give 0 + 0.25 + 1 + 0.25 = 1.5, so the gain is 2/3.
    for (std::size_t j = 0; j < w; j += h) {
        sum += mode == WindowMode::analysis_only ? window[j] : window[j] * window[j];
    }
    c.output_gain = static_cast<float>(1.0 / sum);
    return c;
}

// Returning true accepts the frame. The spectra stay as they were, so the output is the inverse of
// the forward transform, overlapped and scaled.
bool pass_through(void*, const SpectralFrame<float>&) {
    return true;
}

// Processes samples [offset, offset + frames) of planar buffers through the stream.
Status push(WindowedFftStream<float>& stream, const Planar& in, const Planar& side, Planar& out,
            std::size_t offset, std::size_t frames) {
    // Fixed arrays keep this helper free of heap allocations, which the allocation test depends on
    // since it calls push while counting. They also limit the helper to two channels: a larger
    // `in` would index past the end.
    std::array<std::span<const float>, 2> ins{};
    std::array<std::span<const float>, 2> sides{};
    std::array<std::span<float>, 2> outs{};
    for (std::size_t c = 0; c < in.size(); ++c) {
        ins[c] = std::span<const float>(in[c]).subspan(offset, frames);
        sides[c] = std::span<const float>(side[c]).subspan(offset, frames);
        outs[c] = std::span<float>(out[c]).subspan(offset, frames);
    }
    return stream.process_planar(std::span(ins.data(), in.size()), std::span(sides.data(), in.size()),
                                 std::span(outs.data(), in.size()), frames);
}

// Runs a whole signal in blocks cycling through `blocks`; every call must succeed.
Planar run(WindowedFftStream<float>& stream, const Planar& in, const Planar& side,
           const std::vector<std::size_t>& blocks) {
    // Starts from the marker value so that a block which fails leaves visible gaps instead of
    // plausible zeros.
    Planar out(in.size(), std::vector<float>(in[0].size(), kSentinel));
    std::size_t offset = 0;
    for (std::size_t b = 0; offset < in[0].size(); ++b) {
        // The last block is cut to what remains. For 40 samples in blocks of 16 the sizes are 16,
        // 16 and 8. At least one entry of `blocks` must be non-zero or the loop cannot advance.
        const std::size_t frames = std::min(blocks[b % blocks.size()], in[0].size() - offset);
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns a Planar. A failure is reported and the run goes on with
        // the next block.
        EXPECT_EQ(push(stream, in, side, out, offset, frames), Status::ok) << "at " << offset;
        offset += frames;
    }
    return out;
}

// Compares bytes, so it is stricter than ==: 0.0f and -0.0f count as different, while two NaNs
// with the same bits count as equal. A fatal failure leaves only this helper, and the calling test
// carries on.
void expect_bitwise_equal(const Planar& a, const Planar& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t c = 0; c < a.size(); ++c) {
        ASSERT_EQ(a[c].size(), b[c].size());
        EXPECT_EQ(std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)), 0)
            << what << ", channel " << c;
    }
}

struct Geometry {
    const char* name;
    Config<float> config;
};

// A frame at position p holds samples p - W to p - 1 and is added to the output from p on, so
// sample s comes out at s + W. With W = 16, input 0 appears at output 16 and the outputs before it
// are zero.
TEST(WindowedFftStream, PassThroughConsumerIsAnExactFrameDelay) {
    // The first frame may come late by up to one hop without losing coverage. With W = 64, hop 16
    // and first frame 16, sample 0 is in the frames at 16, 32, 48 and 64, the same four as with
    // first frame 0. A first frame at 17 would leave it in only three.
    const Geometry cases[] = {
        {"mono, analysis only", config(1, 16, 32, 4)},
        {"stereo, late first frame", config(2, 64, 128, 16, WindowMode::analysis_only, 16)},
        {"stereo, analysis and synthesis", config(2, 32, 64, 8, WindowMode::analysis_synthesis, 3)},
        {"product geometry", config(2, 2048, 4096, 512, WindowMode::analysis_only, 0, 1024)},
    };
    for (const Geometry& g : cases) {
        const std::size_t w = g.config.frame_size;
        const std::vector<float> window = periodic_hann(w);
        const bool synthesis = g.config.window_mode == WindowMode::analysis_synthesis;
        WindowedFftStream<float> stream;
        // The synthesis window is passed only in the mode that uses it; in analysis-only mode a
        // non-empty one is refused with invalid_window.
        ASSERT_EQ(stream.prepare(g.config, window, pass_through, nullptr,
                                 synthesis ? std::span<const float>(window) : std::span<const float>()),
                  Status::ok)
            << g.name;
        const std::size_t length = 4 * w + 100;
        const Planar in = noise(g.config.channels, length, 1);
        const Planar side = noise(g.config.channels, length, 2); // analysed, never heard
        // The mixed sizes make some blocks contain no frame position, some one and some several,
        // and let frames fall at changing offsets inside a block.
        const Planar out = run(stream, in, side, {1, 7, 33, static_cast<std::size_t>(g.config.max_block)});
        for (std::size_t c = 0; c < g.config.channels; ++c) {
            for (std::size_t t = 0; t < length; ++t) {
                // The t < w branch also keeps t - w from wrapping around, as both are unsigned.
                const float expected = t < w ? 0.0f : in[c][t - w];
                ASSERT_NEAR(out[c][t], expected, 2e-6f) << g.name << " channel " << c << " t " << t;
            }
        }
    }
}

// Spectra are stored flat, one entry per channel per frame, so channel c of frame f is at f *
// channels + c. The copied frame structs still carry the stream's pointers; the test reads their
// numbers and compares pointers with null, but takes bins only from the vectors filled during the
// callback.
struct Recorded {
    std::vector<SpectralFrame<float>> frames;
    std::vector<std::vector<cfloat>> main;
    std::vector<std::vector<cfloat>> side;
};

// The context must point to a Recorded that outlives the processing calls. Bins are copied here,
// inside the callback, and the frame is accepted unchanged.
bool record(void* context, const SpectralFrame<float>& frame) {
    auto& r = *static_cast<Recorded*>(context);
    r.frames.push_back(frame);
    for (std::size_t c = 0; c < frame.channels; ++c) {
        r.main.emplace_back(frame.spectra[c], frame.spectra[c] + frame.bins);
        r.side.emplace_back(frame.side_spectra[c], frame.side_spectra[c] + frame.bins);
    }
    return true;
}

// Each frame holds the W samples before its position, oldest first, times the analysis window.
TEST(WindowedFftStream, FramesHoldTheWindowedSamplesBeforeTheirPosition) {
    // Covers one and two channels, with the first frame on sample 0 and inside the first hop,
    // because channel count changes the flat index and first_frame shifts every position.
    for (const std::uint64_t channels : {std::uint64_t{1}, std::uint64_t{2}}) {
        for (const std::uint64_t first_frame : {std::uint64_t{0}, std::uint64_t{3}}) {
            const std::size_t w = 8;
            const std::size_t n = 16;
            const std::size_t h = 4;
            const std::size_t length = 40;
            const std::vector<float> window = periodic_hann(w);
            Recorded recorded;
            WindowedFftStream<float> stream;
            ASSERT_EQ(stream.prepare(config(channels, w, n, h, WindowMode::analysis_only, first_frame),
                                     window, record, &recorded),
                      Status::ok);
            const Planar in = noise(channels, length, 5);
            const Planar side = noise(channels, length, 6);
            // Blocks of 5 against a hop of 4 move the frame position within the block each time,
            // and some blocks hold two frames: samples 0 to 4 contain positions 0 and 4.
            run(stream, in, side, {5});

            transforms::RealFftPlan<float> fft;
            ASSERT_EQ(fft.prepare(n), transforms::TransformStatus::ok);
            std::size_t expected_position = first_frame;
            // Counts the positions first_frame, first_frame + h and so on that lie below length,
            // rounding up. From 0 that is (40 + 3) / 4 = 10 frames, at 0 to 36; from 3 it is (37 +
            // 3) / 4 = 10 frames, at 3 to 39.
            ASSERT_EQ(recorded.frames.size(), (length - first_frame + h - 1) / h);
            for (std::size_t f = 0; f < recorded.frames.size(); ++f, expected_position += h) {
                const SpectralFrame<float>& frame = recorded.frames[f];
                EXPECT_EQ(frame.position, expected_position);
                EXPECT_EQ(frame.channels, channels);
                EXPECT_EQ(frame.frame_size, w);
                EXPECT_EQ(frame.fft_size, n);
                EXPECT_EQ(frame.hop_size, h);
                EXPECT_EQ(frame.bins, n / 2 + 1);
                if (channels == 1) {
                    EXPECT_EQ(frame.spectra[1], nullptr);
                    EXPECT_EQ(frame.side_spectra[1], nullptr);
                }
                for (std::size_t c = 0; c < channels; ++c) {
                    for (int which = 0; which < 2; ++which) {
                        const Planar& source = which == 0 ? in : side;
                        // The frame fills the first w entries and the rest stay zero up to n,
                        // which is the padding the stream's transform input must have too.
                        std::vector<float> windowed(n, 0.0f);
                        for (std::size_t j = 0; j < w; ++j) {
                            // Signed arithmetic is needed because early frames reach back before
                            // the stream began. At position 3 with w = 8, j = 0 gives t = -5,
                            // which counts as silence, and j = 5 gives sample 0.
                            const std::ptrdiff_t t = static_cast<std::ptrdiff_t>(frame.position) -
                                                     static_cast<std::ptrdiff_t>(w) +
                                                     static_cast<std::ptrdiff_t>(j);
                            windowed[j] = (t < 0 ? 0.0f : source[c][static_cast<std::size_t>(t)]) * window[j];
                        }
                        std::vector<cfloat> expected(n / 2 + 1);
                        ASSERT_EQ(fft.forward(windowed, expected), transforms::TransformStatus::ok);
                        const auto& got =
                            which == 0 ? recorded.main[f * channels + c] : recorded.side[f * channels + c];
                        // Exact equality, with no tolerance: the stream must window and transform
                        // the same way as this plan does, down to the rounding.
                        EXPECT_EQ(got, expected)
                            << (which == 0 ? "main" : "side") << " channel " << c << " frame " << f;
                    }
                }
            }
        }
    }
}

// Multiplies every main spectrum by e^(-2 pi i k d / N): a circular delay of d samples.
bool delay_spectra(void* context, const SpectralFrame<float>& frame) {
    // The context must point to a double that is still alive when frames are processed.
    const double d = *static_cast<const double*>(context);
    for (std::size_t c = 0; c < frame.channels; ++c) {
        for (std::size_t k = 0; k < frame.bins; ++k) {
            // For N = 64 and d = 40 the content of a 16-sample frame moves from 0..15 to 40..55.
            // That is still below 64, so the circular delay does not wrap and acts like a plain
            // one.
            const double angle =
                -2.0 * std::numbers::pi * static_cast<double>(k) * d / static_cast<double>(frame.fft_size);
            frame.spectra[c][k] *= cfloat(std::polar(1.0, angle));
        }
        // Keep the edge bins real, as a real filter's response is.
        frame.spectra[c][0].imag(0.0f);
        // At bin N/2 the angle is -pi * d. Its sine should be zero but comes out slightly off,
        // since pi is rounded.
        frame.spectra[c][frame.bins - 1].imag(0.0f);
    }
    return true;
}

// Analysis-only mode overlap-adds the whole transform, so a filter tail up to N-W samples long
// is heard; analysis-synthesis mode keeps only the first W samples of each transform.
TEST(WindowedFftStream, AnalysisOnlyKeepsTheFilterTailAndSynthesisModeDropsIt) {
    const std::size_t w = 16;
    const std::size_t n = 64;
    const std::size_t h = 4;
    double delay = 40; // even, so bin N/2 stays real
    const std::vector<float> window = periodic_hann(w);
    const std::size_t length = 400;
    const Planar in = noise(1, length, 9);

    WindowedFftStream<float> tail_kept;
    ASSERT_EQ(tail_kept.prepare(config(1, w, n, h), window, delay_spectra, &delay), Status::ok);
    const Planar kept = run(tail_kept, in, in, {64});
    // Total delay is the frame length plus the filter's own 40 samples, so input 0 is heard at
    // output 56 and comparison starts there.
    for (std::size_t t = w + 40; t < length; ++t) {
        ASSERT_NEAR(kept[0][t], in[0][t - w - 40], 1e-5f) << t;
    }

    WindowedFftStream<float> tail_dropped;
    ASSERT_EQ(tail_dropped.prepare(config(1, w, n, h, WindowMode::analysis_synthesis), window, delay_spectra,
                                   &delay, window),
              Status::ok);
    const Planar dropped = run(tail_dropped, in, in, {64});
    // The shifted frame occupies samples 40 to 55 of its transform, entirely beyond the first 16
    // that this mode keeps, so only rounding noise is left over the whole run.
    for (std::size_t t = 0; t < length; ++t) {
        ASSERT_NEAR(dropped[0][t], 0.0f, 1e-5f) << t;
    }
}

// fail_on counts calls from 1. The counter is not cleared by a stream reset, so once the chosen
// call has passed, later frames succeed.
struct FailAt {
    int calls = 0;
    int fail_on = 0;
};

bool fail_on_call(void* context, const SpectralFrame<float>&) {
    auto& f = *static_cast<FailAt*>(context);
    return ++f.calls != f.fail_on;
}

// A consumer whose output depends on the side spectra: each main bin shrinks with its side bin.
bool side_shaped(void*, const SpectralFrame<float>& f) {
    // The divisor is at least 1, so the division cannot blow up. Since it depends on the size of
    // every side bin, a wrong side sample changes the main output.
    for (std::size_t c = 0; c < f.channels; ++c)
        for (std::size_t k = 0; k < f.bins; ++k)
            f.spectra[c][k] /= 1.0f + std::abs(f.side_spectra[c][k]);
    return true;
}

TEST(WindowedFftStream, SideInputsFromTheMainMemoryThenFromTheirOwnGiveTheSameOutput) {
    // A caller may pass its main inputs as the side inputs and later side inputs of their own. The
    // result must not depend on which memory held the side samples, only on their values: the same
    // stream fed side copies throughout is the reference.
    struct Case {
        std::size_t ownFrom;  // first sample whose side input comes from its own memory
        std::size_t differAt; // first sample whose side value differs from the main one
    };
    // Each ownFrom is at or before its differAt. Until the switch the tested stream reads `in` as
    // its side, which is right only while both hold equal values. The pairs cover own memory from
    // the start, a switch at the moment the values change, and a switch well before it.
    const Case cases[] = {{0, 0}, {96, 96}, {96, 400}, {333, 1500}, {2000, 2000}};
    const Config<float> c = config(2, 256, 512, 64, WindowMode::analysis_only, 0, 128);
    const std::vector<float> window = periodic_hann(256);
    const std::size_t length = 2400;
    const Planar in = noise(2, length, 7);
    const Planar extra = noise(2, length, 8);
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "own from " << k.ownFrom << ", differ at " << k.differAt);
        Planar side = in;
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t t = k.differAt; t < length; ++t)
                side[ch][t] = 0.5f * in[ch][t] + 0.3f * extra[ch][t];

        WindowedFftStream<float> reference, tested;
        ASSERT_EQ(reference.prepare(c, window, &side_shaped, nullptr), Status::ok);
        ASSERT_EQ(tested.prepare(c, window, &side_shaped, nullptr), Status::ok);
        const Planar expected = run(reference, in, side, {100, 37, 128});
        Planar out(2, std::vector<float>(length, kSentinel));
        const std::vector<std::size_t> blocks{100, 37, 128};
        std::size_t offset = 0;
        for (std::size_t b = 0; offset < length; ++b) {
            std::size_t frames = std::min(blocks[b % blocks.size()], length - offset);
            // Ends a block exactly at the switch, so no block mixes the two memories. With ownFrom
            // = 333 the blocks end at 100, 137, 265 and then 333 instead of 365. From there the
            // two streams are cut differently, and the bitwise match also needs output that is
            // independent of block sizes.
            if (offset < k.ownFrom) frames = std::min(frames, k.ownFrom - offset);
            ASSERT_EQ(push(tested, in, offset < k.ownFrom ? in : side, out, offset, frames), Status::ok);
            offset += frames;
        }
        expect_bitwise_equal(out, expected, "side memory switched");
    }
}

TEST(WindowedFftStream, FailingConsumerFailsTheStreamUntilReset) {
    const Config<float> c = config(2, 16, 32, 4);
    const std::vector<float> window = periodic_hann(16);
    // Starts with no calls made and fails on the third, which with hop 4 and first frame 0 is the
    // frame at position 8.
    FailAt fail{0, 3};
    WindowedFftStream<float> stream;
    ASSERT_EQ(stream.prepare(c, window, fail_on_call, &fail), Status::ok);
    const Planar in = noise(2, 64, 3);
    Planar out(2, std::vector<float>(64, kSentinel));
    ASSERT_EQ(push(stream, in, in, out, 0, 6), Status::ok);           // frames at 0 and 4
    EXPECT_EQ(push(stream, in, in, out, 6, 6), Status::frame_failed); // frame at 8 fails
    EXPECT_EQ(push(stream, in, in, out, 12, 6), Status::stream_failed);
    // Still three: a failed stream turns the block down without calling the consumer, although
    // samples 12 to 17 contain frame positions.
    EXPECT_EQ(fail.calls, 3);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        // Starts at 6, not 8. The failing block writes nothing at all, not even samples 6 and 7,
        // which come before the frame that failed.
        for (std::size_t t = 6; t < 64; ++t) {
            ASSERT_EQ(out[ch][t], kSentinel) << "channel " << ch << " t " << t;
        }
    }

    // After reset the stream starts again from silence, exactly like a fresh one.
    stream.reset();
    // The same callback is still attached, but its counter goes on from 4 and never equals 3
    // again. It now behaves like pass_through, which is why the fresh stream can use that one.
    const Planar after_reset = run(stream, in, in, {6});
    WindowedFftStream<float> fresh;
    ASSERT_EQ(fresh.prepare(c, window, pass_through, nullptr), Status::ok);
    expect_bitwise_equal(after_reset, run(fresh, in, in, {6}), "reset vs fresh");
}

TEST(WindowedFftStream, OverflowingOverlapAddFailsTheFrame) {
    Config<float> c = config(1, 16, 32, 4);
    // The four overlapping windows sum to 2, so a constant input of 1 with this gain would reach
    // twice the largest float. The consumer accepts every frame, so the failure has to come from
    // the stream's own check of the overlap-add.
    c.output_gain = std::numeric_limits<float>::max();
    WindowedFftStream<float> stream;
    ASSERT_EQ(stream.prepare(c, periodic_hann(16), pass_through, nullptr), Status::ok);
    const Planar in(1, std::vector<float>(64, 1.0f));
    Planar out(1, std::vector<float>(64, kSentinel));
    EXPECT_EQ(push(stream, in, in, out, 0, 64), Status::frame_failed);
    EXPECT_EQ(push(stream, in, in, out, 0, 1), Status::stream_failed);
    // All 64 outputs are unwritten, including those ahead of the frame that overflowed.
    for (const float v : out[0]) {
        ASSERT_EQ(v, kSentinel);
    }
}

// A refused block changes nothing: the stream then continues exactly like one that never saw it.
TEST(WindowedFftStream, RefusedBlocksLeaveOutputsAndStateUntouched) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const Config<float> c = config(2, 16, 32, 4, WindowMode::analysis_only, 0, 8);
    const std::vector<float> window = periodic_hann(16);
    const Planar in = noise(2, 40, 4);

    struct Case {
        const char* name;
        std::function<Status(WindowedFftStream<float>&, Planar& out)> call;
        Status expected;
    };
    auto with_bad_sample = [&](std::size_t which, std::size_t ch, std::size_t t, float value) {
        // Captures by copy because the returned lambda outlives the parameters of with_bad_sample.
        return [=](WindowedFftStream<float>& s, Planar& out) {
            Planar main = in;
            Planar side = in;
            (which == 0 ? main : side)[ch][t] = value;
            // The refused block is always samples 16 to 23, right after two good blocks of 8, so
            // the stream already holds history that a partial update would disturb.
            return push(s, main, side, out, 16, 8);
        };
    };
    std::vector<float> shared(32, kSentinel);
    const Case cases[] = {
        {"NaN in the side input at the block's last sample", with_bad_sample(1, 1, 23, nan),
         Status::non_finite_input},
        {"infinity in the main input at the block's first sample", with_bad_sample(0, 0, 16, -inf),
         Status::non_finite_input},
        {"block longer than max_block",
         [&](WindowedFftStream<float>& s, Planar& out) { return push(s, in, in, out, 16, 9); },
         Status::invalid_buffers},
        {"one input span for two channels",
         [&](WindowedFftStream<float>& s, Planar& out) {
             const std::array<std::span<const float>, 2> ins{std::span<const float>(in[0]).subspan(16, 8),
                                                             std::span<const float>(in[1]).subspan(16, 8)};
             const std::array<std::span<float>, 2> outs{std::span<float>(out[0]).subspan(16, 8),
                                                        std::span<float>(out[1]).subspan(16, 8)};
             return s.process_planar(std::span(ins.data(), 1), ins, outs, 8);
         },
         Status::invalid_buffers},
        {"output span of the wrong length",
         [&](WindowedFftStream<float>& s, Planar& out) {
             const std::array<std::span<const float>, 2> ins{std::span<const float>(in[0]).subspan(16, 8),
                                                             std::span<const float>(in[1]).subspan(16, 8)};
             const std::array<std::span<float>, 2> outs{std::span<float>(out[0]).subspan(16, 8),
                                                        std::span<float>(out[1]).subspan(16, 7)};
             return s.process_planar(ins, ins, outs, 8);
         },
         Status::invalid_buffers},
        {"null side input with a length",
         [&](WindowedFftStream<float>& s, Planar& out) {
             const std::array<std::span<const float>, 2> ins{std::span<const float>(in[0]).subspan(16, 8),
                                                             std::span<const float>(in[1]).subspan(16, 8)};
             const std::array<std::span<const float>, 2> sides{
                 ins[0], std::span<const float>(static_cast<const float*>(nullptr), 8)};
             const std::array<std::span<float>, 2> outs{std::span<float>(out[0]).subspan(16, 8),
                                                        std::span<float>(out[1]).subspan(16, 8)};
             return s.process_planar(ins, sides, outs, 8);
         },
         Status::invalid_buffers},
        {"overlapping output channels",
         [&](WindowedFftStream<float>& s, Planar&) {
             const std::array<std::span<const float>, 2> ins{std::span<const float>(in[0]).subspan(16, 8),
                                                             std::span<const float>(in[1]).subspan(16, 8)};
             // The two ranges, 0 to 7 and 7 to 14, share a single float, the smallest possible
             // overlap.
             const std::array<std::span<float>, 2> outs{std::span<float>(shared).subspan(0, 8),
                                                        std::span<float>(shared).subspan(7, 8)};
             return s.process_planar(ins, ins, outs, 8);
         },
         Status::invalid_buffers},
        {"the same output buffer twice",
         [&](WindowedFftStream<float>& s, Planar&) {
             const std::array<std::span<const float>, 2> ins{std::span<const float>(in[0]).subspan(16, 8),
                                                             std::span<const float>(in[1]).subspan(16, 8)};
             const std::array<std::span<float>, 2> outs{std::span<float>(shared).subspan(0, 8),
                                                        std::span<float>(shared).subspan(0, 8)};
             return s.process_planar(ins, ins, outs, 8);
         },
         Status::invalid_buffers},
    };

    WindowedFftStream<float> reference;
    ASSERT_EQ(reference.prepare(c, window, pass_through, nullptr), Status::ok);
    const Planar expected = run(reference, in, in, {8});
    for (const Case& k : cases) {
        WindowedFftStream<float> stream;
        ASSERT_EQ(stream.prepare(c, window, pass_through, nullptr), Status::ok);
        Planar out(2, std::vector<float>(40, kSentinel));
        ASSERT_EQ(push(stream, in, in, out, 0, 8), Status::ok);
        ASSERT_EQ(push(stream, in, in, out, 8, 8), Status::ok);
        EXPECT_EQ(k.call(stream, out), k.expected) << k.name;
        // Has to run before the loop below, which overwrites these samples with valid output.
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t t = 16; t < 40; ++t) {
                ASSERT_EQ(out[ch][t], kSentinel) << k.name;
            }
        }
        for (const float v : shared) {
            ASSERT_EQ(v, kSentinel) << k.name;
        }
        // Sends the same samples again, this time validly. With a delay of 16, input 16 to 23
        // comes out at 32 to 39, so a bad value kept from the refused block would show up in the
        // final comparison.
        for (std::size_t offset = 16; offset < 40; offset += 8) {
            ASSERT_EQ(push(stream, in, in, out, offset, 8), Status::ok) << k.name;
        }
        expect_bitwise_equal(out, expected, k.name);
    }
}

TEST(WindowedFftStream, EmptyBlockWithNullSpansChangesNothing) {
    const Config<float> c = config(2, 16, 32, 4);
    const std::vector<float> window = periodic_hann(16);
    const Planar in = noise(2, 48, 8);
    WindowedFftStream<float> stream;
    WindowedFftStream<float> reference;
    ASSERT_EQ(stream.prepare(c, window, pass_through, nullptr), Status::ok);
    ASSERT_EQ(reference.prepare(c, window, pass_through, nullptr), Status::ok);
    Planar out(2, std::vector<float>(48, kSentinel));
    ASSERT_EQ(push(stream, in, in, out, 0, 20), Status::ok);
    const std::array<std::span<const float>, 2> none{};
    const std::array<std::span<float>, 2> none_out{};
    // After 20 samples the next frame is due at position 20, so the empty call falls exactly on a
    // frame boundary. Null spans are accepted here because their length is zero; a null span with
    // a length is refused.
    EXPECT_EQ(stream.process_planar(none, none, none_out, 0), Status::ok);
    ASSERT_EQ(push(stream, in, in, out, 20, 28), Status::ok);
    expect_bitwise_equal(out, run(reference, in, in, {20, 28}), "after an empty block");
}

TEST(WindowedFftStream, ProcessesInPlace) {
    const Config<float> c = config(2, 32, 64, 8, WindowMode::analysis_only, 0, 50);
    const std::vector<float> window = periodic_hann(32);
    const Planar in = noise(2, 300, 10);
    WindowedFftStream<float> reference;
    ASSERT_EQ(reference.prepare(c, window, pass_through, nullptr), Status::ok);
    const Planar expected = run(reference, in, in, {50});

    WindowedFftStream<float> stream;
    ASSERT_EQ(stream.prepare(c, window, pass_through, nullptr), Status::ok);
    Planar buffer = in;
    for (std::size_t offset = 0; offset < 300; offset += 50) {
        // Main, side and output share the same memory. In the first block, output 32 depends on
        // input 0 of that block, whose storage the same call overwrites, so the stream has to take
        // in the inputs before writing results.
        const std::array<std::span<const float>, 2> ins{
            std::span<const float>(buffer[0]).subspan(offset, 50),
            std::span<const float>(buffer[1]).subspan(offset, 50)};
        const std::array<std::span<float>, 2> outs{std::span<float>(buffer[0]).subspan(offset, 50),
                                                   std::span<float>(buffer[1]).subspan(offset, 50)};
        ASSERT_EQ(stream.process_planar(ins, ins, outs, 50), Status::ok);
    }
    expect_bitwise_equal(buffer, expected, "in place");
}

TEST(WindowedFftStream, FailedPrepareKeepsThePreviousStreamRunning) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> window = periodic_hann(16);
    const Config<float> good = config(2, 16, 32, 4, WindowMode::analysis_only, 2);
    // Copies the valid config and applies one edit, so each case breaks a single rule and its
    // status can be tied to that rule.
    auto with = [&](auto edit) {
        Config<float> c = good;
        edit(c);
        return c;
    };
    std::vector<float> nan_window = window;
    nan_window[9] = nan;
    const std::vector<float> short_window(15, 1.0f);
    struct Case {
        const char* name;
        Config<float> config;
        std::vector<float> analysis;
        FrameCallback<float> callback;
        std::vector<float> synthesis;
        Status expected;
    };
    // A null callback is reported even when the config is bad too, so that check comes first. For
    // the other cases the remaining arguments are kept consistent, for example an empty window
    // with an empty frame, so nothing else explains the refusal.
    const Case cases[] = {
        {"null callback", good, window, nullptr, {}, Status::missing_callback},
        {"null callback before a bad config",
         with([](auto& c) { c.channels = 0; }),
         window,
         nullptr,
         {},
         Status::missing_callback},
        {"no channels",
         with([](auto& c) { c.channels = 0; }),
         window,
         pass_through,
         {},
         Status::invalid_config},
        {"three channels",
         with([](auto& c) { c.channels = 3; }),
         window,
         pass_through,
         {},
         Status::invalid_config},
        {"empty frame",
         with([](auto& c) { c.frame_size = 0; }),
         {},
         pass_through,
         {},
         Status::invalid_config},
        {"FFT size not a power of two",
         with([](auto& c) { c.fft_size = 48; }),
         window,
         pass_through,
         {},
         Status::invalid_config},
        {"FFT size above 2^20",
         with([](auto& c) { c.fft_size = std::uint64_t{1} << 21; }),
         window,
         pass_through,
         {},
         Status::invalid_config},
        {"frame longer than half the FFT",
         with([](auto& c) {
             // The limit is 32 / 2 = 16. The hop is raised to 17 as well so that it still divides
             // the frame and only the length rule is broken.
             c.frame_size = 17;
             c.hop_size = 17;
         }),
         std::vector<float>(17, 1.0f),
         pass_through,
         {},
         Status::invalid_config},
        {"zero hop", with([](auto& c) { c.hop_size = 0; }), window, pass_through, {}, Status::invalid_config},
        {"hop not dividing the frame",
         with([](auto& c) {
             // 16 is not a multiple of 6. The first frame goes to 0 so that its own limit plays no
             // part.
             c.hop_size = 6;
             c.first_frame = 0;
         }),
         window,
         pass_through,
         {},
         Status::invalid_config},
        {"zero max_block",
         with([](auto& c) { c.max_block = 0; }),
         window,
         pass_through,
         {},
         Status::invalid_config},
        {"max_block above 2^20",
         with([](auto& c) { c.max_block = (std::uint64_t{1} << 20) + 1; }),
         window,
         pass_through,
         {},
         Status::invalid_config},
        {"first frame after the first hop",
         with([](auto& c) { c.first_frame = 5; }),
         window,
         pass_through,
         {},
         Status::invalid_config},
        {"NaN output gain",
         with([](auto& c) { c.output_gain = nan; }),
         window,
         pass_through,
         {},
         Status::invalid_config},
        {"unknown window mode",
         with([](auto& c) { c.window_mode = static_cast<WindowMode>(3); }),
         window,
         pass_through,
         {},
         Status::invalid_config},
        {"short analysis window", good, short_window, pass_through, {}, Status::invalid_window},
        {"NaN in the analysis window", good, nan_window, pass_through, {}, Status::invalid_window},
        {"synthesis window in analysis-only mode", good, window, pass_through, window,
         Status::invalid_window},
        {"analysis-synthesis mode without a synthesis window",
         with([](auto& c) { c.window_mode = WindowMode::analysis_synthesis; }),
         window,
         pass_through,
         {},
         Status::invalid_window},
        {"short synthesis window", with([](auto& c) { c.window_mode = WindowMode::analysis_synthesis; }),
         window, pass_through, short_window, Status::invalid_window},
        {"NaN in the synthesis window", with([](auto& c) { c.window_mode = WindowMode::analysis_synthesis; }),
         window, pass_through, nan_window, Status::invalid_window},
    };
    const Planar in = noise(2, 64, 12);
    WindowedFftStream<float> reference;
    ASSERT_EQ(reference.prepare(good, window, pass_through, nullptr), Status::ok);
    const Planar expected = run(reference, in, in, {16});
    for (const Case& k : cases) {
        WindowedFftStream<float> stream;
        ASSERT_EQ(stream.prepare(good, window, pass_through, nullptr), Status::ok);
        Planar out(2, std::vector<float>(64, kSentinel));
        ASSERT_EQ(push(stream, in, in, out, 0, 16), Status::ok);
        // Prepares again in the middle of a signal. On failure the old config, windows, callback
        // and sample history must all survive, since the remaining blocks are compared bitwise
        // with an uninterrupted stream.
        EXPECT_EQ(stream.prepare(k.config, k.analysis, k.callback, nullptr, k.synthesis), k.expected)
            << k.name;
        for (std::size_t offset = 16; offset < 64; offset += 16) {
            ASSERT_EQ(push(stream, in, in, out, offset, 16), Status::ok) << k.name;
        }
        expect_bitwise_equal(out, expected, k.name);
    }
    // Zero and negative gains are legal.
    WindowedFftStream<float> stream;
    // -0.0f equals zero and has its sign bit set, so a check on either property would refuse it.
    EXPECT_EQ(stream.prepare(with([](auto& c) { c.output_gain = -0.0f; }), window, pass_through, nullptr),
              Status::ok);
}

TEST(WindowedFftStream, UnpreparedAndMovedFromStreamsRefuse) {
    WindowedFftStream<float> stream;
    // Resetting a stream that was never prepared is allowed and leaves it unprepared.
    stream.reset();
    const std::array<std::span<const float>, 1> none{};
    const std::array<std::span<float>, 1> none_out{};
    EXPECT_FALSE(stream.prepared());
    // An empty block succeeds on a prepared stream, so this shows that the prepared check comes
    // before the shortcut for zero frames.
    EXPECT_EQ(stream.process_planar(none, none, none_out, 0), Status::not_prepared);

    ASSERT_EQ(stream.prepare(config(1, 16, 32, 4), periodic_hann(16), pass_through, nullptr), Status::ok);
    WindowedFftStream<float> moved(std::move(stream));
    // Using the moved-from stream is deliberate: it must answer not_prepared, while the prepared
    // state now belongs to `moved`.
    EXPECT_EQ(stream.process_planar(none, none, none_out, 0), Status::not_prepared);
    EXPECT_EQ(moved.process_planar(none, none, none_out, 0), Status::ok);
}

TEST(WindowedFftStream, ProcessingDoesNotAllocate) {
    const Config<float> c = config(2, 2048, 4096, 512, WindowMode::analysis_only, 0, 512);
    WindowedFftStream<float> stream;
    // The window is a temporary that ends with this statement, so the stream cannot go on reading
    // the caller's storage while it processes.
    ASSERT_EQ(stream.prepare(c, periodic_hann(2048), pass_through, nullptr), Status::ok);
    const Planar in = noise(2, 512 * 6, 13);
    Planar out = in;
    // Opened after prepare and after the buffers exist, so that only the processing calls are
    // counted.
    zrv::testing::AllocationScope scope;
    // Six blocks of one hop each run one frame apiece. Together they cover 3072 samples, more than
    // the 2048-sample delay, so the count also includes blocks that output real signal and not
    // just the initial silence.
    for (std::size_t offset = 0; offset < in[0].size(); offset += 512) {
        ASSERT_EQ(push(stream, in, in, out, offset, 512), Status::ok);
    }
    EXPECT_EQ(scope.count(), 0u);
}

} // namespace
} // namespace zrv::spectral::stream
