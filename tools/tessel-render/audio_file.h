// Audio files of the render tool, streamed in blocks with libsndfile: WAV, AIFF and FLAC, mono or stereo.
// The reader hands out planar float blocks; the writer takes planar float blocks and stores them as 16-bit
// (TPDF dithered), 24-bit or 32-bit float samples, with nothing in the file but the audio and its format
// (no time-stamped chunks), so identical audio gives identical bytes. One thread per object.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace zrv::render {

struct AudioFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class SampleFormat { pcm16, pcm24, float32 };

// "16-bit", "24-bit", "32-bit float"
const char* describe(SampleFormat format);

// The container an output path's extension names (SF_FORMAT_WAV, ...), or 0 when libsndfile is not used
// here to write it.
int containerFor(const std::string& path);
constexpr const char* supportedExtensions = ".wav, .aif, .aiff, .flac";

// The sample format a file keeps when nothing else is asked: its own, where the container can hold it.
SampleFormat keptFormat(int inputSubtype, int container);
// Empty when the container holds the format, else why not.
std::string formatProblem(SampleFormat format, int container);

class AudioReader {
public:
    // Opens a mono or stereo file; throws AudioFileError with a one-line reason.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }
    long frames() const { return frames_; }
    int container() const { return container_; }
    int subtype() const { return subtype_; }

    // Reads up to `frames` frames into planar[c][0 ...]; returns the frames read (0 at the end).
    int read(std::vector<std::vector<float>>& planar, int frames);

private:
    std::string path_;
    SNDFILE* file_ = nullptr;
    int rate_ = 0, channels_ = 0, container_ = 0, subtype_ = 0;
    long frames_ = 0;
    std::vector<float> interleaved_;
};

class AudioWriter {
public:
    // Writes into the open file descriptor fd (kept open by the caller); name is used in messages.
    AudioWriter(int fd, const std::string& name, int container, SampleFormat format, int sampleRate,
                int channels);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    void write(const std::vector<const float*>& planar, int frames);
    // Flushes and closes; throws when the data did not reach the file.
    void close();

private:
    int quantise(float v, double scale, int low, int high);

    std::string name_;
    SNDFILE* file_ = nullptr;
    SampleFormat format_;
    int channels_;
    std::vector<float> floats_;
    std::vector<int> ints_;
    std::uint32_t seed_ = 0x9E3779B9u;
};

} // namespace zrv::render
