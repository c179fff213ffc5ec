#include "core/timer.h"

#include <sys/time.h>

#include <vector>

#include "core/log.h"

namespace {

struct Timer {
  TimerCallback callback = nullptr;
  void* data = nullptr;
  struct timeval when = {0, 0};
  int interval = 0;  // milliseconds
  int one_shot = 0;
  int active = 0;    // 0 marks a free slot
};

// Grows but never shrinks while the program runs; callbacks may add timers,
// so the walk indexes the table afresh after each callback.
std::vector<Timer> timers;
TimerClock clock_source = nullptr;

void now_of_day(struct timeval* now) {
  if (clock_source != nullptr) {
    clock_source(now);
  } else {
    gettimeofday(now, nullptr);
  }
}

void add_interval(struct timeval& t, int interval_ms) {
  t.tv_sec += interval_ms / 1000;
  t.tv_usec += (interval_ms % 1000) * 1000;
  if (t.tv_usec >= 1000000) {
    t.tv_usec -= 1000000;
    t.tv_sec += 1;
  }
}

bool not_later(const struct timeval& a, const struct timeval& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec <= b.tv_usec);
}

bool earlier(const struct timeval& a, const struct timeval& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

}  // namespace

void timer_set_clock(TimerClock clock) { clock_source = clock; }

int timer_add(TimerCallback callback, void* data, int interval_ms, int one_shot) {
  std::size_t slot = 0;
  while (slot < timers.size() && timers[slot].active) ++slot;
  if (slot == timers.size()) timers.emplace_back();
  Timer& t = timers[slot];
  t.callback = callback;
  t.data = data;
  t.interval = interval_ms;
  t.one_shot = one_shot;
  t.active = 1;
  now_of_day(&t.when);
  if (one_shot) add_interval(t.when, interval_ms);
  return 0;
}

int timer_process(struct timespec* delay) {
  struct timeval now;
  now_of_day(&now);
  if (timers.empty()) {
    log_error("huh? not one single timer to process? dazed and confused...");
    return -1;
  }

  for (std::size_t i = 0; i < timers.size(); ++i) {
    if (!timers[i].active || !not_later(timers[i].when, now)) continue;
    if (timers[i].callback != nullptr) timers[i].callback(timers[i].data);
    Timer& t = timers[i];  // the callback may have grown the table
    if (t.one_shot) {
      t.active = 0;
    } else {
      t.when = now;
      add_interval(t.when, t.interval);
    }
  }

  const Timer* next = nullptr;
  for (const Timer& t : timers) {
    if (t.active && (next == nullptr || earlier(t.when, next->when))) next = &t;
  }
  if (next == nullptr) {
    log_error("huh? not one single timer left? dazed and confused...");
    return -1;
  }
  long sec = next->when.tv_sec - now.tv_sec;
  long usec = next->when.tv_usec - now.tv_usec;
  if (usec < 0) {
    usec += 1000000;
    sec -= 1;
  }
  delay->tv_sec = sec;
  delay->tv_nsec = usec * 1000;
  return 0;
}

void timer_exit() {
  timers.clear();
  timers.shrink_to_fit();
}

bool timer_any() { return !timers.empty(); }
