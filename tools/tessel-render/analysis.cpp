/*
 * Accumulates levels straight from each pushed block and, when bands or columns are wanted, mixes
 * the channels to mono into two rings from which short FFT frames are taken. The band and column
 * schedules are fixed at construction from the declared length and advance independently, sharing
 * the rings, the plan and the power buffers. A frame is transformed as soon as its last sample is
 * in; finish() runs the remaining ones and turns sums into RMS and mean cuts, so results are
 * complete only after it.
 */
#include "tools/tessel-render/analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zrv::render {
namespace {

constexpr double bandFloor = 1e-8; // -80 dBFS mean square in a band: below it a band counts as silent
constexpr double deepest = 120.0;  // cut shown for a band the effect silenced completely

} // namespace

Analysis::Analysis(int sampleRate, int channels, long frames, bool bands, int columns)
    : rate_(sampleRate), channels_(channels), frames_(frames), doBands_(bands),
      inLevels_(static_cast<std::size_t>(channels)), outLevels_(static_cast<std::size_t>(channels)),
      inSquares_(static_cast<std::size_t>(channels)), outSquares_(static_cast<std::size_t>(channels)),
      ringIn_(fftSize), ringOut_(fftSize), window_(fftSize), frame_(fftSize), bins_(fftSize / 2 + 1),
      inPower_(fftSize / 2 + 1), outPower_(fftSize / 2 + 1) {
    plan_.prepare(fftSize);
    for (int i = 0; i < fftSize; ++i)
        window_[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / fftSize));
    if (doBands_) {
        // Rounds up so that the tail gets a frame: 10000 samples with a hop of 2048 give 5 frames,
        // the last starting at 8192 and padded with silence.
        bandTap_.count = std::max(1L, (frames + hop_ - 1) / hop_);
        // Base-two third octaves from 100 Hz up to the last whole band below Nyquist.
        const double binHz = static_cast<double>(sampleRate) / fftSize;
        for (int k = -10;; ++k) {
            BandCut b;
            b.centreHz = 1000.0 * std::pow(2.0, k / 3.0);
            b.lowHz = b.centreHz * std::pow(2.0, -1.0 / 6.0);
            b.highHz = b.centreHz * std::pow(2.0, 1.0 / 6.0);
            if (b.highHz > sampleRate / 2.0) break;
            // The range is lo up to but excluding hi, and rounding both edges up lets neighbours
            // meet without sharing a bin. At 48 kHz the first band, 88.4 to 111.4 Hz, gets bins 8
            // and 9. A band too narrow to contain a bin still gets one.
            const auto lo = static_cast<std::size_t>(std::ceil(b.lowHz / binHz));
            const auto hi = static_cast<std::size_t>(std::ceil(b.highHz / binHz));
            bands_.push_back(b);
            bandBins_.emplace_back(lo, std::max(hi, lo + 1));
        }
        bandSum_.assign(bands_.size(), 0.0);
    }
    if (columns > 0) {
        columnTap_.count = columns;
        columns_.resize(static_cast<std::size_t>(columns));
    }
}

// Subtracting two rounded boundaries makes the columns tile the file without gaps. With 480000
// samples and 100 columns a span is 4800, which gives 2 frames. Needs a nonzero column count,
// which callers ensure by testing next against count first.
long Analysis::columnFrames(long c) const {
    const long span = frames_ * (c + 1) / columnTap_.count - frames_ * c / columnTap_.count;
    return std::max(1L, span / hop_);
}

// Frame centres spread evenly over the column's span, so columns keep increasing start positions.
long Analysis::columnStart(long c, long j) const {
    const long begin = frames_ * c / columnTap_.count;
    const long span = frames_ * (c + 1) / columnTap_.count - begin;
    const long count = columnFrames(c);
    // With a span of 4800 and 2 frames the centres lie 1200 and 3600 into the column. The first
    // frame of column 0 therefore starts at -848, and transform() fills the part before zero with
    // silence.
    return begin + span * (2 * j + 1) / (2 * count) - fftSize / 2;
}

void Analysis::nextColumnFrame() {
    const bool last = columnPart_ + 1 == columnFrames(columnTap_.next);
    columnFrame(columnTap_.next, columnStart(columnTap_.next, columnPart_), last);
    if (last) {
        ++columnTap_.next;
        columnPart_ = 0;
    } else {
        ++columnPart_;
    }
}

void Analysis::push(const std::vector<const float*>& in, const std::vector<const float*>& out, int n) {
    for (int c = 0; c < channels_; ++c) {
        const auto cc = static_cast<std::size_t>(c);
        double inSq = 0, outSq = 0, inPeak = inLevels_[cc].peak, outPeak = outLevels_[cc].peak;
        for (int i = 0; i < n; ++i) {
            const double a = in[cc][i], b = out[cc][i];
            inSq += a * a;
            outSq += b * b;
            inPeak = std::max(inPeak, std::abs(a));
            outPeak = std::max(outPeak, std::abs(b));
        }
        inSquares_[cc] += inSq;
        outSquares_[cc] += outSq;
        inLevels_[cc].peak = inPeak;
        outLevels_[cc].peak = outPeak;
    }
    // Without spectra the rings are not needed, so only the position moves on.
    if (!doBands_ && columns_.empty()) {
        pos_ += n;
        return;
    }
    const float scale = 1.0f / static_cast<float>(channels_);
    for (int i = 0; i < n; ++i) {
        float a = 0, b = 0;
        for (int c = 0; c < channels_; ++c) {
            a += in[static_cast<std::size_t>(c)][i];
            b += out[static_cast<std::size_t>(c)][i];
        }
        const auto slot = static_cast<std::size_t>(pos_ % fftSize);
        ringIn_[slot] = a * scale;
        ringOut_[slot] = b * scale;
        ++pos_;
        // Must run after every sample, not after the block: a frame is then taken while the ring
        // holds exactly its samples, however large n is.
        step();
    }
}

