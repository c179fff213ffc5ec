// Timer widgets: polling, the 10 ms floor, changing intervals.
#include "widget_action_env.h"

namespace {

TEST_F(ActionWidgetTest, TimerRunsEveryTenMillisecondsAtLeast) {
  eval_set_number("n", 0);
  eval_set_number("on", 1);
  timer("Fast", {{"expression", "n = n + 1"}, {"update", "0"}, {"active", "on"}});
  EXPECT_EQ(number_of("n"), 1);  // init runs the first step
  advance(9);
  EXPECT_EQ(number_of("n"), 1);
  advance(1);
  advance(10);
  EXPECT_EQ(number_of("n"), 3);

  // Inactive: nothing runs, but the condition is still polled.
  eval_set_number("on", 0);
  for (int i = 0; i < 5; ++i) advance(10);
  EXPECT_EQ(number_of("n"), 3);
  eval_set_number("on", 1);
  advance(10);
  EXPECT_EQ(number_of("n"), 4);
}

TEST_F(ActionWidgetTest, TimerDefaultsAndChangedInterval) {
  eval_set_number("n", 0);
  eval_set_number("every", 1000);
  timer("Slow", {{"expression", "n = n + 1"}, {"update", "every"}});
  eval_set_number("every", 500);
  advance(500);  // the step in flight keeps its 1000 ms
  EXPECT_EQ(number_of("n"), 1);
  advance(500);
  EXPECT_EQ(number_of("n"), 2);
  advance(500);  // the new interval from the next step on
  EXPECT_EQ(number_of("n"), 3);

  eval_set_number("m", 0);
  timer("Default", {{"expression", "m = m + 1"}});
  advance(90);  // outside the timers' slack
  EXPECT_EQ(number_of("m"), 1);
  advance(10);
  EXPECT_EQ(number_of("m"), 2);
}

TEST_F(ActionWidgetTest, TimerWithHugeOrNonNumericUpdateStaysSane) {
  eval_set_number("n", 0);
  timer("Huge", {{"expression", "n = n + 1"}, {"update", "10 ^ 300"}});
  timer("Text", {{"expression", "n = n + 1"}, {"update", "'soon'"}});
  EXPECT_EQ(number_of("n"), 2);
  advance(10);  // 'soon' is 0, raised to 10 ms; 10 ^ 300 is cut to the int range
  EXPECT_EQ(number_of("n"), 3);
}

}  // namespace
