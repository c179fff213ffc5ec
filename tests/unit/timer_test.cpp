#include <gtest/gtest.h>

#include <vector>

#include "core/timer.h"
#include "log_capture.h"
#include "tests/unit/fake_clock.h"

namespace {

std::vector<int> calls;
void record(void* data) { calls.push_back(*static_cast<int*>(data)); }

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { calls.clear(); }
  void TearDown() override { timer_exit(); }
  // One pass; the sleep it asks for, in microseconds.
  static int64_t pass() {
    struct timespec delay;
    EXPECT_EQ(timer_process(&delay), 0);
    return static_cast<int64_t>(delay.tv_sec) * 1000000 + delay.tv_nsec / 1000;
  }
  FakeClock clock{1'000'000'000};
  LogCapture log;
};

TEST_F(TimerTest, PeriodicTimerRunsAtOnceAndSleepsItsInterval) {
  int id = 1;
  timer_add(record, &id, 500, 0);
  struct timespec delay;
  ASSERT_EQ(timer_process(&delay), 0);
  EXPECT_EQ(calls, std::vector<int>{1});
  EXPECT_EQ(delay.tv_sec, 0);
  EXPECT_EQ(delay.tv_nsec, 500000000);

  clock.advance_ms(480);  // outside the slack: nothing runs
  EXPECT_EQ(pass(), 20000);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(TimerTest, OneShotRunsOnceAndFreesItsSlotForTheNextAdd) {
  int a = 1, b = 2, c = 3;
  timer_add(record, &a, 0, 1);
  timer_add(record, &b, 1000, 0);
  pass();
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  timer_add(record, &c, 0, 0);  // takes slot 0 again: runs first in the next pass
  clock.advance_ms(1000);
  calls.clear();
  pass();
  EXPECT_EQ(calls, (std::vector<int>{3, 2}));
}

TEST_F(TimerTest, LateTimerRunsOnceAndKeepsItsPhase) {
  int a = 1;
  timer_add(record, &a, 1000, 0);
  pass();
  clock.advance_ms(3500);  // three periods missed
  EXPECT_EQ(pass(), 500000);
  EXPECT_EQ(calls.size(), 2u);
}

// A callback that takes time does not stretch the period: the deadlines are
// absolute, and the sleep is measured after the callbacks.
FakeClock* slow_clock = nullptr;
void slow(void* data) {
  record(data);
  slow_clock->advance_ms(300);
}

TEST_F(TimerTest, SlowCallbackDoesNotStretchThePeriod) {
  int a = 1;
  slow_clock = &clock;
  timer_add(slow, &a, 1000, 0);
  EXPECT_EQ(pass(), 700000);
  for (int i = 0; i < 10; ++i) {
    clock.advance_ms(700);
    EXPECT_EQ(pass(), 700000);
  }
  EXPECT_EQ(calls.size(), 11u);
}

// Timers started a little apart share their wake-ups, and so does a one-shot
// timer that a callback re-arms: it counts from the pass.
void rearm(void* data) {
  record(data);
  timer_add(rearm, data, 1000, 1);
}

TEST_F(TimerTest, TimersWithinTheSlackShareOnePass) {
  int a = 1, b = 2, c = 3;
  timer_add(record, &a, 1000, 0);
  clock.advance_us(kTimerSlackUs / 2);
  timer_add(record, &b, 1000, 0);
  timer_add(rearm, &c, 0, 1);
  int64_t sleep = pass();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  for (int i = 0; i < 5; ++i) {
    calls.clear();
    clock.advance_us(sleep);
    sleep = pass();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3})) << "wake-up " << i;
  }
}

TEST_F(TimerTest, EmptyTableAndNoActiveTimerEndTheLoop) {
  struct timespec delay;
  EXPECT_EQ(timer_process(&delay), -1);
  EXPECT_TRUE(log.contains("huh? not one single timer to process? dazed and confused..."));
  int a = 1;
  timer_add(record, &a, 0, 1);
  EXPECT_EQ(timer_process(&delay), -1);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(log.contains("huh? not one single timer left? dazed and confused..."));
}

int added_by_callback = 0;
void adds_another(void*) {
  // Grows the table while the walk is running.
  for (int i = 0; i < 50; ++i) timer_add(record, &added_by_callback, 100, 0);
}

TEST_F(TimerTest, CallbackMayAddTimersThatRunInTheSameWalk) {
  timer_add(adds_another, nullptr, 0, 1);
  EXPECT_EQ(pass(), 100000);
  EXPECT_EQ(calls.size(), 50u);
}

}  // namespace
