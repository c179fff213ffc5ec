// A simulated clock for driver tests: the program's clock, its sleeps and
// every busy-wait of udelay read and advance one counter of nanoseconds, so
// a test of a 3-second splash or a 4.1 ms controller wait takes no time and
// can measure the waits exactly.
#pragma once

#include <cstdint>

namespace sim_clock {

// Replaces clock_now_us, clock_sleep_us and ndelay: sleeps and waits advance
// the simulated time by exactly their length.
void install();
// Puts back the system's clock, sleeps and delay loops.
void uninstall();

int64_t now_ns();
// Where install puts the clock: the start of a simulated run.
int64_t origin_ns();
void advance_ns(int64_t ns);

// Total nanoseconds spent in ndelay since install.
int64_t delayed_ns();

// Installs for the life of a test.
struct Scope {
  Scope() { install(); }
  ~Scope() { uninstall(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace sim_clock
