// What a render did, measured while it streams: peak and RMS of every input and output channel, the cut
// per third-octave band over short frames, and the decimated before/after spectrogram of the picture.
// Input and output arrive block by block, sample-aligned; memory does not grow with the file's length
// (the spectrogram has a fixed number of columns). One thread.
#pragma once

#include "spectral/transforms/real_fft_plan.h"

#include <complex>
#include <vector>

namespace zrv::render {

struct Levels {
    double peak = 0.0, rms = 0.0; // linear, full scale 1
};

struct BandCut {
    double centreHz = 0, lowHz = 0, highHz = 0;
    long frames = 0;                  // frames in which the input had this band above the floor
    double largestDb = 0, meanDb = 0; // cut in dB (positive: quieter after), over those frames
};

// One column of the picture: power spectra (dB) of the mono mix and their broadband sums, averaged over
// the frames that cover the column's stretch of time (one frame when the file is short).
struct Column {
    std::vector<float> inDb, outDb;
    double inEnergy = 0, outEnergy = 0;
};

class Analysis {
public:
    static constexpr int fftSize = 4096;

    // frames: the file's length; bands: measure the band cuts; columns: spectrogram columns (0: none).
    Analysis(int sampleRate, int channels, long frames, bool bands, int columns);

    void push(const std::vector<const float*>& in, const std::vector<const float*>& out, int n);
    // Completes the frames that reach past the end (zero padded). Call once after the last push.
    void finish();

    const std::vector<Levels>& inputLevels() const { return inLevels_; }
    const std::vector<Levels>& outputLevels() const { return outLevels_; }
    const std::vector<BandCut>& bands() const { return bands_; }
    const std::vector<Column>& columns() const { return columns_; }
    int sampleRate() const { return rate_; }
    long frames() const { return frames_; }

private:
    struct Tap {
        long next = 0, count = 0; // frame index and number of frames
    };
    long bandStart(long k) const { return k * hop_; }
    // Frames of column c, and where its j-th frame starts.
    long columnFrames(long c) const;
    long columnStart(long c, long j) const;
    void nextColumnFrame();
    void step();
    void transform(long start, std::vector<float>& inPower, std::vector<float>& outPower);
    void bandFrame(long start);
    void columnFrame(long index, long start, bool last);

    int rate_, channels_;
    long frames_, pos_ = 0, hop_ = fftSize / 2;
    bool doBands_;
    std::vector<Levels> inLevels_, outLevels_;
    std::vector<double> inSquares_, outSquares_;
    std::vector<float> ringIn_, ringOut_, window_, frame_;
    std::vector<std::complex<float>> bins_;
    std::vector<float> inPower_, outPower_;
    spectral::transforms::RealFftPlan<float> plan_;
    Tap bandTap_, columnTap_;
    long columnPart_ = 0; // frame index inside the current column
    std::vector<BandCut> bands_;
    std::vector<std::pair<std::size_t, std::size_t>> bandBins_;
    std::vector<double> bandSum_;
    std::vector<Column> columns_;
};

} // namespace zrv::render
