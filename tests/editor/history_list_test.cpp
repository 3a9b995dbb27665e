/*
 * Checks how the list of edit records is kept short: appending drops the oldest record beyond the
 * limit, and purging removes outdated records of one control.
 */
#include "editor/history.h"

#include <gtest/gtest.h>

namespace zrv::monodial::editor {
namespace {

TEST(HistoryList, TheHundredTwentyNinthRecordPushesOutTheOldest) {
    std::vector<History> list;
    for (int i = 0; i < 129; ++i)
        appendHistory(list, {0, i / 1000.0, 0.0, 0});
    ASSERT_EQ(list.size(), kHistoryLimit);
    EXPECT_EQ(list.front().value, 1 / 1000.0);
    EXPECT_EQ(list.back().value, 128 / 1000.0);
}

TEST(HistoryList, PurgeDropsOnlyStaleRecordsOfOneControl) {
    std::vector<History> list{
        {0, 0.1, 0.2, 3}, {1, 1, 0, 3}, {0, 0.2, 0.3, 4}, {1, 0, 1, 1}, {0, 0.3, 0.4, 3}};
    // Control 0 loses its two records ending in 3 and keeps the one ending in 4; control 1 keeps
    // both, and the order stays.
    purgeHistory(list, 0, 4);
    EXPECT_EQ(list, (std::vector<History>{{1, 1, 0, 3}, {0, 0.2, 0.3, 4}, {1, 0, 1, 1}}));
}

} // namespace
} // namespace zrv::monodial::editor
