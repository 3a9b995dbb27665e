// One progress line on standard error, drawn only when standard error is a terminal: a bar over every
// phase of the work (reading, rendering and writing stream together; drawing the picture follows), the
// current phase, for a batch the files done, and the time left. Any thread; drawing is throttled.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace zrv::render {

class Progress {
public:
    explicit Progress(int files);
    void addTotal(long units);
    void advance(long units);
    void phase(const char* name);
    void fileDone();
    void finish();

private:
    void draw(bool force);

    bool enabled_;
    int files_;
    std::atomic<int> filesDone_{0};
    std::atomic<long> total_{0}, done_{0};
    std::mutex mutex_;
    const char* phase_ = "rendering";
    std::chrono::steady_clock::time_point started_, drawn_;
    int shownPermille_ = -1;
    bool visible_ = false;
};

} // namespace zrv::render
