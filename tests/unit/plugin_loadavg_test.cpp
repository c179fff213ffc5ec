// The loadavg plugin on fixture texts: values, indexes and failures.
#include "proc_plugin_env.h"

namespace {

// Fixed text takes the place of /proc/loadavg, and expressions show which average an index from 1
// to 3 picks and what a bad index or unreadable text gives. The read counter and the test clock
// tell a reused value from a fresh one.
TEST_F(ProcPluginTest, LoadavgValuesAndIndexes) {
  FixtureFile loadavg("/proc/loadavg", "0.50 1.25 2.75 1/100 12345\n");
  plugin_init_loadavg();
  EXPECT_DOUBLE_EQ(evaluate_number("loadavg(1)"), 0.5);
  EXPECT_DOUBLE_EQ(evaluate_number("loadavg(2.9)"), 1.25);
  EXPECT_DOUBLE_EQ(evaluate_number("loadavg(3)"), 2.75);
  // Three evaluations with the clock standing still share one read.
  EXPECT_EQ(loadavg.reads(), 1);

  LogCapture log;
  Value low = evaluate("loadavg(0)");
  EXPECT_EQ(low.type, R_STRING);
  EXPECT_EQ(low.text, "");
  EXPECT_EQ(evaluate_text("loadavg(4)"), "");
  EXPECT_TRUE(log.contains("loadavg(0): index out of range!"));
  EXPECT_TRUE(log.contains("loadavg(4): index out of range!"));
}

TEST_F(ProcPluginTest, LoadavgFailures) {
  LogCapture log;
  FixtureFile loadavg("/proc/loadavg", "0.5 garbage\n");
  plugin_init_loadavg();
  EXPECT_EQ(evaluate_text("loadavg(1)"), "");
  EXPECT_TRUE(log.contains("getloadavg() failed!"));
  loadavg.write("1 2 3\n");
  EXPECT_DOUBLE_EQ(evaluate_number("loadavg(3)"), 3);  // a failed read is not reused

  // A file that cannot be opened is not tried again.
  plugin_exit_loadavg();
  kept_file_redirect("/proc/loadavg", "/nonexistent/loadavg");
  log.clear();
  EXPECT_EQ(evaluate_text("loadavg(1)"), "");
  // The path is good again and the clock has moved before the second call, so its empty result can
  // only come from the remembered failure to open.
  kept_file_redirect("/proc/loadavg", nullptr);
  clock.advance_ms(100);
  EXPECT_EQ(evaluate_text("loadavg(1)"), "");
  EXPECT_EQ(log.all().size(), 2u);
  EXPECT_TRUE(log.contains("getloadavg() failed!"));
}

}  // namespace
