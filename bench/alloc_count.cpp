// Counting replacements of the C and C++ allocators. They forward to glibc's
// own entry points, so operator new is counted once, not once more in malloc.
#include "bench/alloc_count.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// Constant-initialised, so allocations made by static initialisers before main are already
// counted. Relaxed ordering is enough: concurrent increments are not lost, and no other data is
// published through the counter.
std::atomic<uint64_t> allocations{0};

void* counted(std::size_t size) {
  // Counted before the outcome is known, so a failed request counts too.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // A request for 0 bytes becomes 1, so a null result means failure and nothing else; or_throw
  // relies on that.
  return __libc_malloc(size != 0 ? size : 1);
}

void* counted_aligned(std::size_t alignment, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, size != 0 ? size : 1);
}

// Only the throwing forms of operator new pass through here; malloc and the nothrow forms hand the
// null to their caller.
void* or_throw(void* pointer) {
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

}  // namespace

uint64_t alloc_count() { return allocations.load(std::memory_order_relaxed); }

extern "C" {
void* malloc(std::size_t size) { return counted(size); }
void* calloc(std::size_t count, std::size_t size) {
  // Counts here instead of going through counted, because glibc has to see both factors to check
  // their product for overflow and to return zeroed memory.
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
  // Each call counts as one allocation, even if the block is resized in place.
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) { return counted_aligned(alignment, size); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return counted_aligned(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = counted_aligned(alignment, size);
  // The error is the return value, and *out keeps its old value on failure.
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
// Frees leave the counter alone: it is a running total of requests, not of live blocks, so callers
// take the difference of two readings.
void free(void* pointer) { __libc_free(pointer); }
}

void* operator new(std::size_t size) { return or_throw(counted(size)); }
void* operator new[](std::size_t size) { return or_throw(counted(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new(std::size_t size, std::align_val_t a) {
  return or_throw(counted_aligned(static_cast<std::size_t>(a), size));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return or_throw(counted_aligned(static_cast<std::size_t>(a), size));
}
// Every form of new above, aligned or not, takes its block from glibc's heap, so all forms of
// delete can ignore size and alignment and share one free.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
