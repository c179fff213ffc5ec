// Timers: all periodic work runs from one table, driven by the main loop.
//
// timer_process runs every due timer in table order and says how long the
// main loop may sleep. A late periodic timer runs once and is rescheduled
// from now; missed periods are not made up.
#pragma once

#include <ctime>

using TimerCallback = void (*)(void* data);

// Adds a timer due now (periodic) or after interval_ms (one-shot), reusing the
// first finished slot. Returns 0.
int timer_add(TimerCallback callback, void* data, int interval_ms, int one_shot);

// Runs the due timers; fills the sleep time and returns 0, or -1 when there
// is no timer at all or none left active.
int timer_process(struct timespec* delay);

// Releases the table.
void timer_exit();

// The time of day used by the timers; tests replace it for deterministic runs.
using TimerClock = void (*)(struct timeval* now);
void timer_set_clock(TimerClock clock);  // nullptr restores gettimeofday

// Whether any timer was ever added (until timer_exit): false means that
// nothing at all gave the main loop work.
bool timer_any();
