/*
 * Designs the filter taps that take audio from an input rate to the analysis rate. designResampler
 * chooses between a single unit tap, the stored 96000 row and a table from designPhaseTable, which
 * computes one Kaiser-windowed sinc per fractional sample position with besselI0Series supplying
 * the window. The rows lie one after another in one vector, tapsPerPhase values each.
 */
#include "vocal_stage/detector_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace zrv::sonvex {

namespace {

// The extra row has offset 1, a whole sample past row 0, so the last interpolated phase also has a
// row after it.
constexpr std::int32_t kMaxTableRows = kInterpolatedPhases + 1;
// Below this common divisor the exact phase count would exceed the interpolated table.
constexpr std::int32_t kMinExactGcd = 47;

} // namespace

// Gives I0(x) for y = (x/2)^2, which spares the caller a square root: term i is y^i / (i!)^2,
// built from the term before.
double besselI0Series(double y) {
    double sum = 1.0;
    double term = 1.0;
    for (int i = 1; i < 64; ++i) {
        const double ii = static_cast<double>(i);
        term = term * y / (ii * ii);
        sum += term;
        // Stops once a term is too small to change the sum in double precision; for y = 25 that
        // happens at i = 25, well before the loop's limit.
        if (term < 1e-18 * sum) break;
    }
    return sum;
}

std::vector<double> designPhaseTable(std::int32_t rate, std::int32_t halfLength, std::int32_t phases,
                                     std::int32_t tableRows) {
    // The window covers 2 * halfLength samples, ends included, and slides right by up to one
    // sample. At offset 0 the last column is zero; at offset 1 the first is zero and the last is
    // used.
    const std::int32_t tapsPerPhase = 2 * halfLength + 2;
    const double h = static_cast<double>(halfLength);
    const double span = 2.0 * h;
    // A fraction of the input's Nyquist frequency: 0.9375 for rates up to the analysis rate, and
    // proportionally less above it, so that content the analysis rate cannot hold is filtered out.
    const double cutoff =
        0.9375 * static_cast<double>(std::min(kAnalysisRate, rate)) / static_cast<double>(rate);
    // 25 is (10/2)^2, the series argument at the window's centre where s = 10, so the window peaks
    // at exactly 1.
    const double norm = besselI0Series(25.0);
    const double pi = std::numbers::pi;

    std::vector<double> taps(static_cast<std::size_t>(tableRows) * static_cast<std::size_t>(tapsPerPhase),
                             0.0);
    for (std::int32_t p = 0; p < tableRows; ++p) {
        double* row = taps.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(tapsPerPhase);
        const double offset = static_cast<double>(p) / static_cast<double>(phases);
        for (std::int32_t k = 0; k < tapsPerPhase; ++k) {
            double x = static_cast<double>(k) - offset;
            if (x < 0.0 || x > span) {
                row[k] = 0.0;
                continue;
            }
            // Measured from the window's centre from here on, so a row peaks around k = halfLength
            // + offset. halfLength must be positive, as it divides x below.
            x -= h;
            const double sinc = cutoff * x == 0.0 ? 1.0 : std::sin(pi * cutoff * x) / (pi * cutoff * x);
            const double r = x / h;
            // The clamp keeps rounding at the window's ends from putting a negative number under
            // the root.
            const double s = 10.0 * std::sqrt(std::max(0.0, 1.0 - r * r));
            const double kaiser = besselI0Series(s * s / 4.0) / norm;
            row[k] = sinc * cutoff * kaiser;
        }
        // Scales each row to sum to 1, so a constant input keeps its level at whichever phase it
        // is read; unscaled rows would differ slightly in gain.
        double sum = 0.0;
        for (std::int32_t k = 0; k < tapsPerPhase; ++k)
            sum += row[k];
        for (std::int32_t k = 0; k < tapsPerPhase; ++k)
            row[k] /= sum;
    }
    return taps;
}

DetectorResampler designResampler(std::int32_t rate) {
    DetectorResampler r;
    r.rate = rate;
    r.gcd = std::gcd(rate, kAnalysisRate);
    r.exactPhases = r.gcd >= kMinExactGcd;
    // Output positions repeat after kAnalysisRate / gcd phases. Against an analysis rate of 48000,
    // for example, 44100 has gcd 300 and needs 160 exact phases, while 44101 has gcd 1 and uses
    // the interpolated table.
    r.phases = r.exactPhases ? kAnalysisRate / r.gcd : kInterpolatedPhases;

    if (rate == kAnalysisRate) {
        r.halfLength = 0;
        r.tapsPerPhase = 1;
        r.tableRows = 1;
        r.taps.assign(1, 1.0);
        return r;
    }

    // Rounds rate * 64 / 96000 up, which keeps the filter's duration about the same at any rate:
    // 64 at 96000, and 29.4 becomes 30 at 44100.
    r.halfLength = (rate * 64 + 95999) / 96000;
    if (rate == 96000) {
        // The stored row has 129 taps, not 2 * 64 + 2 = 130, because the last column at offset 0
        // is zero.
        r.tapsPerPhase = static_cast<std::int32_t>(native96Taps.size());
        r.tableRows = 1;
        r.taps.assign(native96Taps.begin(), native96Taps.end());
        return r;
    }

    r.tapsPerPhase = 2 * r.halfLength + 2;
    // With exact phases there is one row per phase. Otherwise the cap applies, while phases stays
    // at kInterpolatedPhases, which puts the last row at offset 1.
    r.tableRows = std::min(kAnalysisRate / r.gcd, kMaxTableRows);
    r.taps = designPhaseTable(rate, r.halfLength, r.phases, r.tableRows);
    return r;
}

