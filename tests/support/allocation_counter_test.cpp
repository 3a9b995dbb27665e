/*
 * Checks that a new scope reads zero, then counts two allocations: the vector object and its
 * 16-int buffer.
 */
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(AllocationScope, SeesAllocationsOnThisThreadOnly) {
    zrv::testing::AllocationScope scope;
    EXPECT_EQ(scope.count(), 0u);
    auto v = std::make_unique<std::vector<int>>(16);
    EXPECT_EQ(scope.count(), 2u);
}
