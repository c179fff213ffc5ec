#include <sys/time.h>

#include <gtest/gtest.h>

#include <vector>

#include "core/timer.h"
#include "log_capture.h"

namespace {

// A clock that moves only when the test says so.
struct timeval fake_now = {1000, 0};
void fake_clock(struct timeval* now) { *now = fake_now; }
void advance_ms(int ms) {
  fake_now.tv_usec += (ms % 1000) * 1000;
  fake_now.tv_sec += ms / 1000 + fake_now.tv_usec / 1000000;
  fake_now.tv_usec %= 1000000;
}

std::vector<int> calls;
void record(void* data) { calls.push_back(*static_cast<int*>(data)); }

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_now = {1000, 0};
    calls.clear();
    timer_set_clock(fake_clock);
  }
  void TearDown() override {
    timer_exit();
    timer_set_clock(nullptr);
  }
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

  advance_ms(499);
  timer_process(&delay);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(delay.tv_nsec, 1000000);
}

TEST_F(TimerTest, OneShotRunsOnceAndFreesItsSlotForTheNextAdd) {
  int a = 1, b = 2, c = 3;
  timer_add(record, &a, 0, 1);
  timer_add(record, &b, 1000, 0);
  struct timespec delay;
  timer_process(&delay);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  timer_add(record, &c, 0, 0);  // takes slot 0 again: runs first in the next pass
  advance_ms(1000);
  calls.clear();
  timer_process(&delay);
  EXPECT_EQ(calls, (std::vector<int>{3, 2}));
}

TEST_F(TimerTest, LateTimerRunsOnceAndIsRescheduledFromNow) {
  int a = 1;
  timer_add(record, &a, 1000, 0);
  struct timespec delay;
  timer_process(&delay);
  advance_ms(3500);  // three periods missed
  timer_process(&delay);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(delay.tv_sec, 1);
  EXPECT_EQ(delay.tv_nsec, 0);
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
  struct timespec delay;
  ASSERT_EQ(timer_process(&delay), 0);
  EXPECT_EQ(calls.size(), 50u);
  EXPECT_EQ(delay.tv_nsec, 100000000);
}

}  // namespace
