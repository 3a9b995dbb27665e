#include "vocal_stage/tessel_detector.h"

#include "vocal_stage/detector_fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <type_traits>

namespace zrv::sonvex {

namespace {

constexpr std::int32_t kInputRing = 259; // one more than the longest filter (258 taps at 192 kHz)
constexpr std::int32_t kAnalysisSize = 2048;
// The spectrum a tick scores: bins 0 ... 426 of the 1025 (426 is the top of the brightness and flatness
// ranges; the pitch and every band read lower ones).
constexpr std::int32_t kSpectrumBins = 427;
constexpr std::int32_t kTickInterval = 256;
constexpr double kTickRate = 187.5; // ticks per second at 48 kHz
constexpr double kBinHz = 48000.0 / 2048.0;
constexpr int kBandCount = 57;
constexpr std::size_t kMaxCoreBins = 32;
constexpr std::size_t kMaxSideBins = 96;
constexpr double kSampleLimit = 1e6;

struct Band {
    double centre = 0.0;
    std::array<std::int16_t, kMaxCoreBins> core{};
    std::array<std::int16_t, kMaxSideBins> side{};
    std::int32_t coreCount = 0;
    std::int32_t sideCount = 0;
};

// Four neighbouring bands' bins side by side, so that their sums run as four independent chains instead
// of one after another: lane l of row i is bin i of band 4g + l, or past that band's last bin the
// spectrum's zero slot. Every sum starts at +0 and adds powers (never negative), so a trailing +0 term
// leaves it as it is.
constexpr std::size_t kBandLanes = 4;
constexpr std::size_t kBandGroups = (kBandCount + kBandLanes - 1) / kBandLanes;
constexpr std::int16_t kZeroBin = kSpectrumBins;

struct BandGroup {
    std::array<std::array<std::int16_t, kBandLanes>, kMaxCoreBins> core{};
    std::array<std::array<std::int16_t, kBandLanes>, kMaxSideBins> side{};
    std::int32_t coreRows = 0;
    std::int32_t sideRows = 0;
};

// Smoothstep from 0 to 1, with 0.5 at x = 0.5. NaN is caught first because clamp would pass it
// through, and it would then stay in the recursive smoothing.
double smooth(double x) {
    if (std::isnan(x)) return 0.0;
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// Per-tick decay of a one-pole smoother with the given time constant: 0.055 s spans 10.3 ticks and
// gives about 0.908.
double tickFactor(double seconds) {
    return std::exp(-1.0 / (seconds * kTickRate));
}

// A null pair counts as silence. NaN and infinity become 0 before they reach the rings, where a
// single one would spoil every analysis window that covers it.
void loadPair(const float* pair, double* out) {
    for (int c = 0; c < 2; ++c) {
        double v = pair ? static_cast<double>(pair[c]) : 0.0;
        if (!std::isfinite(v)) v = 0.0;
        out[c] = std::clamp(v, -kSampleLimit, kSampleLimit);
    }
}

// One frame of the one-pair feed: the left and right sample that pairs 0, 1 and 2 share.
using PairFrame = std::array<double, 2>;

// One resampled frame: for every channel c, the sum over taps k = first ... count - 1, in that order and
// starting from 0, of tap k times input frame `index` - (k - first) (modulo the ring). Channels are
// independent, so a compiler may run them side by side in vector lanes without changing any sum, and a
// one-pair frame gets the bits its pair gets in a four-pair one; inlined into a scalar and an AVX2 entry
// point.
template <bool Interpolated, typename F>
[[gnu::always_inline]] inline void dotFrames(const F* ring, std::int32_t index, std::int32_t first,
                                             std::int32_t count, const double* lo, const double* hi, double f,
                                             F& out) {
    constexpr std::size_t channels = std::tuple_size_v<F>;
    double acc[channels] = {};
    for (std::int32_t k = first; k < count; ++k) {
        double tap = lo[k];
        if constexpr (Interpolated) tap = lo[k] + (hi[k] - lo[k]) * f;
        const double* in = ring[index].data();
        for (std::size_t c = 0; c < channels; ++c)
            acc[c] += tap * in[c];
        index = index == 0 ? kInputRing - 1 : index - 1;
    }
    for (std::size_t c = 0; c < channels; ++c)
        out[c] = acc[c];
}

template <bool Interpolated, typename F>
void dotFramesBaseline(const F* ring, std::int32_t index, std::int32_t first, std::int32_t count,
                       const double* lo, const double* hi, double f, F& out) {
    dotFrames<Interpolated>(ring, index, first, count, lo, hi, f, out);
}

#if defined(__x86_64__)
template <bool Interpolated, typename F>
[[gnu::target("avx2")]] void dotFramesAvx2(const F* ring, std::int32_t index, std::int32_t first,
                                           std::int32_t count, const double* lo, const double* hi, double f,
                                           F& out) {
    dotFrames<Interpolated>(ring, index, first, count, lo, hi, f, out);
}
#endif

// The spectrum a tick scores: for each bin, 0 + left + right, each channel's power 0.5 |X|^2, or infinity
// where a part of X is infinite. The infinity goes in through a bit mask rather than a branch, so that
// the loop vectorises; inlined into a scalar and an AVX2 entry point.
[[gnu::always_inline]] inline void binPowers(const std::complex<double>* left,
                                             const std::complex<double>* right, double* spectrum) {
    auto power = [](const std::complex<double>& x) {
        constexpr double largest = std::numeric_limits<double>::max();
        constexpr std::uint64_t infinity = 0x7ff0000000000000ull;
        const double re = x.real();
        const double im = x.imag();
        const double v = 0.5 * (re * re + im * im);
        const bool infinite = (std::fabs(re) > largest) | (std::fabs(im) > largest);
        const std::uint64_t mask = std::uint64_t{0} - std::uint64_t{infinite};
        return std::bit_cast<double>((std::bit_cast<std::uint64_t>(v) & ~mask) | (infinity & mask));
    };
    for (std::size_t k = 0; k < static_cast<std::size_t>(kSpectrumBins); ++k)
        spectrum[k] = (0.0 + power(left[k])) + power(right[k]);
}

void binPowersBaseline(const std::complex<double>* left, const std::complex<double>* right,
                       double* spectrum) {
    binPowers(left, right, spectrum);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void binPowersAvx2(const std::complex<double>* left,
                                           const std::complex<double>* right, double* spectrum) {
    binPowers(left, right, spectrum);
}
#endif

TesselDetector::Frame widened(const PairFrame& p) {
    return {p[0], p[1], p[0], p[1], p[0], p[1], 0.0, 0.0};
}

} // namespace

// What is stored per sample: host-rate inputs for the resampler and the 48 kHz analysis frames.
template <typename F> struct TesselDetector::Rings {
    std::array<F, kInputRing> input{};
    std::array<F, kAnalysisSize> analysis{};

    void clear() {
        for (auto& f : input)
            f.fill(0.0);
        for (auto& f : analysis)
            f.fill(0.0);
    }
};

struct TesselDetector::State {
    // Tables, built once per preparation.
    std::array<double, kAnalysisSize> window{};
    std::array<double, kAnalysisSize> windowSquared{};
    double windowPower = 0.0;
    std::array<Band, kBandCount> bands{};
    std::array<BandGroup, kBandGroups> bandGroups{};
    double bandSmoothing = 0.0;
    double rise = 0.0;
    double fall = 0.0;
    double fastFall = 0.0;
    DetectorResampler resampler;
    bool avx2 = false; // the resampler's dot products and the bin powers use AVX2 when the transform does

    // Signal state, cleared by reset. While `onePair`, only `pairs` holds the signal; silence is both
    // layouts at once, so a reset starts there, and `widen` writes all of `frames` before it is read.
    Rings<Frame> frames;
    Rings<PairFrame> pairs;
    bool onePair = true;
    std::int32_t inputIndex = 0;
    std::int32_t analysisIndex = 0; // the oldest frame
    std::int64_t inputCount = 0;
    std::int64_t outputCount = 0;
    // Whole and fraction together are the input position of the next output, exactly outputCount *
    // rate / 48000. Integer arithmetic keeps it free of drift.
    std::int64_t positionWhole = 0;
    std::int32_t positionFraction = 0; // in 1/48000 of an input sample
    std::array<double, kBandCount> bandLevels{};
    double smoothed = 0.0;
    double published = 0.0;
    Pitch lastPitch;
    bool prepared = false;

    // Scratch of one tick. `power` windows both channels of its pair in one walk over the ring, which
    // also yields the windowed level sums of pairs 0 and 3, and transforms them into `buffer` (left,
    // later the pitch's autocorrelation) and `bufferRight`.
    // On cache-line boundaries: the transform's 32-byte loads then never straddle two lines.
    alignas(64) std::array<std::complex<double>, kAnalysisSize> buffer{};
    alignas(64) std::array<std::complex<double>, kAnalysisSize> bufferRight{};
    alignas(64) std::array<double, kAnalysisSize> windowedLeft{};
    alignas(64) std::array<double, kAnalysisSize> windowedRight{};
    double levelSum0 = 0.0;
    double levelSum3 = 0.0;
    std::array<double, kSpectrumBins + 1> spectrum{}; // and the zero slot, never written
    std::array<double, kBandGroups * kBandLanes> coreSums{};
    std::array<double, kBandGroups * kBandLanes> sideSums{};
    std::array<double, kBandCount> raw{};
    std::array<double, 686> autocorrelation{}; // the pitch's, up to its longest lag read
    std::array<double, kSpectrumBins> binLogs{};
    std::array<bool, kSpectrumBins> binLogTaken{};

    void clearSignal() {
        pairs.clear();
        onePair = true;
        inputIndex = 0;
        analysisIndex = 0;
        inputCount = 0;
        outputCount = 0;
        positionWhole = 0;
        positionFraction = 0;
        bandLevels.fill(0.0);
        smoothed = 0.0;
        published = 0.0;
        lastPitch = {};
    }

    // Every pair stored so far as the four-pair frame it stands for.
    void widen() {
        for (std::size_t i = 0; i < pairs.input.size(); ++i)
            frames.input[i] = widened(pairs.input[i]);
        for (std::size_t i = 0; i < pairs.analysis.size(); ++i)
            frames.analysis[i] = widened(pairs.analysis[i]);
        onePair = false;
    }

    template <typename F> void append(Rings<F>& rings, const F& frame) {
        rings.analysis[static_cast<std::size_t>(analysisIndex)] = frame;
        analysisIndex = analysisIndex + 1 == kAnalysisSize ? 0 : analysisIndex + 1;
        ++outputCount;
    }

    // Appends a resampled frame and moves the position of the next one on by rate / 48000 inputs.
    template <typename F> void store(Rings<F>& rings, const F& frame) {
        append(rings, frame);
        const std::int32_t t = resampler.rate + positionFraction;
        positionWhole += t / kAnalysisRate;
        positionFraction = t % kAnalysisRate;
    }
};

// Defaulted below the definition of State, so the code that destroys it sees the complete type. A
// moved-from detector has no state and behaves as unprepared.
TesselDetector::TesselDetector() = default;
TesselDetector::~TesselDetector() = default;
TesselDetector::TesselDetector(TesselDetector&&) noexcept = default;
TesselDetector& TesselDetector::operator=(TesselDetector&&) noexcept = default;

void TesselDetector::prepare(double sampleRate) {
    double r = std::isfinite(sampleRate) ? sampleRate : 48000.0;
    r = std::clamp(r, 8000.0, 192000.0);
    const auto rate = static_cast<std::int32_t>(std::round(r));

    detail::prepareFft();
    auto next = std::make_unique<State>();
    State& s = *next;

    const double pi = std::numbers::pi;
    s.windowPower = 0.0;
    for (std::int32_t i = 0; i < kAnalysisSize; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / 2047.0);
        s.window[static_cast<std::size_t>(i)] = w;
        s.windowSquared[static_cast<std::size_t>(i)] = w * w;
        s.windowPower += w * w;
    }

    for (int j = 0; j < kBandCount; ++j) {
        Band& band = s.bands[static_cast<std::size_t>(j)];
        band.centre = 1350.0 * std::pow(2.0, static_cast<double>(j) / 24.0);
        for (std::int32_t k = 0; k < kSpectrumBins; ++k) {
            const double distance = std::fabs(static_cast<double>(k) * kBinHz - band.centre) / band.centre;
            if (distance <= 0.033 && band.coreCount < static_cast<std::int32_t>(kMaxCoreBins)) {
                band.core[static_cast<std::size_t>(band.coreCount++)] = static_cast<std::int16_t>(k);
            } else if (distance >= 0.08 && distance <= 0.18 &&
                       band.sideCount < static_cast<std::int32_t>(kMaxSideBins)) {
                band.side[static_cast<std::size_t>(band.sideCount++)] = static_cast<std::int16_t>(k);
            }
        }
    }

    for (std::size_t g = 0; g < kBandGroups; ++g) {
        BandGroup& group = s.bandGroups[g];
        for (auto& row : group.core)
            row.fill(kZeroBin);
        for (auto& row : group.side)
            row.fill(kZeroBin);
        for (std::size_t l = 0; l < kBandLanes && g * kBandLanes + l < kBandCount; ++l) {
            const Band& band = s.bands[g * kBandLanes + l];
            for (std::int32_t i = 0; i < band.coreCount; ++i)
                group.core[static_cast<std::size_t>(i)][l] = band.core[static_cast<std::size_t>(i)];
            for (std::int32_t i = 0; i < band.sideCount; ++i)
                group.side[static_cast<std::size_t>(i)][l] = band.side[static_cast<std::size_t>(i)];
            group.coreRows = std::max(group.coreRows, band.coreCount);
            group.sideRows = std::max(group.sideRows, band.sideCount);
        }
    }

    s.bandSmoothing = tickFactor(0.055);
    s.rise = tickFactor(0.025);
    s.fall = tickFactor(0.120);
    s.fastFall = tickFactor(0.012);

    prepareResampler(rate, s);
    s.avx2 = detail::activeFftKernel() == detail::FftKernel::Avx2;
    s.clearSignal();
    s.prepared = true;
    state_ = std::move(next);
}

void TesselDetector::prepareResampler(std::int32_t rate, State& state) const {
    state.resampler = designResampler(rate);
}

void TesselDetector::reset() {
    if (state_) state_->clearSignal();
}

std::int32_t TesselDetector::resamplerDelay() const {
    return state_ ? state_->resampler.halfLength : 0;
}

bool TesselDetector::prepared() const {
    return state_ && state_->prepared;
}

const DetectorResampler& TesselDetector::resampler() const {
    static const DetectorResampler empty;
    return state_ ? state_->resampler : empty;
}

std::int64_t TesselDetector::analysisCount() const {
    return state_ ? state_->outputCount : 0;
}

TesselDetector::Frame TesselDetector::analysisFrame(std::int32_t age) const {
    if (!state_ || age < 0 || age >= kAnalysisSize) return Frame{};
    const State& s = *state_;
    const auto index =
        static_cast<std::size_t>((s.analysisIndex - 1 - age + 2 * kAnalysisSize) % kAnalysisSize);
    return s.onePair ? widened(s.pairs.analysis[index]) : s.frames.analysis[index];
}

TesselDetector::Pitch TesselDetector::lastPitch() const {
    return state_ ? state_->lastPitch : Pitch{};
}

double TesselDetector::smoothedValue() const {
    return state_ ? state_->smoothed : 0.0;
}

// Inlined into both feeds, so that the input is stored from registers.
template <typename F>
[[gnu::always_inline]] inline bool TesselDetector::advance(const F& input, Rings<F>& rings, double& value) {
    State& s = *state_;
    value = s.published;

    // At 48 kHz every input is the next analysis frame; the input ring, which only the resampler reads,
    // is left alone.
    if (s.resampler.rate == kAnalysisRate) {
        const bool publishedNow = s.outputCount % kTickInterval == 0 && controlTick(value);
        s.append(rings, input);
        ++s.positionWhole;
        ++s.inputCount;
        return publishedNow;
    }
    return advanceResampled(input, rings, value);
}

// Out of line, so that the 48 kHz path above stays short. The input comes by value: a pair then arrives
// in registers.
template <typename F>
[[gnu::noinline]] bool TesselDetector::advanceResampled(F input, Rings<F>& rings, double& value) {
    State& s = *state_;
    bool publishedNow = false;
    bool exact = false;
    F frame;
    while (s.positionWhole + (s.positionFraction != 0 ? 1 : 0) == s.inputCount) {
        if (s.outputCount % kTickInterval == 0 && controlTick(value)) publishedNow = true;
        if (s.positionFraction == 0) {
            exact = true;
            break;
        }
        resample(kAnalysisRate - s.positionFraction, rings, frame);
        s.store(rings, frame);
    }

    rings.input[static_cast<std::size_t>(s.inputIndex)] = input;
    if (exact) {
        resample(0, rings, frame);
        s.store(rings, frame);
    }
    s.inputIndex = (s.inputIndex + 1) % kInputRing;
    ++s.inputCount;
    return publishedNow;
}

bool TesselDetector::push(const float* pair0, const float* pair1, const float* pair2, const float* pair3,
                          double& value) {
    if (!state_ || !state_->prepared) {
        value = 0.0;
        return false;
    }
    State& s = *state_;
    if (s.onePair) s.widen();

    Frame input;
    loadPair(pair0, &input[0]);
    loadPair(pair1, &input[2]);
    loadPair(pair2, &input[4]);
    loadPair(pair3, &input[6]);
    return advance(input, s.frames, value);
}

bool TesselDetector::pushPair(const float* pair, double& value) {
    if (!state_ || !state_->prepared) {
        value = 0.0;
        return false;
    }
    State& s = *state_;
    if (!s.onePair) return push(pair, pair, pair, nullptr, value);

    PairFrame input;
    loadPair(pair, input.data());
    return advance(input, s.pairs, value);
}

// Host rates other than 48 kHz.
template <typename F>
void TesselDetector::resample(std::int32_t phase, const Rings<F>& rings, F& frame) const {
    const State& s = *state_;
    const DetectorResampler& rs = s.resampler;
    // Phases other than 0 fall between the stored inputs and the one not yet stored, whose tap is zero.
    const std::int32_t first = phase == 0 ? 0 : 1;
    const std::int32_t index = (s.inputIndex - first + kInputRing) % kInputRing;
    const F* ring = rings.input.data();
    if (rs.exactPhases) {
        const double* taps = rs.phase(phase / rs.gcd);
#if defined(__x86_64__)
        if (s.avx2) {
            dotFramesAvx2<false>(ring, index, first, rs.tapsPerPhase, taps, taps, 0.0, frame);
            return;
        }
#endif
        dotFramesBaseline<false>(ring, index, first, rs.tapsPerPhase, taps, taps, 0.0, frame);
    } else {
        const double q = static_cast<double>(kInterpolatedPhases) * static_cast<double>(phase) /
                         static_cast<double>(kAnalysisRate);
        const double b = std::floor(q);
        const double f = q - b;
        const double* lo = rs.phase(static_cast<std::int32_t>(b));
        const double* hi = rs.phase(static_cast<std::int32_t>(b) + 1);
#if defined(__x86_64__)
        if (s.avx2) {
            dotFramesAvx2<true>(ring, index, first, rs.tapsPerPhase, lo, hi, f, frame);
            return;
        }
#endif
        dotFramesBaseline<true>(ring, index, first, rs.tapsPerPhase, lo, hi, f, frame);
    }
}

template <typename F> void TesselDetector::power(const Rings<F>& rings, double* spectrum) {
    State& s = *state_;
    // One sequential walk over the ring, oldest first, for both channels of pair 2 and the level sums,
    // in two runs: from the oldest frame to the ring's end, then from its start.
    // A one-pair frame holds pair 2 as pair 0, and its pair 3 is silent: every term of that level sum is
    // +0, and so is the sum.
    constexpr bool four = std::is_same_v<F, Frame>;
    constexpr std::size_t first = four ? 4 : 0;
    double sum0 = 0.0;
    double sum3 = 0.0;
    const auto oldest = static_cast<std::size_t>(s.analysisIndex);
    std::size_t i = 0;
    for (const auto& [from, to] :
         {std::pair{oldest, std::size_t{kAnalysisSize}}, std::pair{std::size_t{0}, oldest}}) {
        for (std::size_t index = from; index < to; ++index, ++i) {
            const F& f = rings.analysis[index];
            const double w = s.window[i];
            s.windowedLeft[i] = f[first] * w;
            s.windowedRight[i] = f[first + 1] * w;
            const double ws = s.windowSquared[i];
            sum0 += ws * (f[0] * f[0] + f[1] * f[1]);
            if constexpr (four) sum3 += ws * (f[6] * f[6] + f[7] * f[7]);
        }
    }
    s.levelSum0 = sum0;
    s.levelSum3 = sum3;

    static_assert(kSpectrumBins <= 512);
    detail::fftRealLowQuarter(s.windowedLeft.data(), s.buffer.data());
    detail::fftRealLowQuarter(s.windowedRight.data(), s.bufferRight.data());
#if defined(__x86_64__)
    if (s.avx2) {
        binPowersAvx2(s.buffer.data(), s.bufferRight.data(), spectrum);
        return;
    }
#endif
    binPowersBaseline(s.buffer.data(), s.bufferRight.data(), spectrum);
}

TesselDetector::Pitch TesselDetector::pitch() {
    State& s = *state_;
    auto& buf = s.buffer;
    const std::uint16_t* reversed = detail::bitReversal();
    std::fill(buf.begin(), buf.end(), std::complex<double>{});
    for (std::int32_t k = 4; k <= 149; ++k) {
        const double v = s.spectrum[static_cast<std::size_t>(k)];
        buf[reversed[k]] = {v, 0.0};
        buf[reversed[kAnalysisSize - k]] = {v, 0.0};
    }
    constexpr std::int32_t minLag = 73;
    constexpr std::int32_t maxLag = 684;
    static_assert(maxLag + 1 < 768); // the outputs the transform computes
    detail::inverseLowUnscaled(buf.data());

    // Only lag 0 and lags minLag - 1 ... maxLag + 1 are read, so they alone are scaled.
    auto& lags = s.autocorrelation;
    lags[0] = buf[0].real() * detail::kInverseScale;
    for (std::size_t lag = minLag - 1; lag <= maxLag + 1; ++lag)
        lags[lag] = buf[lag].real() * detail::kInverseScale;
    auto r = [&](std::int32_t lag) { return lags[static_cast<std::size_t>(lag)]; };
    const double r0 = r(0);
    if (!(r0 >= 1e-16)) return {};

    auto isPeak = [&](std::int32_t lag) { return r(lag - 1) < r(lag) && r(lag) >= r(lag + 1); };

    bool found = false;
    double best = 0.0;
    for (std::int32_t lag = minLag; lag <= maxLag; ++lag) {
        if (!isPeak(lag)) continue;
        const double y = r(lag) / r0;
        if (!found || y > best) best = y;
        found = true;
    }
    if (!found) return {};
    if (best < 0.38) return {0.0, best};

    std::int32_t lag = minLag;
    for (; lag <= maxLag; ++lag) {
        if (isPeak(lag) && r(lag) / r0 >= 0.92 * best) break;
    }
    const double ym = r(lag - 1) / r0;
    const double y0 = r(lag) / r0;
    const double yp = r(lag + 1) / r0;
    const double d = ym - 2.0 * y0 + yp;
    double offset = std::fabs(d) > 1e-15 ? 0.5 * (ym - yp) / d : 0.0;
    offset = std::clamp(offset, -0.5, 0.5);
    return {48000.0 / (static_cast<double>(lag) + offset), y0};
}

bool TesselDetector::controlTick(double& value) {
    State& s = *state_;
    auto& S = s.spectrum;
    if (s.onePair) {
        power(s.pairs, S.data());
    } else {
        power(s.frames, S.data());
    }
    const Pitch p = pitch();
    s.lastPitch = p;
    const double f0 = p.frequency;

    const double harmonicTolerance = std::max(0.13 * f0, 28.0);
    const double m0 = std::max(0.075 * f0, 16.0);
    const double v = std::max(0.16 * f0, 34.0) - m0;
    const double clarityWeight = smooth((p.clarity - 0.84) / 0.11);

    // Logs of bin powers, each taken at most once a tick: the bands' peaks read log(max(1e-24, S)), and the
    // flatness reads log(S + 1e-18), which is the same call at any power above about 0.02 (where adding
    // 1e-18 changes nothing).
    s.binLogTaken.fill(false);
    auto logPower = [&](std::size_t k) {
        if (!s.binLogTaken[k]) {
            s.binLogs[k] = std::log(std::max(1e-24, S[k]));
            s.binLogTaken[k] = true;
        }
        return s.binLogs[k];
    };

    for (std::size_t g = 0; g < kBandGroups; ++g) {
        const BandGroup& group = s.bandGroups[g];
        double core[kBandLanes] = {};
        for (std::int32_t i = 0; i < group.coreRows; ++i) {
            for (std::size_t l = 0; l < kBandLanes; ++l)
                core[l] += S[static_cast<std::size_t>(group.core[static_cast<std::size_t>(i)][l])];
        }
        double side[kBandLanes] = {};
        for (std::int32_t i = 0; i < group.sideRows; ++i) {
            for (std::size_t l = 0; l < kBandLanes; ++l)
                side[l] += S[static_cast<std::size_t>(group.side[static_cast<std::size_t>(i)][l])];
        }
        for (std::size_t l = 0; l < kBandLanes; ++l) {
            s.coreSums[g * kBandLanes + l] = core[l];
            s.sideSums[g * kBandLanes + l] = side[l];
        }
    }

    for (int j = 0; j < kBandCount; ++j) {
        const Band& band = s.bands[static_cast<std::size_t>(j)];
        const double coreMean = s.coreSums[static_cast<std::size_t>(j)] / static_cast<double>(band.coreCount);
        const double sideMean = s.sideSums[static_cast<std::size_t>(j)] / static_cast<double>(band.sideCount);
        const double prominence = 10.0 * std::log10((coreMean + 1e-18) / (sideMean + 1e-18));

        // A band no more than 9 dB above its sides scores +0 whatever its peak, since (1 - u) * w is finite
        // and not negative; its peak is then not looked at.
        const double standout = smooth((prominence - 9.0) / 6.0);
        double u = 0.0;
        double w = 0.8;
        if (f0 > 0.0 && standout > 0.0) {
            std::int32_t peak = band.core[0];
            for (std::int32_t i = 1; i < band.coreCount; ++i) {
                const std::int32_t k = band.core[static_cast<std::size_t>(i)];
                if (S[static_cast<std::size_t>(k)] > S[static_cast<std::size_t>(peak)]) peak = k;
            }
            const auto bin = static_cast<std::size_t>(peak);
            const double lm = logPower(bin - 1);
            const double l0 = logPower(bin);
            const double lp = logPower(bin + 1);
            const double d = lm - 2.0 * l0 + lp;
            double offset = std::fabs(d) > 1e-12 ? 0.5 * (lm - lp) / d : 0.0;
            offset = std::clamp(offset, -0.5, 0.5);
            const double phi = (static_cast<double>(peak) + offset) * 48000.0 / 2048.0;
            const double h = std::nearbyint(phi / f0);
            const double dev = std::fabs(phi - h * f0);
            if (prominence > 3.5 && dev <= harmonicTolerance) w = 0.0;
            u = 0.92 * clarityWeight * (1.0 - smooth((dev - m0) / v));
        }
        s.raw[static_cast<std::size_t>(j)] = (1.0 - u) * w * standout;
    }

    // Windowed level sums of pairs 0 and 3, gathered by `power` on its walk over the ring.
    const double level0 = std::sqrt(s.levelSum0 / (2.0 * s.windowPower));
    const double level3 = std::sqrt(s.levelSum3 / (2.0 * s.windowPower));
    const double reference = smooth((level3 / std::max(1e-12, level0) - 0.32) / 0.48);
    const double gate = smooth((20.0 * std::log10(std::max(1e-15, level0)) + 59.0) / 11.0);

    // Three sums in bin order (broad from 7, the flatness's linear one from 56, bright from 192, all to
    // 426), each its own chain of adds, in one walk so that they run side by side.
    constexpr std::size_t flatFirst = 56;
    constexpr std::size_t flatLast = 426;
    double bright = 0.0;
    double broad = 0.0;
    double linSum = 0.0;
    for (std::size_t k = 7; k < flatFirst; ++k)
        broad += S[k];
    for (std::size_t k = flatFirst; k < 192; ++k) {
        broad += S[k];
        linSum += S[k];
    }
    for (std::size_t k = 192; k <= flatLast; ++k) {
        broad += S[k];
        bright += S[k];
        linSum += S[k];
    }
    const double brightness = smooth((bright / std::max(1e-18, broad) - 0.38) / 0.30);

    // The noise is a smoothstep (0 ... 1) of the flatness times the brightness: +0 when nothing is bright,
    // whatever the flatness and its 371 logs would be.
    double noise = 0.0;
    if (brightness > 0.0) {
        constexpr double flatCount = static_cast<double>(flatLast - flatFirst + 1);
        double logSum = 0.0;
        for (std::size_t k = flatFirst; k <= flatLast; ++k) {
            const double x = S[k] + 1e-18;
            logSum += x == std::max(1e-24, S[k]) ? logPower(k) : std::log(x);
        }
        const double flatness = std::exp(logSum / flatCount) / std::max(1e-18, linSum / flatCount);
        noise = smooth((flatness - 0.12) / 0.22) * brightness;
    }
    const double weight = (1.0 - noise) * (1.0 - reference) * gate;

    double top = 0.0;
    for (std::size_t j = 0; j < static_cast<std::size_t>(kBandCount); ++j) {
        s.bandLevels[j] = s.raw[j] * weight * (1.0 - s.bandSmoothing) + s.bandLevels[j] * s.bandSmoothing;
        top = std::max(top, s.bandLevels[j]);
    }

    const double target = smooth((top - 0.3) / 0.48) * 0.6 * weight;
    double factor = s.fall;
    if (s.smoothed > target && weight < 0.25) {
        factor = s.fastFall;
    } else if (s.smoothed < target) {
        factor = s.rise;
    }
    s.smoothed = (s.smoothed - target) * factor + target;
    if (s.smoothed < 1e-6) s.smoothed = 0.0;

    const double q = std::nearbyint(s.smoothed * 1e6) / 1e6;
    if (std::fabs(q - s.published) >= 5e-5 || (q == 0.0 && s.published != 0.0)) {
        s.published = std::clamp(q, 0.0, 0.6);
        value = s.published;
        return true;
    }
    return false;
}

} // namespace zrv::sonvex
