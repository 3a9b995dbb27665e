#include "tools/tessel-render/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace zrv::render {

Progress::Progress(int files)
    : enabled_(isatty(STDERR_FILENO) == 1), files_(files), started_(std::chrono::steady_clock::now()) {}

void Progress::addTotal(long units) {
    total_ += units;
}

void Progress::advance(long units) {
    done_ += units;
    draw(false);
}

void Progress::phase(const char* name) {
    {
        // The lock must be released before draw(), which tries the same mutex. Only the pointer is
        // kept, so name must outlive its use.
        std::lock_guard lock(mutex_);
        phase_ = name;
    }
    draw(true);
}

void Progress::fileDone() {
    ++filesDone_;
    draw(true);
}

void Progress::draw(bool force) {
    if (!enabled_) return;
    // Another job drawing skips an ordinary update, but not a forced one: a file's completion or a new
    // phase must reach the line even when it coincides with another job's update.
    std::unique_lock lock(mutex_, std::defer_lock);
    if (force)
        lock.lock();
    else if (!lock.try_lock())
        return;
    const auto now = std::chrono::steady_clock::now();
    const long total = std::max(1L, total_.load());
    const long done = std::min(done_.load(), total);
    const int permille = static_cast<int>(1000 * done / total);
    if (!force && (permille == shownPermille_ || now - drawn_ < std::chrono::milliseconds(100))) return;
    shownPermille_ = permille;
    drawn_ = now;

    constexpr int width = 30;
    char bar[width + 1];
    for (int i = 0; i < width; ++i)
        bar[i] = i < permille * width / 1000 ? '#' : '.';
    bar[width] = 0;
    char eta[32] = "";
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    // Early estimates jump about; from a fifth of a second, or once everything is done, they hold.
    if (done > 0 && (elapsed > 0.2 || done == total)) {
        const auto left =
            static_cast<long>(elapsed * static_cast<double>(total - done) / static_cast<double>(done) + 0.5);
        std::snprintf(eta, sizeof eta, "  ETA %ld:%02ld", left / 60, left % 60);
    }
    char files[32] = "";
    if (files_ > 1) std::snprintf(files, sizeof files, "  %d/%d files", filesDone_.load(), files_);
    std::fprintf(stderr, "\r%-9s [%s] %3d%%%s%s\033[K", files_ > 1 ? "batch" : phase_, bar, permille / 10,
                 files, eta);
    std::fflush(stderr);
    visible_ = true;
}

void Progress::finish() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (visible_) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    visible_ = false;
}

} // namespace zrv::render
