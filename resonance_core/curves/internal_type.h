// The seventeen curve designs a filter node can take, and the six node types offered to the rest
// of the system. Plain constants; usable on any thread.
#pragma once

#include <array>
#include <cstdint>

namespace zrv::ferrin::curves {

enum class InternalType : std::uint8_t {
    lowPass6 = 0,
    lowPass12 = 1,
    lowPass24 = 2,
    lowPass48 = 3,
    highPass6 = 4,
    highPass12 = 5,
    highPass24 = 6,
    highPass48 = 7,
    peak = 8,
    highShelf = 9,
    lowShelf = 10,
    tilt = 11,
    bandPass = 12,
    bandShelf = 13,
    bandReject = 14,
    highPassQ = 15,
    lowPassQ = 16,
};

// Node-type menu index -> curve type. Callers truncate the menu value and clamp it to at most 5.
inline constexpr std::array<InternalType, 6> publicMenuTypes{
    InternalType::lowShelf, InternalType::peak,       InternalType::bandShelf,
    InternalType::highShelf, InternalType::bandReject, InternalType::tilt,
};

} // namespace zrv::ferrin::curves
