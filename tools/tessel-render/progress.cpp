#include "tools/tessel-render/progress.h"

#include <unistd.h>

#include <cstdio>

namespace zrv::render {

Progress::Progress(long total) : total_(total > 0 ? total : 1), enabled_(isatty(STDERR_FILENO) == 1) {}

void Progress::update(long done) {
    if (!enabled_) return;
    const int percent = static_cast<int>(100 * (done < total_ ? done : total_) / total_);
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int width = 40;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < percent * width / 100 ? '#' : '.';
    bar[width] = 0;
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar, percent);
    std::fflush(stderr);
}

void Progress::finish() {
    if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\r%*s\r", 60, "");
    shown_ = -1;
}

} // namespace zrv::render
