#include "tools/tessel-render/audio_file.h"

#include <emmintrin.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace zrv::render {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

const char* describe(SampleFormat format) {
    switch (format) {
    case SampleFormat::pcm16:
        return "16-bit";
    case SampleFormat::pcm24:
        return "24-bit";
    case SampleFormat::float32:
        return "32-bit float";
    }
    return "?";
}

int containerFor(const std::string& path) {
    const auto ext = lower(std::filesystem::path(path).extension().string());
    if (ext == ".wav") return SF_FORMAT_WAV;
    if (ext == ".aif" || ext == ".aiff") return SF_FORMAT_AIFF;
    if (ext == ".flac") return SF_FORMAT_FLAC;
    return 0;
}

// 32-bit integer and double sources have no format of their own here: they become float, or 24-bit
// in FLAC, which cannot hold float. Subtypes not listed, such as 8-bit PCM, come out as 16-bit.
SampleFormat keptFormat(int inputSubtype, int container) {
    switch (inputSubtype) {
    case SF_FORMAT_PCM_24:
        return SampleFormat::pcm24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return container == SF_FORMAT_FLAC ? SampleFormat::pcm24 : SampleFormat::float32;
    default:
        return SampleFormat::pcm16;
    }
}

std::string formatProblem(SampleFormat format, int container) {
    if (container == SF_FORMAT_FLAC && format == SampleFormat::float32)
        return "FLAC holds 16 or 24-bit samples, not float";
    return {};
}

AudioReader::AudioReader(const std::string& path) : path_(path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) throw AudioFileError("cannot read " + path + ": no such file");
    if (std::filesystem::is_directory(status))
        throw AudioFileError("cannot read " + path + ": it is a directory");
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (!file_) throw AudioFileError("cannot read " + path + ": " + sf_strerror(nullptr));
    // info.format packs the container and the sample type into one number, which the masks
    // separate. WAVEX is WAV with an extended header, so callers see plain WAV.
    int major = info.format & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_WAVEX) major = SF_FORMAT_WAV;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_AIFF && major != SF_FORMAT_FLAC) {
        // The destructor does not run when a constructor throws, so the handle is closed by hand
        // here and in the channel check.
        sf_close(file_);
        throw AudioFileError("cannot read " + path +
                             ": unsupported format (WAV, AIFF and FLAC are supported)");
    }
    if (info.channels < 1 || info.channels > 2) {
        sf_close(file_);
        throw AudioFileError("cannot read " + path + ": " + std::to_string(info.channels) +
                             " channels (mono and stereo are supported)");
    }
    rate_ = info.samplerate;
    channels_ = info.channels;
    frames_ = static_cast<long>(info.frames);
    container_ = major;
    subtype_ = info.format & SF_FORMAT_SUBMASK;
}

AudioReader::~AudioReader() {
    if (file_) sf_close(file_);
}

// planar needs at least channels() vectors with room for frames samples each; nothing is resized
// here. A short read without an error is the end of the file, while one with an error throws, so
// that a damaged file does not pass for a shorter one.
int AudioReader::read(std::vector<std::vector<float>>& planar, int frames) {
    interleaved_.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_));
    const auto got = static_cast<int>(sf_readf_float(file_, interleaved_.data(), frames));
    if (got < 0 || (got < frames && sf_error(file_) != SF_ERR_NO_ERROR))
        throw AudioFileError("cannot read " + path_ + ": " + sf_strerror(file_));
    for (int c = 0; c < channels_; ++c) {
        auto& ch = planar[static_cast<std::size_t>(c)];
        for (int i = 0; i < got; ++i)
            ch[static_cast<std::size_t>(i)] = interleaved_[static_cast<std::size_t>(i * channels_ + c)];
    }
    return got;
}

