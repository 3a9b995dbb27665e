// One undo/redo record of the editor and the list rules around it: snapshots read through KnobClient,
// a cap of 128 records per list, and the purge of records a foreign change has made stale.
// Main thread only; appending may allocate only beyond the reserved room.
#pragma once

#include "face_common/knob_client.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrv::monodial::editor {

struct History {
    std::int32_t which = 0;     // 0 Amount, 1 power
    double value = 0.0;         // what the record restores (power: 1 bypassed, 0 active)
    double expected = 0.0;      // what the control must show for the record to apply
    std::uint64_t revision = 0; // the control's history revision when the record was made

    bool operator==(const History&) const = default;
};

inline constexpr std::size_t kHistoryLimit = 128;
inline constexpr std::int32_t kHistoryAmount = 0;
inline constexpr std::int32_t kHistoryPower = 1;

// {which, v, v, r}: the revision is read before the value, so a change between the two reads makes the
// record stale rather than wrong. Without a client {which, 0, 0, 0}.
History historyNow(const KnobClient* host, std::int32_t which);

// Appends, dropping the oldest record first when the list already holds kHistoryLimit.
void appendHistory(std::vector<History>& list, const History& record);

// Removes, keeping the order of the rest, every record of `which` made under a revision other than
// `current`; records of the other control and current ones stay.
void purgeHistory(std::vector<History>& list, std::int32_t which, std::uint64_t current);

} // namespace zrv::monodial::editor
