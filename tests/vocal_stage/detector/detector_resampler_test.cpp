/*
 * Checks the filter table that prepare() sets up for a host rate: its dimensions, the unit gain of
 * its phases, where its zero taps lie, and how odd rate requests are cleaned up. The tests prepare
 * a TesselDetector and read its resampler() back, so they cover the path from requested rate to
 * finished table. The fixed 96 kHz taps and the Bessel series are compared with independently
 * computed values.
 */
#include "vocal_stage/detector_resampler.h"
#include "vocal_stage/tessel_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using zrv::sonvex::DetectorResampler;
using zrv::sonvex::TesselDetector;

// Expected table for one rate. With exact phases there are 48000 / gcd of them and as many rows,
// e.g. 44100 Hz: gcd 300, 160 phases. Otherwise there are 1024 phases, and one extra row closes
// the last interpolation interval, giving 1025.
struct DesignCase {
    std::int32_t rate;
    std::int32_t gcd;
    bool exactPhases;
    std::int32_t phases;
    std::int32_t halfLength;
    std::int32_t tapsPerPhase;
    std::int32_t tableRows;
};

class DetectorResamplerDesign : public ::testing::TestWithParam<DesignCase> {};

TEST_P(DetectorResamplerDesign, HasTheExpectedShapeAndUnitGainPhases) {
    const DesignCase& c = GetParam();
    TesselDetector detector;
    detector.prepare(static_cast<double>(c.rate));
    const DetectorResampler& r = detector.resampler();

    EXPECT_EQ(r.rate, c.rate);
    EXPECT_EQ(r.gcd, c.gcd);
    EXPECT_EQ(r.exactPhases, c.exactPhases);
    EXPECT_EQ(r.phases, c.phases);
    EXPECT_EQ(r.halfLength, c.halfLength);
    EXPECT_EQ(detector.resamplerDelay(), c.halfLength);
    EXPECT_EQ(r.tapsPerPhase, c.tapsPerPhase);
    ASSERT_EQ(r.tableRows, c.tableRows);
    // Fatal on purpose: the loop below reads tableRows * tapsPerPhase values through raw pointers,
    // so a size mismatch must stop the test here.
    ASSERT_EQ(r.taps.size(),
              static_cast<std::size_t>(c.tableRows) * static_cast<std::size_t>(c.tapsPerPhase));

    for (std::int32_t p = 0; p < r.tableRows; ++p) {
        const double* taps = r.phase(p);
        double sum = 0.0;
        for (std::int32_t k = 0; k < r.tapsPerPhase; ++k)
            sum += taps[k];
        EXPECT_NEAR(sum, 1.0, 1e-14) << "phase " << p;
        if (r.halfLength == 0) continue;
        // The newest input is not stored yet for phases other than 0, so their first tap must vanish;
        // only the last interpolated row (offset of a whole sample) reaches the final tap.
        if (p > 0) {
            EXPECT_EQ(taps[0], 0.0) << "phase " << p;
        }
        // The 96 kHz table has 2 * 64 + 1 = 129 taps and no such padding tap, so it is left out.
        // With exact phases p stays below phases, so every row must end in 0.
        if (r.tapsPerPhase == 2 * r.halfLength + 2) {
            const bool wholeSampleRow = p == r.phases;
            EXPECT_EQ(taps[r.tapsPerPhase - 1] != 0.0, wholeSampleRow) << "phase " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, DetectorResamplerDesign,
                         ::testing::Values(DesignCase{44100, 300, true, 160, 30, 62, 160},   //
                                           DesignCase{48000, 48000, true, 1, 0, 1, 1},       //
                                           DesignCase{88200, 600, true, 80, 59, 120, 80},    //
                                           DesignCase{96000, 48000, true, 1, 64, 129, 1},    //
                                           DesignCase{44101, 1, false, 1024, 30, 62, 1025},  //
                                           DesignCase{8000, 8000, true, 6, 6, 14, 6},        //
                                           DesignCase{47000, 1000, true, 48, 32, 66, 48},    //
                                           DesignCase{50000, 2000, true, 24, 34, 70, 24},    //
                                           DesignCase{96001, 1, false, 1024, 65, 132, 1025}, //
                                           DesignCase{192000, 48000, true, 1, 128, 258, 1}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

TEST(DetectorResamplerDesign, Fixed96kTapsAreTheDesignedPhase) {
    const auto& fixed = zrv::sonvex::native96Taps;
    // A designed row has 2 * 64 + 2 = 130 taps, the last of them 0; the fixed table leaves that
    // one out and keeps 129, symmetric about index 64.
    const std::vector<double> designed = zrv::sonvex::designPhaseTable(96000, 64, 1, 1);
    ASSERT_EQ(designed.size(), 130u);
    EXPECT_EQ(designed[129], 0.0);
    double sum = 0.0;
    for (std::size_t k = 0; k < fixed.size(); ++k) {
        EXPECT_NEAR(fixed[k], designed[k], 1e-15) << "tap " << k;
        EXPECT_EQ(fixed[k], fixed[128 - k]) << "tap " << k;
        sum += fixed[k];
    }
    EXPECT_EQ(fixed[64], 0.46875075573769226);
    EXPECT_NEAR(sum, 1.0, 1e-15);

    TesselDetector detector;
    detector.prepare(96000.0);
    ASSERT_EQ(detector.resampler().taps.size(), fixed.size());
    for (std::size_t k = 0; k < fixed.size(); ++k)
        EXPECT_EQ(detector.resampler().taps[k], fixed[k]);
}

TEST(DetectorResamplerDesign, BesselSeriesMatchesTheLibrary) {
    for (const double x : {0.0, 1.0, 4.5, 10.0}) {
        const double y = x * x / 4.0;
        // The series takes x * x / 4, not x. Dividing makes the tolerance relative, which matters
        // because I0 grows to about 2816 at x = 10.
        EXPECT_NEAR(zrv::sonvex::besselI0Series(y) / std::cyl_bessel_i(0.0, x), 1.0, 1e-14) << x;
    }
}

// Non-finite requests of either sign become 48000; finite ones are limited to 8000 ... 192000 and
// rounded. So -infinity gives 48000 but -44100 gives 8000, and 44100.5 becomes 44101.
struct RateCase {
    double requested;
    std::int32_t rate;
};

class DetectorRequestedRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(DetectorRequestedRate, IsSanitizedClampedAndRounded) {
    TesselDetector detector;
    detector.prepare(GetParam().requested);
    EXPECT_TRUE(detector.prepared());
    EXPECT_EQ(detector.resampler().rate, GetParam().rate);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Requests, DetectorRequestedRate,
                         ::testing::Values(RateCase{kNaN, 48000}, RateCase{kInf, 48000},
                                           RateCase{-kInf, 48000}, RateCase{0.0, 8000},
                                           RateCase{-44100.0, 8000}, RateCase{7999.0, 8000},
                                           RateCase{1e12, 192000}, RateCase{192000.4, 192000},
                                           RateCase{44100.4, 44100}, RateCase{44100.5, 44101},
                                           RateCase{88200.0, 88200}));

} // namespace
