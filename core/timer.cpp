#include "core/timer.h"

#include <algorithm>
#include <vector>

#include "core/clock.h"
#include "core/log.h"

namespace {

struct Timer {
  TimerCallback callback = nullptr;
  void* data = nullptr;
  int64_t when = 0;  // deadline, monotonic microseconds
  int interval = 0;  // milliseconds
  int one_shot = 0;
  int active = 0;    // 0 marks a free slot
  int runs = 0;      // callbacks run since it was added
};

// Grows but never shrinks while the program runs; callbacks may add timers,
// so the walk indexes the table afresh after each callback.
std::vector<Timer> timers;

// The time of the pass that is running, or -1 outside a pass.
int64_t pass_now = -1;

// The longest wait before a periodic timer's second run, 0 for none
// (timer_cap_second_run).
int64_t second_run_cap_us = 0;

int64_t interval_us(const Timer& t) { return static_cast<int64_t>(t.interval) * 1000; }

bool due(const Timer& t, int64_t now) {
  int64_t slack = interval_us(t) / 16;
  if (slack > kTimerSlackUs) slack = kTimerSlackUs;
  return t.active && t.when <= now + (slack > 0 ? slack : 0);
}

// The next deadline of a periodic timer that has just run: one period after
// the last deadline, or the first one after now when periods were missed.
int64_t next_deadline(const Timer& t, int64_t now) {
  int64_t period = interval_us(t);
  if (period <= 0) return now;
  int64_t when = t.when + period;
  if (when <= now) when += ((now - when) / period + 1) * period;
  return when;
}

}  // namespace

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
  t.runs = 0;
  t.when = pass_now >= 0 ? pass_now : clock_now_us();
  if (one_shot) t.when += interval_us(t);
  return 0;
}

int timer_remove(TimerCallback callback, void* data) {
  int ended = 0;
  for (Timer& t : timers) {
    if (!t.active || t.callback != callback || t.data != data) continue;
    t.active = 0;
    ++ended;
  }
  return ended;
}

int timer_active_count() {
  int count = 0;
  for (const Timer& t : timers) count += t.active ? 1 : 0;
  return count;
}

int timer_process(struct timespec* delay) {
  int64_t now = clock_now_us();
  if (timers.empty()) {
    log_error("huh? not one single timer to process? dazed and confused...");
    return -1;
  }

  pass_now = now;
  for (std::size_t i = 0; i < timers.size(); ++i) {
    if (!due(timers[i], now)) continue;
    if (timers[i].callback != nullptr) timers[i].callback(timers[i].data);
    Timer& t = timers[i];  // the callback may have grown the table
    ++t.runs;
    if (t.one_shot) {
      t.active = 0;
    } else {
      int64_t last = t.when;
      t.when = next_deadline(t, now);
      if (t.runs == 1 && second_run_cap_us > 0 && t.when > last + second_run_cap_us)
        t.when = std::max(last + second_run_cap_us, now);
    }
  }
  pass_now = -1;

  const Timer* next = nullptr;
  for (const Timer& t : timers) {
    if (t.active && (next == nullptr || t.when < next->when)) next = &t;
  }
  if (next == nullptr) {
    log_error("huh? not one single timer left? dazed and confused...");
    return -1;
  }
  // Measured after the callbacks: the time they took shortens the sleep.
  int64_t after = clock_now_us();
  int64_t wait = next->when > after ? next->when - after : 0;
  delay->tv_sec = static_cast<time_t>(wait / 1000000);
  delay->tv_nsec = static_cast<long>(wait % 1000000) * 1000;
  return 0;
}

void timer_exit() {
  timers.clear();
  timers.shrink_to_fit();
  pass_now = -1;
}

void timer_cap_second_run(int cap_ms) { second_run_cap_us = static_cast<int64_t>(cap_ms) * 1000; }

bool timer_all_ran_twice() {
  for (const Timer& t : timers)
    if (t.active && !t.one_shot && t.runs < 2) return false;
  return true;
}

bool timer_any() { return !timers.empty(); }
