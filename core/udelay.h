// Microsecond delays for drivers that bit-bang a controller, and the
// controller timings of a display section.
//
// ndelay busy-waits on the processor's time-stamp counter once udelay_init
// has calibrated it from /proc/cpuinfo, else on the monotonic clock. The
// counter, the pause hint and the clock sit behind DelayHardware, and the
// whole wait can be replaced, so tests advance a simulated clock instead of
// spinning. Messages begin with "udelay: ".
#pragma once

#include <cstdint>

// Calibrates the delay loop (every problem ends in the clock loop; never
// fails). Called by the port layers each time they open a port.
void udelay_init();

// Busy-waits at least ns nanoseconds (one pass at least, even for 0).
void ndelay(uint32_t ns);
// Busy-waits at least us microseconds (ndelay of us * 1000; larger waits
// are made of several ndelay calls, never a wrapped-around fraction).
void udelay(uint32_t us);

// Time-stamp-counter ticks per microsecond; 0 selects the clock loop.
uint32_t udelay_tick_rate();

// The effective value of one timing key of the section "<section>.Timing":
// the configured value (default def, minimum 0) scaled by the section's
// "fuzz" percentage (default 100, minimum 1), logged at level 1 with the
// driver name and unit. Never fails.
int timing(const char* driver, const char* section, const char* key, int def, const char* unit);

// What the busy-wait reads: the counter, the pause hint and a monotonic
// clock in nanoseconds.
struct DelayHardware {
  uint64_t (*counter)();
  void (*pause)();
  int64_t (*clock_ns)();
};

// Tests: the loops read replacement (nullptr: the processor again). Null
// operations fall back to the processor's.
void udelay_replace_hardware(const DelayHardware* replacement);

// Tests: every ndelay calls wait instead of a loop (nullptr: the loops).
using DelayFunction = void (*)(uint32_t ns);
void udelay_replace_wait(DelayFunction wait);
