// A clock for tests that moves only when the test says so: it replaces the
// program's monotonic clock, which the timers and the plugins read.
#pragma once

#include <cstdint>

#include "core/clock.h"

// Replaces the program's clock while it lives; time moves only by advance().
class FakeClock {
 public:
  explicit FakeClock(int64_t start_us = 1'000'000'000) {
    now() = start_us;
    clock_set_source(&read);
  }
  ~FakeClock() { clock_set_source(nullptr); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  void advance_ms(int64_t ms) { now() += ms * 1000; }
  void advance_us(int64_t us) { now() += us; }

 private:
  static int64_t& now() {
    static int64_t value = 0;
    return value;
  }
  static int64_t read() { return now(); }
};