AudioWriter::AudioWriter(int fd, const std::string& name, int container, SampleFormat format, int sampleRate,
                         int channels)
    : name_(name), format_(format), channels_(channels) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    const int subtype = format == SampleFormat::pcm16   ? SF_FORMAT_PCM_16
                        : format == SampleFormat::pcm24 ? SF_FORMAT_PCM_24
                                                        : SF_FORMAT_FLOAT;
    info.format = container | subtype;
    if (!sf_format_check(&info))
        throw AudioFileError("cannot write " + name + ": " + describe(format) +
                             " samples do not fit this container");
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file_) throw AudioFileError("cannot write " + name + ": " + sf_strerror(nullptr));
    // The PEAK chunk carries the time of writing, which would make every render of the same audio differ.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

AudioWriter::~AudioWriter() {
    if (file_) sf_close(file_);
}

namespace {

// nearbyint() for |s| < 2^52, inline: adding 2^52 leaves no fraction bits, so the sum is rounded to a
// whole number by the current rounding mode, as nearbyint() rounds (the library call costs more than
// the rest of a sample's quantisation). Beyond 2^52 every double is whole already.
double whole(double s) {
    constexpr double big = 0x1p52;
    if (!(std::fabs(s) < big)) return s;
    return s >= 0.0 ? (s + big) - big : (s - big) + big;
}

// s clamped to [low, high] and rounded by the current rounding mode, as nearbyint() rounds; a
// non-finite s gives 0. Clamping to whole bounds first gives the same number as clamping the rounded
// value, and keeps it in range of the conversion instruction, which rounds by the same mode.
int rounded(double s, int low, int high) {
    if (!std::isfinite(s)) s = 0.0;
    return _mm_cvtsd_si32(_mm_set_sd(std::clamp(s, static_cast<double>(low), static_cast<double>(high))));
}

} // namespace

// 16-bit samples: those already on the integer grid (silence, an untouched take) pass unchanged;
// everything else gets triangular dither of one step peak to peak before rounding. Deeper formats are
// rounded without dither, where it would not be audible.
int AudioWriter::quantise(float v, double scale, int low, int high) {
    double s = static_cast<double>(v) * scale;
    if (!std::isfinite(s)) s = 0.0;
    if (s != whole(s)) {
        auto uniform = [this] {
            seed_ = seed_ * 1664525u + 1013904223u;
            return static_cast<double>(seed_ >> 8) / 16777216.0;
        };
        const double a = uniform();
        const double b = uniform();
        s += a - b;
    }
    return rounded(s, low, high);
}

void AudioWriter::write(const std::vector<const float*>& planar, int frames) {
    const auto n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
    sf_count_t written = 0;
    if (format_ == SampleFormat::float32) {
        floats_.resize(n);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels_; ++c)
                floats_[static_cast<std::size_t>(i * channels_ + c)] = planar[static_cast<std::size_t>(c)][i];
        written = sf_writef_float(file_, floats_.data(), frames);
    } else {
        // Whole numbers at the file's depth, handed to libsndfile left-aligned in 32 bits.
        const bool is16 = format_ == SampleFormat::pcm16;
        const double scale = is16 ? 32768.0 : 8388608.0;
        const int high = is16 ? 32767 : 8388607;
        const int shift = is16 ? 16 : 8;
        ints_.resize(n);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels_; ++c) {
                const float v = planar[static_cast<std::size_t>(c)][i];
                const int q = is16 ? quantise(v, scale, -high - 1, high)
                                   : rounded(static_cast<double>(v) * scale, -high - 1, high);
                ints_[static_cast<std::size_t>(i * channels_ + c)] =
                    static_cast<int>(static_cast<unsigned>(q) << shift);
            }
        written = sf_writef_int(file_, ints_.data(), frames);
    }
    if (written != frames) throw AudioFileError("cannot write " + name_ + ": " + sf_strerror(file_));
}

void AudioWriter::close() {
    if (!file_) return;
    sf_write_sync(file_);
    const int closed = sf_close(file_);
    // Cleared before the throw, so that neither the destructor nor a second close() closes the
    // handle again.
    file_ = nullptr;
    if (closed != 0) throw AudioFileError("cannot write " + name_ + ": the disk refused the data");
}

} // namespace zrv::render
