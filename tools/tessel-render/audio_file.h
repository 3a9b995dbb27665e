// Planar audio read from and written to WAV, AIFF and FLAC files with libsndfile.
// Writing goes to a temporary file beside the target that is renamed only on success, so a failed
// run never leaves a partial or clobbered output.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zrv::render {

struct AudioFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Audio {
    int sampleRate = 0;
    int majorFormat = 0;                     // libsndfile container (SF_FORMAT_WAV, ...)
    std::vector<std::vector<float>> channels; // planar samples

    long frames() const { return channels.empty() ? 0 : static_cast<long>(channels[0].size()); }
};

// Reads a mono or stereo file; throws AudioFileError with a one-line reason.
Audio readAudio(const std::string& path);

// The container for a path: the one its extension names, or fallback when it names none.
int containerFor(const std::string& path, int fallback);

// A hidden name beside target for writing before the rename: DIR/.NAME.tmp
std::filesystem::path temporarySibling(const std::filesystem::path& target);

// Writes 32-bit float (24-bit PCM for FLAC, which has no float samples) in the given container.
void writeAudio(const std::string& path, const Audio& audio, int container);

} // namespace zrv::render
