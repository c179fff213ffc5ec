#include "core/clock.h"

#include <ctime>

namespace {

int64_t system_monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

ClockSource source = &system_monotonic_us;

}  // namespace

int64_t clock_now_us() { return source(); }

void clock_set_source(ClockSource replacement) {
  source = replacement != nullptr ? replacement : &system_monotonic_us;
}
