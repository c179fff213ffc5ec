// The test plugin: the bouncing bar and the on-off slots.
#include "builtin_plugin_env.h"

namespace {

TEST_F(BuiltinPluginsTest, TestBarBouncesBetweenZeroAndMax) {
  plugin_init_test();
  const double expected[] = {3, 6, 9, 9, 6, 3, 0, 0, 3, 6};
  for (double e : expected) EXPECT_EQ(evaluate_number("test::bar(0, 10, 0, 3)"), e);
  // The first delta of a slot stays its step; a small delta stops it.
  EXPECT_EQ(evaluate_number("test::bar(1, 100, 50, 5)"), 55);
  EXPECT_EQ(evaluate_number("test::bar(11, 100, 0, 20)"), 60);  // slot 1 again
  EXPECT_EQ(evaluate_number("test::bar(1, 100, 0, 0)"), 60);
  // A negative bar number still names one of the ten slots (here slot 8).
  EXPECT_EQ(evaluate_number("test::bar(-3, 10, 0, 2)"), 2);
  EXPECT_EQ(evaluate_number("test::bar(8, 10, 0, 5)"), 4);
}

TEST_F(BuiltinPluginsTest, TestOnOffTogglesPerSlot) {
  plugin_init_test();
  EXPECT_EQ(evaluate_number("test::onoff(0)"), -1);
  EXPECT_EQ(evaluate_number("test::onoff(10)"), 1);  // slot 0 again
  EXPECT_EQ(evaluate_number("test::onoff(0.95)"), -1);  // 0.95 + 0.1 makes slot 1
  EXPECT_EQ(evaluate_number("test::onoff(-1)"), -1);  // -0.9 is slot 0
  EXPECT_EQ(evaluate_number("test::onoff(-2)"), -1);  // slot 9
  EXPECT_EQ(evaluate_number("test::onoff(9)"), 1);
}

}  // namespace
