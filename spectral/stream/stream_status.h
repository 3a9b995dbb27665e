// Result of the windowed FFT stream's prepare and processing calls. Values 9 and 10 are reserved:
// never produced here, but consumers that translate statuses map them too.
#pragma once

#include <cstdint>

namespace zrv::spectral::stream {

enum class Status : std::uint32_t {
    ok = 0,
    not_prepared = 1,
    invalid_config = 2,
    invalid_buffers = 3,
    invalid_window = 4,
    missing_callback = 5,
    non_finite_input = 6,
    frame_failed = 7,
    stream_failed = 8,
    position_overflow = 11,
};

} // namespace zrv::spectral::stream
