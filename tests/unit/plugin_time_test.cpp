// The time plugin: time and strftime.
#include "builtin_plugin_env.h"

namespace {

TEST_F(BuiltinPluginsTest, TimeAndStrftime) {
  plugin_init_time();
  double before = static_cast<double>(std::time(nullptr));
  double now = evaluate_number("time()");
  EXPECT_GE(now, before);
  // Two seconds of slack allow for the clock ticking on between the two readings.
  EXPECT_LE(now, before + 2);
  // 1000000000 is 2001-09-09 in every time zone.
  EXPECT_EQ(evaluate_text("strftime('%Y-%m', 1000000000.9)"), "2001-09");
  // Output of 300 characters gives an empty string, not a shortened one.
  std::string long_format = "strftime('" + std::string(300, 'x') + "', 0)";
  EXPECT_EQ(evaluate_text(long_format.c_str()), "");
  EXPECT_EQ(evaluate_text("strftime('', 0)"), "");
  // 10^300 lies far outside the range of time_t.
  EXPECT_EQ(evaluate_text("strftime('%Y', 10^300)"), "");
}

}  // namespace
