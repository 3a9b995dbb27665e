// Bandwidth of a bell of quality q and the band edges around a centre frequency.
// Pure float/double arithmetic, any thread.
#pragma once

namespace zrv::ferrin::curves {

struct BandEdges {
    float bandwidthOctaves;
    float edgeRatio; // upper / centre = centre / lower (before the Nyquist and zero limits)
    float lower;
    float upper;
};

// acosh(1 + 1/(2q^2)) / ln 2 octaves.
float qBandwidth(float q);

// upper is limited to sampleRate/2, lower to >= 0.
BandEdges bandEdges(float frequency, float q, float sampleRate);

} // namespace zrv::ferrin::curves
