// GPO widgets: one-shot and repeated steps.
#include "widget_action_env.h"

namespace {

class GpoWidgetTest : public ActionWidgetTest {
 protected:
  void SetUp() override {
    // The simulated outputs are attached before the layers start. Writes recorded during set-up
    // are dropped at the end, so that tests count only those of their own widgets.
    sim_gpio_attach(0, 2);
    ActionWidgetTest::SetUp();
    ASSERT_EQ(gpio_layer_init("Display:Test", "Test"), 0);
    sim_gpio.writes.clear();
  }
  static Widget* gpo(const char* name, const Settings& settings, int output) {
    return place(name, WIDGET_KIND_GPO, "'gpo'", settings, output);
  }
};

TEST_F(GpoWidgetTest, UpdateZeroSetsTheOutputOnceAtLoad) {
  eval_set_number("level", 3);
  eval_set_number("evaluated", 0);
  // The first half of the expression counts evaluations and the second gives the value: level 3 on
  // output 1 is recorded as {1, 3}, with no timer pass run yet.
  gpo("Once", {{"expression", "evaluated = evaluated + 1; level"}, {"update", "0"}}, 1);
  EXPECT_EQ(sim_gpio.writes, (std::vector<std::pair<int, int>>{{1, 3}}));
  eval_set_number("level", 4);
  advance(1000);
  advance(1000);
  EXPECT_EQ(number_of("evaluated"), 1);
  EXPECT_EQ(sim_gpio.writes.size(), 1u);
}

TEST_F(GpoWidgetTest, RepeatsAtItsUpdateInterval) {
  eval_set_number("level", 1);
  gpo("Blink", {{"expression", "level"}, {"update", "200"}}, 0);
  // Changed after the first write, so {0, 0} can only come from a second evaluation: nothing at
  // 100 ms, the repeat at 200 ms.
  eval_set_number("level", 0);
  advance(100);
  EXPECT_EQ(sim_gpio.writes.size(), 1u);
  advance(100);
  EXPECT_EQ(sim_gpio.writes, (std::vector<std::pair<int, int>>{{0, 1}, {0, 0}}));
}

TEST_F(GpoWidgetTest, FractionalUpdateSetsOnceInsteadOfSpinning) {
  eval_set_number("evaluated", 0);
  gpo("Spin", {{"expression", "evaluated = evaluated + 1"}, {"update", "0.5"}}, 0);
  struct timespec delay;
  EXPECT_EQ(timer_process(&delay), -1);  // no zero-delay chain was started
  // The one evaluation happened while the widget was placed; the timer pass added none.
  EXPECT_EQ(number_of("evaluated"), 1);
}

TEST_F(GpoWidgetTest, MissingExpressionWarnsAndGivesZero) {
  gpo("Dark", {}, 0);
  EXPECT_EQ(log.all(), std::vector<std::string>{"Warning: widget Widget:Dark has no expression"});
  EXPECT_TRUE(sim_gpio.writes.empty());  // 0 is what the output already has
}

}  // namespace