// Runs every frame whose last sample has arrived.
void Analysis::step() {
    while (bandTap_.next < bandTap_.count && bandStart(bandTap_.next) + fftSize <= pos_)
        bandFrame(bandStart(bandTap_.next++));
    while (columnTap_.next < columnTap_.count && columnStart(columnTap_.next, columnPart_) + fftSize <= pos_)
        nextColumnFrame();
}

void Analysis::finish() {
    for (int c = 0; c < channels_; ++c) {
        const auto cc = static_cast<std::size_t>(c);
        // Divides by the length given at construction, not by the samples pushed, so the two must
        // agree.
        inLevels_[cc].rms = frames_ > 0 ? std::sqrt(inSquares_[cc] / static_cast<double>(frames_)) : 0.0;
        outLevels_[cc].rms = frames_ > 0 ? std::sqrt(outSquares_[cc] / static_cast<double>(frames_)) : 0.0;
    }
    // These frames must run before the means below, since they still add to bandSum_ and the frame
    // counts.
    while (bandTap_.next < bandTap_.count)
        bandFrame(bandStart(bandTap_.next++));
    while (columnTap_.next < columnTap_.count)
        nextColumnFrame();
    for (std::size_t b = 0; b < bands_.size(); ++b)
        if (bands_[b].frames > 0) bands_[b].meanDb = bandSum_[b] / static_cast<double>(bands_[b].frames);
}

// Power spectra of the frame starting at `start`; samples before the start or past the end of the file
// count as silence. The ring holds the fftSize samples before pos_.
void Analysis::transform(long start, std::vector<float>& inPower, std::vector<float>& outPower) {
    for (int pass = 0; pass < 2; ++pass) {
        const auto& ring = pass == 0 ? ringIn_ : ringOut_;
        for (int i = 0; i < fftSize; ++i) {
            const long n = start + i;
            // Also keeps a negative n from reaching the modulo, which would yield a negative
            // index.
            const bool inside = n >= 0 && n < frames_ && n < pos_ && n >= pos_ - fftSize;
            frame_[static_cast<std::size_t>(i)] =
                inside ? ring[static_cast<std::size_t>(n % fftSize)] * window_[static_cast<std::size_t>(i)]
                       : 0.0f;
        }
        auto& power = pass == 0 ? inPower : outPower;
        // A failed transform counts as silence, so old power values are never reused.
        if (plan_.forward(frame_, bins_) != spectral::transforms::TransformStatus::ok) {
            std::fill(power.begin(), power.end(), 0.0f);
            continue;
        }
        for (std::size_t k = 0; k < bins_.size(); ++k)
            power[k] = std::norm(bins_[k]);
    }
}

void Analysis::bandFrame(long start) {
    transform(start, inPower_, outPower_);
    // One-sided power to mean square of the signal in the band (Parseval, Hann window energy).
    const double windowEnergy = 0.375 * fftSize;
    // The factor 2 stands for the mirrored negative frequencies; the window energy is 1536 for
    // 4096 points.
    const double toMeanSquare = 2.0 / (fftSize * windowEnergy);
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        double pin = 0, pout = 0;
        for (std::size_t k = bandBins_[b].first; k < bandBins_[b].second && k < inPower_.size(); ++k) {
            pin += inPower_[k];
            pout += outPower_[k];
        }
        pin *= toMeanSquare;
        pout *= toMeanSquare;
        // Silent input says nothing about the effect, so the frame is left out of the mean; this
        // also keeps pin above zero for the division.
        if (pin < bandFloor) continue;
        // Output at a hundredth of the input power is a 20 dB cut; a louder output gives a
        // negative value.
        const double cut = pout > 0 ? std::min(deepest, -10.0 * std::log10(pout / pin)) : deepest;
        auto& band = bands_[b];
        // The first frame replaces the default 0, so a band that was only boosted keeps a negative
        // largest cut.
        band.largestDb = band.frames == 0 ? cut : std::max(band.largestDb, cut);
        bandSum_[b] += cut;
        ++band.frames;
    }
}

// Sums linear power into the column and turns it into average dB with its last frame.
void Analysis::columnFrame(long index, long start, bool last) {
    transform(start, inPower_, outPower_);
    auto& col = columns_[static_cast<std::size_t>(index)];
    // inDb and outDb hold linear power sums until the last frame, and only then dB.
    if (col.inDb.empty()) {
        col.inDb.assign(inPower_.size(), 0.0f);
        col.outDb.assign(outPower_.size(), 0.0f);
    }
    for (std::size_t k = 0; k < inPower_.size(); ++k) {
        col.inDb[k] += inPower_[k];
        col.outDb[k] += outPower_[k];
    }
    if (!last) return;
    const double count = static_cast<double>(columnFrames(index));
    for (std::size_t k = 0; k < col.inDb.size(); ++k) {
        const double pin = col.inDb[k] / count, pout = col.outDb[k] / count;
        col.inEnergy += pin;
        col.outEnergy += pout;
        // The small offset keeps the logarithm finite: a silent bin reads -200 dB. Power is not
        // normalised, so a full-scale sine centred on a bin reads about 60 dB.
        col.inDb[k] = static_cast<float>(10.0 * std::log10(pin + 1e-20));
        col.outDb[k] = static_cast<float>(10.0 * std::log10(pout + 1e-20));
    }
}

} // namespace zrv::render
