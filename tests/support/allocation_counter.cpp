/*
 * Replaces the global operator new and delete so that heap requests pass through one counting
 * function backed by malloc and aligned_alloc. A request raises both a process-wide atomic and a
 * counter of the calling thread. A scope saves its thread's counter when it opens and count()
 * subtracts that start, so it has to be read on the thread that opened it.
 */
#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_total{0};
thread_local std::size_t t_count = 0;

// Counts before allocating, so a request that fails is counted too. Returns null on failure and
// leaves throwing to the callers.
void* counted_alloc(std::size_t size, std::size_t align) {
    g_total.fetch_add(1, std::memory_order_relaxed);
    ++t_count;
    // malloc(0) may return null, which the throwing forms would report as bad_alloc.
    if (size == 0) size = 1;
    void* p = nullptr;
    if (align <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // aligned_alloc expects a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64
        // = 128.
        const std::size_t rounded = (size + align - 1) / align * align;
        p = std::aligned_alloc(align, rounded);
    }
    return p;
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = counted_alloc(size, alignof(std::max_align_t))) return p;
    throw std::bad_alloc();
}
// Forwards instead of counting, so an array request counts once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = counted_alloc(size, static_cast<std::size_t>(align))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
// free releases blocks from both malloc and aligned_alloc, so every delete form can share it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace zrv::testing {

AllocationScope::AllocationScope() : start_(t_count) {}
AllocationScope::~AllocationScope() = default;
std::size_t AllocationScope::count() const { return t_count - start_; }
std::size_t totalAllocations() { return g_total.load(std::memory_order_relaxed); }

} // namespace zrv::testing
