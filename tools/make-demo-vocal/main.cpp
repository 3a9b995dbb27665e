// make-demo-vocal: writes the bundled demo sample, a short sung phrase with strong narrow
// resonances and sibilance. Fully deterministic: the same file on every machine.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// Synthesises four seconds of mono audio one sample at a time, scales it to a fixed peak and
// writes it to the path given as the argument. A harmonic source shaped by the current note runs
// through four formant resonators in series and then two peaking filters; separately filtered
// noise for ringing and hiss joins after them. The filters keep their history between calls, so
// each must run once per sample, in time order.
constexpr int rate = 48000;
constexpr double twoPi = 2.0 * std::numbers::pi;

// Two-pole resonator with unity gain at DC, as used for vowel formants.
struct Formant {
    double a = 1, b = 0, c = 0, y1 = 0, y2 = 0;
    void set(double hz, double bandwidth) {
        c = -std::exp(-twoPi * bandwidth / rate);
        b = 2.0 * std::exp(-std::numbers::pi * bandwidth / rate) * std::cos(twoPi * hz / rate);
        // Makes the gain one at 0 Hz, where the steady output is a / (1 - b - c) times the input.
        // y1 and y2 stay untouched, so a new vowel carries on from the old ringing.
        a = 1.0 - b - c;
    }
    double operator()(double x) {
        const double y = a * x + b * y1 + c * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Peaking equaliser: the narrow, harsh resonances the effect is meant to find.
struct Peak {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    Peak(double hz, double q, double gainDb) {
        // The gain at the centre is A squared, hence 40 rather than 20: 18 dB gives A of about
        // 2.82 and a gain of about 7.94.
        const double A = std::pow(10.0, gainDb / 40.0), w = twoPi * hz / rate, alpha = std::sin(w) / (2 * q);
        const double a0 = 1 + alpha / A;
        b0 = (1 + alpha * A) / a0;
        b1 = -2 * std::cos(w) / a0;
        b2 = (1 - alpha * A) / a0;
        a1 = -2 * std::cos(w) / a0;
        a2 = (1 - alpha / A) / a0;
    }
    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Band-pass with 0 dB at its centre.
struct BandPass {
    double b0, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    BandPass(double hz, double q) {
        const double w = twoPi * hz / rate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        b0 = alpha / a0;
        a1 = -2 * std::cos(w) / a0;
        a2 = (1 - alpha) / a0;
    }
    double operator()(double x) {
        const double y = b0 * (x - x2) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

struct Noise {
    std::uint32_t state = 0x2545F491u;
    double operator()() {
        state = state * 1664525u + 1013904223u;
        // Takes the upper 24 bits of the state, giving values from -1 up to but not including 1.
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    }
};

struct Note {
    double start, length, hz;
    double formants[4];
    bool sibilant; // an "s" right before the vowel
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-demo-vocal OUTPUT.wav\n");
        return 2;
    }
    // Vowels must not overlap, because all notes share one phase and one set of formants. A hiss
    // may overlap the vowel before it, as the last one does from 2.62 to 2.65 s.
    const Note phrase[] = {
        {0.15, 0.55, 146.83, {800, 1150, 2900, 3900}, true},  // "sa"
        {0.75, 0.45, 174.61, {400, 2000, 2550, 3500}, false}, // "e"
        {1.35, 0.70, 196.00, {270, 2300, 3000, 3700}, true},  // "si"
        {2.15, 0.50, 174.61, {450, 800, 2830, 3800}, false},  // "o"
        {2.75, 0.95, 146.83, {800, 1150, 2900, 3900}, true},  // "sa"
    };
    const double seconds = 4.0;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<double> out(frames, 0.0);

    Noise noise;
    Formant f[4];
    Peak harsh1(3150.0, 28.0, 18.0), harsh2(5400.0, 22.0, 12.0);
    // Breath noise ringing in two narrow resonances: peaks that follow no harmonic of the voice.
    BandPass ring1(3150, 120), ring2(5400, 150);
    BandPass hiss1(6500, 1.2), hiss2(8500, 1.5);
    double phase = 0;
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        double voice = 0, sib = 0, breath = 0;
        for (const auto& note : phrase) {
            const double local = t - note.start;
            if (note.sibilant && local > -0.13 && local < -0.01) {
                // Runs from 0 to 1 across the hiss, so the squared sine starts and ends at zero.
                // The note at 1.35 s has its hiss from 1.22 to 1.34 s.
                const double s = (local + 0.13) / 0.12;
                sib += std::sin(std::numbers::pi * s) * std::sin(std::numbers::pi * s);
            }
            if (local < 0 || local > note.length) continue;
            const double env = std::min({1.0, local / 0.03, (note.length - local) / 0.06});
            const double vibrato = 1.0 + 0.006 * std::sin(twoPi * 5.5 * local) * std::min(1.0, local / 0.25);
            const double hz = note.hz * vibrato;
            // A note may start between two samples, so the test accepts the first two sample
            // periods; setting the same values twice changes nothing.
            if (local < 1.0 / rate * 2)
                for (int i = 0; i < 4; ++i) f[i].set(note.formants[i], 70.0 + 25.0 * i);
            // Band-limited glottal source: harmonics falling 12 dB per octave above the fundamental.
            phase += twoPi * hz / rate;
            if (phase > twoPi) phase -= twoPi;
            double src = 0;
            // Stops below 21600 Hz to avoid aliasing: 146.83 Hz without vibrato gets 147
            // harmonics.
            for (int k = 1; k * hz < 0.45 * rate; ++k) src += std::sin(k * phase) / (k * std::sqrt(k));
            voice += env * src;
            breath += env;
        }
        double v = voice;
        for (auto& formant : f) v = formant(v);
        // The filters run even while sib is zero, so they are already settled when the next hiss
        // fades in.
        const double hiss = hiss2(hiss1(noise())) * sib * 0.6;
        const double ring = (ring1(noise()) * 1.2 + ring2(noise()) * 0.8) * breath;
        out[n] = harsh2(harsh1(v + 0.01 * noise() * breath)) + ring + hiss;
    }
    double peak = 0;
    for (double v : out) peak = std::max(peak, std::abs(v));
    std::vector<float> samples(frames);
    for (std::size_t n = 0; n < frames; ++n) samples[n] = static_cast<float>(out[n] / peak * 0.7);

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    // The write is tried only if the open succeeded, and a short count is a failure too.
    if (!file || sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames)) !=
                     static_cast<sf_count_t>(frames)) {
        std::fprintf(stderr, "make-demo-vocal: cannot write %s\n", argv[1]);
        return 1;
    }
    sf_close(file);
    return 0;
}