// Normalised with a pairwise sum of the 130 designed taps, which is closer to the exact sum than a
// running one; the result is within a few units in the last place of the runtime design.
const std::array<double, 129> native96Taps = {
    -1.9040361810329435e-20, -3.462503407204434e-06,  -1.1528564178207631e-06, 8.8385780472634985e-06,
    5.2305337619826388e-06,  -1.7147498268043775e-05, -1.4908276074387748e-05, 2.7943033588747377e-05,
    3.3751433838165848e-05,  -3.9314034653786517e-05, -6.5932295324391154e-05, 4.722546631595978e-05,
    0.00011562511321412313,  -4.4929739537735449e-05, -0.00018604174159981236, 2.2598441499349415e-05,
    0.00027812238733477185,  3.2657319218221249e-05,  -0.00038896213783249533, -0.00013621532924731626,
    0.00051012605622476807,  0.00030469117978304419,  -0.00062607266213451907, -0.00055394347503412856,
    0.00071295489648996594,  0.00089636075953296811,  -0.00073808692059857003, -0.0013375610508993682,
    0.00066034461130241189,  0.0018727414811101225,   -0.00043170235551060057, -0.002483004885527012,
    1.5121854675153231e-17,  0.0031320419448633359,   0.00068711003902341145,  -0.0037635414735162414,
    -0.0016772492610645561,  0.0042996187188889109,   0.0030078100356845812,   -0.0046403734590131683,
    -0.0047003790062786514,  0.0046643922770220614,   0.0067556950865598434,   -0.0042295475122038307,
    -0.0091497764991199295,  0.0031727134821381638,   0.011831800156104955,    -0.0013057536696041852,
    -0.014724186270704641,   -0.001597361123596368,   0.01772514058229762,     0.0058330785225666334,
    -0.020713655717228649,   -0.011845788974824231,   0.023556700265542057,    0.020419280231057435,
    -0.026118062479234434,   -0.033206745329385813,   0.028268099078874436,    0.054540622954735864,
    -0.029893498353304553,   -0.10048148105972325,    0.03090612189114272,     0.3164110235242597,
    0.46875075573769226,     0.3164110235242597,      0.03090612189114272,     -0.10048148105972325,
    -0.029893498353304553,   0.054540622954735864,    0.028268099078874436,    -0.033206745329385813,
    -0.026118062479234434,   0.020419280231057435,    0.023556700265542057,    -0.011845788974824231,
    -0.020713655717228649,   0.0058330785225666334,   0.01772514058229762,     -0.001597361123596368,
    -0.014724186270704641,   -0.0013057536696041852,  0.011831800156104955,    0.0031727134821381638,
    -0.0091497764991199295,  -0.0042295475122038307,  0.0067556950865598434,   0.0046643922770220614,
    -0.0047003790062786514,  -0.0046403734590131683,  0.0030078100356845812,   0.0042996187188889109,
    -0.0016772492610645561,  -0.0037635414735162414,  0.00068711003902341145,  0.0031320419448633359,
    1.5121854675153231e-17,  -0.002483004885527012,   -0.00043170235551060057, 0.0018727414811101225,
    0.00066034461130241189,  -0.0013375610508993682,  -0.00073808692059857003, 0.00089636075953296811,
    0.00071295489648996594,  -0.00055394347503412856, -0.00062607266213451907, 0.00030469117978304419,
    0.00051012605622476807,  -0.00013621532924731626, -0.00038896213783249533, 3.2657319218221249e-05,
    0.00027812238733477185,  2.2598441499349415e-05,  -0.00018604174159981236, -4.4929739537735449e-05,
    0.00011562511321412313,  4.722546631595978e-05,   -6.5932295324391154e-05, -3.9314034653786517e-05,
    3.3751433838165848e-05,  2.7943033588747377e-05,  -1.4908276074387748e-05, -1.7147498268043775e-05,
    5.2305337619826388e-06,  8.8385780472634985e-06,  -1.1528564178207631e-06, -3.462503407204434e-06,
    -1.9040361810329435e-20,
};

} // namespace zrv::sonvex
