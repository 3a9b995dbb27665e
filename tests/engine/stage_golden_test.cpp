// Bit-exact fingerprints of the stage chain's output and drive at the four rates, on a fixed vocal-like
// signal whose narrow resonances come and go. Speed work anywhere below the chain must leave them
// unchanged; a change of what the chain does must record new ones on purpose. They depend on the
// platform's libm like the detector and the core do.
#include "engine/stage.h"
#include "tests/support/fnv1a.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace zrv::monodial {
namespace {

using zrv::testing::Fnv1a;

// A 180 Hz tone with twelve harmonics, a narrow partial between harmonics that moves and pauses, and quiet
// noise from a fixed generator; the right channel is a scaled copy with its own noise.
std::vector<std::vector<float>> vocalLike(double rate, std::size_t length) {
    std::vector<std::vector<float>> in(2, std::vector<float>(length));
    std::uint64_t state = 12345;
    const auto noise = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / static_cast<double>(std::uint64_t{1} << 53) - 0.5;
    };
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0.0;
        for (int k = 1; k <= 12; ++k) v += 0.06 * std::sin(2.0 * std::numbers::pi * 180.0 * k * t) / k;
        const int phase = static_cast<int>(t / 0.15) % 4;
        if (phase != 3) v += 0.15 * std::sin(2.0 * std::numbers::pi * (2790.0 + 900.0 * phase) * t);
        in[0][i] = static_cast<float>(v + 0.01 * noise());
        in[1][i] = static_cast<float>(0.7 * v + 0.01 * noise());
    }
    return in;
}

struct GoldenCase {
    double rate;
    double amount;
    std::uint64_t hash;
};

class StageGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(StageGolden, OutputAndDriveMatchTheRecordedHash) {
    const GoldenCase c = GetParam();
    const std::size_t length = static_cast<std::size_t>(c.rate * 1.2);
    const auto in = vocalLike(c.rate, length);
    Stage stage;
    ASSERT_TRUE(stage.prepare(c.rate, 512));
    std::vector<float> out[2] = {std::vector<float>(512), std::vector<float>(512)};
    Fnv1a hash;
    double strongest = 0.0;
    for (std::size_t start = 0; start < length; start += 512) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(512, length - start));
        const float* inputs[2] = {in[0].data() + start, in[1].data() + start};
        float* outputs[2] = {out[0].data(), out[1].data()};
        stage.process(inputs, outputs, n, c.amount);
        for (std::int32_t j = 0; j < n; ++j) {
            hash.add(out[0][static_cast<std::size_t>(j)]);
            hash.add(out[1][static_cast<std::size_t>(j)]);
        }
        for (double drive : stage.lastDrives()) {
            hash.add(drive);
            strongest = std::max(strongest, drive);
        }
    }
    EXPECT_GT(strongest, 0.3) << "the resonances must drive the stage";
    EXPECT_EQ(hash.value, c.hash) << std::hex << "0x" << hash.value;
}

INSTANTIATE_TEST_SUITE_P(Rates, StageGolden,
                         ::testing::Values(GoldenCase{44100.0, 0.75, 0x8c75d429c66a4c32ull},
                                           GoldenCase{48000.0, 0.75, 0x67f61979148a60f0ull},
                                           GoldenCase{48000.0, 1.0, 0xc2f23f240649c1a8ull},
                                           GoldenCase{88200.0, 0.75, 0xe940bed58f145abcull},
                                           GoldenCase{96000.0, 1.0, 0x47a475a7c96acc2aull}));

} // namespace
} // namespace zrv::monodial
