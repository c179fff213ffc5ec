// Heap allocation counter for the benchmarks: linking alloc_count.cpp
// replaces malloc, calloc, realloc, the aligned allocators and every global
// operator new, and counts each call.
#pragma once

#include <cstdint>

// Allocations made by this process so far.
uint64_t alloc_count();
