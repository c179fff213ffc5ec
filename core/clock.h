// The program's clock: monotonic time for reuse windows, sample ages and
// timers, and the plain sleeps of start-up screens.
//
// Every reader of time goes through clock_now_us and every such sleep
// through clock_sleep_us, so tests can replace the source and step time
// forward deterministically instead of waiting.
#pragma once

#include <cstdint>

// Microseconds of a monotonic clock (CLOCK_MONOTONIC unless replaced).
int64_t clock_now_us();

inline int64_t clock_now_ms() { return clock_now_us() / 1000; }

// Replaces the time source; nullptr restores the system's monotonic clock.
using ClockSource = int64_t (*)();
void clock_set_source(ClockSource source);

// Sleeps us microseconds (nanosleep, resumed after signals unless one of
// them set stop_request; ended early by a stop signal held during the
// start-up, see signals_stop_pending), or calls the replacement sleeper.
void clock_sleep_us(int64_t us);

// Replaces the sleeper; nullptr restores nanosleep. A test sleeper usually
// advances the test's clock source by us.
using ClockSleeper = void (*)(int64_t us);
void clock_set_sleeper(ClockSleeper sleeper);
