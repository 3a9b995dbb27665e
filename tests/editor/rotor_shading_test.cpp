/*
 * Checks the relighting of premultiplied four-byte pixels, mainly by running the scalar and the
 * vector pass on equal copies of the same random layers and demanding identical bytes. The layers
 * and the lookup tables come from generators with fixed seeds, so a failure repeats on the next
 * run. Relighting works in place on the rotor, which is why a test that needs the input afterwards
 * relights copies. Two further tests need no second pass: a missing studio map must give black,
 * and map sampling is compared with positions worked out by hand.
 */
#include "editor/rotor_shading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace zrv::monodial::editor::rotor_shading {
namespace {

// Random premultiplied layers with the mixes that matter: opaque runs, partial and zero alpha, and bytes
// above alpha left over in uncovered pixels (which must stay as they are). `opaqueTenths` of the pixels are
// opaque; of the rest, three in five partial and two in five clear.
std::vector<std::uint8_t> layer(std::mt19937& random, std::size_t count, bool garbageWhenClear,
                                int opaqueTenths = 5) {
    std::vector<std::uint8_t> bytes(count * 4);
    // `kind` draws 0 to 9, so `opaqueTenths` of 5 makes half the pixels opaque and 10 makes all of
    // them opaque. The partial alpha is a full byte draw and can itself come out as 0 or 255.
    std::uniform_int_distribution<int> byte(0, 255), kind(0, 9), rest(0, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const int alpha = kind(random) < opaqueTenths ? 255 : rest(random) < 3 ? byte(random) : 0;
        // Scaling by alpha with the division rounding down keeps each colour at or below alpha, as
        // premultiplied pixels require: byte 200 at alpha 128 gives 25600 / 255 = 100. Only a
        // clear pixel can carry colour above its alpha.
        for (int c = 0; c < 3; ++c)
            bytes[i * 4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(
                alpha == 0 ? (garbageWhenClear ? byte(random) : 0) : byte(random) * alpha / 255);
        bytes[i * 4 + 3] = static_cast<std::uint8_t>(alpha);
    }
    return bytes;
}

// Lookup tables for the sRGB curve in both directions, plus a random studio map. `Tables` receives
// raw pointers into these vectors, so the object has to outlive the calls that use them.
struct SharedTables {
    std::vector<double> decode = std::vector<double>(256);
    // 4096 steps need 4097 entries, so that both 0.0 and 1.0 fall exactly on an entry.
    std::vector<std::uint8_t> encode = std::vector<std::uint8_t>(4097);
    std::vector<float> studio = std::vector<float>(studioSize * studioSize * 4);
    SharedTables() {
        for (int k = 0; k < 256; ++k) {
            const double c = k / 255.0;
            decode[static_cast<std::size_t>(k)] =
                c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        // Entry i holds the byte for the linear value i / 4096, rounded to nearest: entry 0 gives
        // 0, entry 1 gives 255 · 12.92 / 4096 = 0.80 and so 1, and entry 4096 gives 255.
        for (int i = 0; i <= 4096; ++i) {
            const double x = i / 4096.0;
            const double y = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
            encode[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(255.0 * y));
        }
        std::mt19937 random(3);
        // Light goes up to 4, well above 1.0 where the encode table ends, so bright shading can
        // reach the upper clamp. Every fourth float is a weight between 0 and 1.
        std::uniform_real_distribution<float> light(0.0f, 4.0f), weight(0.0f, 1.0f);
        for (std::size_t i = 0; i < studio.size(); ++i)
            studio[i] = i % 4 == 3 ? weight(random) : light(random);
    }
};

TEST(RotorShading, VectorLanesGiveTheScalarBytes) {
    if (!vectorLanesAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
    const SharedTables t;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    // Half opaque; mostly opaque, so that groups of four opaque pixels in all three layers mix with the rest;
    // all opaque.
    for (const int opaqueTenths : {5, 9, 10}) {
        // Counts below, at and beyond a group of four: 333 leaves one pixel over and 4099 leaves
        // three, so leftover pixels are compared as well as full groups.
        for (const std::size_t count :
             {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{333}, std::size_t{4099}}) {
            for (int round = 0; round < 4; ++round) {
                const auto rotor = layer(random, count, true, opaqueTenths);
                const auto lighting = layer(random, count, false, opaqueTenths);
                const auto pose = layer(random, count, false, opaqueTenths);
                // The first round uses angle 0, where sine and cosine are exactly 0 and 1; the
                // others turn by a random angle of up to about half a turn either way.
                const double a = round == 0 ? 0.0 : angle(random);
                // A null studio is a valid input, so both passes must agree on it too.
                for (const float* studio : {t.studio.data(), static_cast<const float*>(nullptr)}) {
                    const Tables tables{t.decode.data(), t.encode.data(), studio};
                    auto scalar = rotor, vector = rotor;
                    relight(scalar.data(), lighting.data(), pose.data(), count, std::sin(a), std::cos(a),
                            tables, Lanes::scalar);
                    relight(vector.data(), lighting.data(), pose.data(), count, std::sin(a), std::cos(a),
                            tables, Lanes::vector);
                    ASSERT_EQ(scalar, vector)
                        << count << " pixels at " << a << ", opaque tenths " << opaqueTenths;
                    // The scalar result stands for both here, since the two were just found equal.
                    for (std::size_t i = 0; i < count; ++i) {
                        ASSERT_EQ(scalar[i * 4 + 3], rotor[i * 4 + 3]); // alpha never changes
                        if (rotor[i * 4 + 3] == 0) {
                            for (std::size_t c = 0; c < 3; ++c)
                                ASSERT_EQ(scalar[i * 4 + c], rotor[i * 4 + c]) << i;
                        }
                    }
                }
            }
        }
    }
}

// Studio light at the ends of the float range, where shading leaves the encoding's range far below or above:
// the clamps and the rounding of both passes must agree there too.
TEST(RotorShading, VectorLanesGiveTheScalarBytesForExtremeLight) {
    if (!vectorLanesAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
    const SharedTables t;
    // The last case is half a step of the encode table: 0.5 / 4096 lies midway between entries 0
    // and 1, where a difference in rounding would show.
    const struct {
        float light, weight;
    } cases[] = {
        {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
        {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min()},
        {-1.0f, -std::numeric_limits<float>::max()},
        {0.5f / 4096.0f, 0.0f},
    };
    std::mt19937 random(17);
    for (const auto& c : cases) {
        std::vector<float> studio(t.studio.size());
        // The same light and weight in every cell make the extreme value reach the shading
        // wherever the map is sampled.
        for (std::size_t i = 0; i < studio.size(); ++i) studio[i] = i % 4 == 3 ? c.weight : c.light;
        const Tables tables{t.decode.data(), t.encode.data(), studio.data()};
        const std::size_t count = 333;
        const auto rotor = layer(random, count, true, 9);
        const auto lighting = layer(random, count, false, 9);
        const auto pose = layer(random, count, false, 9);
        auto scalar = rotor, vector = rotor;
        relight(scalar.data(), lighting.data(), pose.data(), count, std::sin(0.7), std::cos(0.7), tables,
                Lanes::scalar);
        relight(vector.data(), lighting.data(), pose.data(), count, std::sin(0.7), std::cos(0.7), tables,
                Lanes::vector);
        ASSERT_EQ(scalar, vector) << "light " << c.light << ", weight " << c.weight;
    }
}

TEST(RotorShading, BlackStudioLeavesOnlyBlack) {
    const SharedTables t;
    std::mt19937 random(5);
    const auto lighting = layer(random, 64, false), pose = layer(random, 64, false);
    // Clear pixels keep their colour bytes, so the rotor must come without leftovers; otherwise
    // the check for black would fail on them.
    auto rotor = layer(random, 64, false);
    relight(rotor.data(), lighting.data(), pose.data(), 64, 0.0, 1.0,
            {t.decode.data(), t.encode.data(), nullptr});
    for (std::size_t i = 0; i < 64; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_EQ(rotor[i * 4 + c], 0);
}

TEST(RotorShading, SampleMapInterpolatesBetweenCells) {
    // Each cell stores its own column, row and their sum. These are linear ramps, so interpolating
    // between cells returns the sampled position itself.
    std::vector<double> map(studioSize * studioSize * 4, 0.0);
    for (int y = 0; y < studioSize; ++y)
        for (int x = 0; x < studioSize; ++x) {
            double* p =
                map.data() + (static_cast<std::size_t>(y) * studioSize + static_cast<std::size_t>(x)) * 4;
            p[0] = x, p[1] = y, p[2] = x + y, p[3] = 1.0;
        }
    double out[4];
    sampleMap(map.data(), 0.0, 0.0, out); // column and row 63.5
    EXPECT_DOUBLE_EQ(out[0], 63.5);
    EXPECT_DOUBLE_EQ(out[1], 63.5);
    EXPECT_DOUBLE_EQ(out[2], 127.0);
    // Coordinates from -1 to 1 span cells 0 to 127, as (v + 1) / 2 · 127. The corner must give the
    // outermost cell exactly, although no further neighbour exists to blend with.
    sampleMap(map.data(), 1.0, -1.0, out);
    EXPECT_EQ(out[0], 127.0);
    EXPECT_EQ(out[1], 0.0);
    sampleMap(map.data(), -0.5, 0.5, out); // 0.25·127 and 0.75·127
    EXPECT_DOUBLE_EQ(out[0], 31.75);
    EXPECT_DOUBLE_EQ(out[1], 95.25);
}

} // namespace
} // namespace zrv::monodial::editor::rotor_shading
