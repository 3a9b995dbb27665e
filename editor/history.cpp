/*
 * Builds undo records and keeps a list of them within its cap and free of stale entries.
 */
#include "editor/history.h"

#include <algorithm>

namespace zrv::monodial::editor {

History historyNow(const KnobClient* host, std::int32_t which) {
    if (host == nullptr) return {which, 0.0, 0.0, 0};
    const bool power = which == kHistoryPower;
    const std::uint64_t revision = host->historyRevision(power);
    // Bypass becomes 1.0 or 0.0, so both controls share one numeric field.
    const double v = power ? (host->bypassed() ? 1.0 : 0.0) : host->amount();
    return {which, v, v, revision};
}

void appendHistory(std::vector<History>& list, const History& record) {
    // At 128 records one goes and the push restores 128; a list of 130 would lose three.
    if (list.size() >= kHistoryLimit)
        list.erase(list.begin(), list.begin() + (list.size() - kHistoryLimit + 1));
    list.push_back(record);
}

void purgeHistory(std::vector<History>& list, std::int32_t which, std::uint64_t current) {
    std::erase_if(list, [&](const History& h) { return h.which == which && h.revision != current; });
}

} // namespace zrv::monodial::editor
