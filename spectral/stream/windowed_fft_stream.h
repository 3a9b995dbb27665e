// Short-time Fourier stream: frames one or two planar channels every hop, windows, zero-pads and
// transforms them, hands the spectra to a callback and overlap-adds the edited spectra back. The
// output is delayed by exactly frame_size samples. prepare() allocates; processing does not and
// never throws. One thread at a time; the callback runs inside process_planar().
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "spectral/stream/stream_records.h"
#include "spectral/stream/stream_status.h"

namespace zrv::spectral::stream {

template <typename T> class WindowedFftStream {
public:
    WindowedFftStream();
    ~WindowedFftStream();
    WindowedFftStream(WindowedFftStream&& other) noexcept;
    WindowedFftStream& operator=(WindowedFftStream&& other) noexcept;
    WindowedFftStream(const WindowedFftStream&) = delete;
    WindowedFftStream& operator=(const WindowedFftStream&) = delete;

    // Validates everything first; on success installs a fresh, reset state. On any failure (or an
    // allocation exception) the previous state keeps working unchanged. The windows are copied.
    Status prepare(Config<T> config, std::span<const T> analysis_window, FrameCallback<T> callback,
                   void* context, std::span<const T> synthesis_window = {});

    // Clears all signal history and the failed flag; keeps configuration, windows and callback.
    void reset() noexcept;

    // One span per channel for each argument, each `frames` long (null allowed when frames is 0).
    // Outputs may alias the inputs; the two output channels must not overlap each other.
    Status process_planar(std::span<const std::span<const T>> inputs,
                          std::span<const std::span<const T>> side_inputs,
                          std::span<const std::span<T>> outputs, std::uint64_t frames) noexcept;

    bool prepared() const noexcept { return state_ != nullptr; }

private:
    struct State;
    std::unique_ptr<State> state_;
};

extern template class WindowedFftStream<float>;

} // namespace zrv::spectral::stream
