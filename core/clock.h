// The program's clock: monotonic time for reuse windows, sample ages and
// timers.
//
// Every reader of time goes through clock_now_us, so tests can replace the
// source and step time forward deterministically.
#pragma once

#include <cstdint>

// Microseconds of a monotonic clock (CLOCK_MONOTONIC unless replaced).
int64_t clock_now_us();

inline int64_t clock_now_ms() { return clock_now_us() / 1000; }

// Replaces the time source; nullptr restores the system's monotonic clock.
using ClockSource = int64_t (*)();
void clock_set_source(ClockSource source);
