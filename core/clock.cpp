#include "core/clock.h"

#include <cerrno>
#include <ctime>

#include "core/flags.h"
#include "core/process_start.h"

namespace {

int64_t system_monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

constexpr int64_t kSliceUs = 20000;  // how soon a held stop signal ends a sleep

// False when a signal that asks the program to stop ended it; others
// resume it.
bool sleep_slice(int64_t us) {
  timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  while (nanosleep(&left, &left) != 0) {
    if (errno != EINTR || stop_request != 0) return false;
  }
  return true;
}

// Sleeps in slices: while the start-up holds the stop signals, one that
// arrived ends the sleep (a splash screen, a device's settling time).
void system_sleep_us(int64_t us) {
  while (us > 0 && signals_stop_pending() == 0) {
    int64_t slice = us < kSliceUs ? us : kSliceUs;
    if (!sleep_slice(slice)) return;
    us -= slice;
  }
}

ClockSource source = &system_monotonic_us;
ClockSleeper sleeper = &system_sleep_us;

}  // namespace

int64_t clock_now_us() { return source(); }

void clock_set_source(ClockSource replacement) {
  source = replacement != nullptr ? replacement : &system_monotonic_us;
}

void clock_sleep_us(int64_t us) { sleeper(us); }

void clock_set_sleeper(ClockSleeper replacement) {
  sleeper = replacement != nullptr ? replacement : &system_sleep_us;
}
