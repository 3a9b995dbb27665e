// Binding of a captured parameter, by identifier, to a NormalizedRange (plain, or power through its
// payload). Pure, allocation-free, never throws; any thread.
#pragma once

#include "resonance_core/primitives/normalized_range.h"

#include <cstdint>

namespace zrv::ferrin::primitives {

// False for an unknown id, an entry that may not be bound, or an unsupported mapping kind; range is
// written only on success.
bool make_bound_captured_range(std::uint32_t id, NormalizedRange& range) noexcept;

} // namespace zrv::ferrin::primitives
