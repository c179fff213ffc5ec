// Timers: all periodic work runs from one table, driven by the main loop.
//
// Deadlines are absolute times of the monotonic clock (core/clock.h), so a
// change of the time of day does not affect them and periods do not stretch
// by the time the callbacks take. timer_process runs every timer due within
// a small slack in table order, in one pass, and says how long the main loop
// may sleep until the next one is due. A late periodic timer runs once and
// keeps its phase; missed periods are not made up.
#pragma once

#include <cstdint>
#include <ctime>

using TimerCallback = void (*)(void* data);

// A timer due within its slack after a pass runs in that pass, so timers of
// equal period started a little apart share their wake-ups. The slack is a
// sixteenth of the interval, at most this many microseconds.
inline constexpr int64_t kTimerSlackUs = 5000;

// Adds a timer due now (periodic) or after interval_ms (one-shot), reusing the
// first finished slot. Inside a pass "now" is the time of the pass, so a
// one-shot timer added by a callback lines up with the periodic ones.
// Returns 0: adding cannot fail (the table grows as needed), so there is
// nothing for a caller to test.
int timer_add(TimerCallback callback, void* data, int interval_ms, int one_shot);

// Runs the due timers; fills the sleep time and returns 0, or -1 when there
// is no timer at all or none left active.
int timer_process(struct timespec* delay);

// Ends every active timer of callback with data (what a failed start
// added). Returns how many it ended.
int timer_remove(TimerCallback callback, void* data);

// The number of active timers (tests: what a failed start left).
int timer_active_count();

// Releases the table.
void timer_exit();

// For a program that shows one picture of its display and ends (the
// picture mode's --once), which waits for every periodic timer's second
// run: after its first run a periodic timer runs again after at most cap_ms
// instead of its whole period; later runs keep their period. It holds for
// every timer added until 0 turns it off.
void timer_cap_second_run(int cap_ms);
// True when every active periodic timer has run at least twice (also when
// there is none).
bool timer_all_ran_twice();

// Whether any timer was ever added (until timer_exit): false means that
// nothing at all gave the main loop work.
bool timer_any();
