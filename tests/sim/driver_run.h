// Starts a display driver in a unit test as the program does: a
// configuration text (the file format), the plugins, drv_init of the driver
// that the text's display section names, the timer class and the layout.
// The simulated clock drives the timers, so running a layout for a minute
// takes no time. Pair it with the driver's simulated device in tests/sim.
#pragma once

#include <string>

namespace driver_run {

// Writes text to a private file, loads it, starts the plugins and the
// driver (quiet unless told otherwise) and loads the layout named by
// "Layout" when there is one. Installs the simulated clock. Returns the
// result of drv_init (0 or -1) or -1 when loading failed.
int start(const std::string& text, int quiet = 1);

// Runs timer passes for ms milliseconds of simulated time.
void run_ms(int ms);

// Stops the driver (drv_quit), the plugins, timers and configuration, and
// puts back the system's clock. Safe after a failed start and twice.
int stop(int quiet = 1);

// Stops at the end of a test.
struct Scope {
  Scope() = default;
  ~Scope() { stop(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace driver_run
