// The identifiers of the captured parameters in index order: range_ids[i] is the id of entry i of
// captured_parameter_ranges. Constant data.
#pragma once

#include "vocal_stage/captured_parameter_ranges.h"

#include <array>
#include <cstdint>

namespace zrv::ferrin::primitives {

inline constexpr std::array<std::uint32_t, captured_parameter_count> range_ids = [] {
    std::array<std::uint32_t, captured_parameter_count> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = captured_parameter_ranges[i].id;
    return ids;
}();

} // namespace zrv::ferrin::primitives
