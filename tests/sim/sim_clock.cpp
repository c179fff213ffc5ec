/*
 * Keeps one nanosecond counter that the clock, sleep and wait hooks share; install rewinds it
 * before hooking them in, while uninstall only unhooks them and leaves the last readings in place.
 */
#include "tests/sim/sim_clock.h"

#include "core/clock.h"
#include "core/udelay.h"

namespace {

// Starts well away from 0, so that "never" and "at start" differ.
constexpr int64_t kStartNs = 1000000000;

int64_t now = kStartNs;
int64_t delayed = 0;

// Rounds down: 1000000999 ns still reads as 1000000 us.
int64_t now_us() { return now / 1000; }
void sleep_us(int64_t us) {
  if (us > 0) now += us * 1000;
}
void wait_ns(uint32_t ns) {
  now += ns;
  delayed += ns;
}

}  // namespace

namespace sim_clock {

void install() {
  now = kStartNs;
  delayed = 0;
  clock_set_source(now_us);
  clock_set_sleeper(sleep_us);
  udelay_replace_wait(wait_ns);
}

int64_t origin_ns() { return kStartNs; }

void uninstall() {
  clock_set_source(nullptr);
  clock_set_sleeper(nullptr);
  udelay_replace_wait(nullptr);
}

int64_t now_ns() { return now; }
void advance_ns(int64_t ns) { now += ns; }
int64_t delayed_ns() { return delayed; }

}  // namespace sim_clock
