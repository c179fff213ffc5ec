/*
 * Sends time reads and sleeps through two replaceable function pointers, which start at the system
 * versions and return to them on nullptr.
 */
#include "core/clock.h"

#include <cerrno>
#include <ctime>

#include "core/flags.h"

namespace {

int64_t system_monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void system_sleep_us(int64_t us) {
  if (us <= 0) return;
  // 2500000 becomes 2 s and 500000000 ns; nanosleep writes the unslept rest back into left, so a
  // resumed sleep does not start over.
  timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  // A signal that asks the program to stop ends the sleep; others resume it.
  while (nanosleep(&left, &left) != 0 && errno == EINTR && stop_request == 0) {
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
