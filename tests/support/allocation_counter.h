// Counts heap allocations made through operator new on the calling thread while a scope is open.
// Linked into tests that prove the real-time path allocates nothing after preparation.
#pragma once

#include <cstddef>

namespace zrv::testing {

class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    // Allocations on this thread since the scope opened.
    std::size_t count() const;

private:
    std::size_t start_;
};

// Allocations on any thread since the process started; for checks on threads the test does not own.
std::size_t totalAllocations();

} // namespace zrv::testing
