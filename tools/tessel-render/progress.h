// A progress bar on standard error, drawn only when standard error is a terminal.
#pragma once

namespace zrv::render {

class Progress {
public:
    explicit Progress(long total);
    void update(long done);
    void finish();

private:
    long total_;
    int shown_ = -1;
    bool enabled_;
};

} // namespace zrv::render
