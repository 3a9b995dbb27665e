#include "tools/tessel-render/audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace zrv::render {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

std::filesystem::path temporarySibling(const std::filesystem::path& target) {
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp";
    return target.parent_path() / name;
}

Audio readAudio(const std::string& path) {
    if (!std::filesystem::exists(path)) throw AudioFileError("cannot read " + path + ": no such file");
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw AudioFileError("cannot read " + path + ": " + sf_strerror(nullptr));
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_AIFF && major != SF_FORMAT_FLAC && major != SF_FORMAT_WAVEX) {
        sf_close(file);
        throw AudioFileError("cannot read " + path + ": unsupported format (WAV, AIFF and FLAC are supported)");
    }
    if (info.channels < 1 || info.channels > 2) {
        sf_close(file);
        throw AudioFileError("cannot read " + path + ": " + std::to_string(info.channels) +
                             " channels (mono and stereo are supported)");
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    if (got != info.frames) throw AudioFileError("cannot read " + path + ": the file ends early");

    Audio audio;
    audio.sampleRate = info.samplerate;
    audio.majorFormat = major == SF_FORMAT_WAVEX ? SF_FORMAT_WAV : major;
    audio.channels.assign(static_cast<std::size_t>(info.channels), std::vector<float>(static_cast<std::size_t>(got)));
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < info.channels; ++c)
            audio.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                interleaved[static_cast<std::size_t>(i * info.channels + c)];
    return audio;
}

int containerFor(const std::string& path, int fallback) {
    const auto ext = lower(std::filesystem::path(path).extension().string());
    if (ext == ".wav") return SF_FORMAT_WAV;
    if (ext == ".aif" || ext == ".aiff") return SF_FORMAT_AIFF;
    if (ext == ".flac") return SF_FORMAT_FLAC;
    return fallback;
}

void writeAudio(const std::string& path, const Audio& audio, int container) {
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = static_cast<int>(audio.channels.size());
    info.format = container | (container == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    if (!sf_format_check(&info)) throw AudioFileError("cannot write " + path + ": unsupported output format");

    const auto target = std::filesystem::absolute(path);
    std::string temp = temporarySibling(target).string() + "XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw AudioFileError("cannot write " + path + ": " + std::strerror(errno));
    // mkstemp creates the file private; give it the permissions a plain create would have.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        close(fd);
        std::remove(temp.c_str());
        throw AudioFileError("cannot write " + path + ": " + sf_strerror(nullptr));
    }
    if (container == SF_FORMAT_FLAC) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    const long frames = audio.frames();
    std::vector<float> interleaved(static_cast<std::size_t>(frames) * audio.channels.size());
    for (long i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
            interleaved[static_cast<std::size_t>(i) * audio.channels.size() + c] = audio.channels[c][static_cast<std::size_t>(i)];
    const sf_count_t written = sf_writef_float(file, interleaved.data(), frames);
    const int closed = sf_close(file);
    if (written != frames || closed != 0) {
        std::remove(temp.c_str());
        throw AudioFileError("cannot write " + path + ": the disk refused the data");
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::remove(temp.c_str());
        throw AudioFileError("cannot write " + path + ": " + ec.message());
    }
}

} // namespace zrv::render
