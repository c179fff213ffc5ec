// The cpuinfo plugin on a fixture text: the last processor's fields and its
// reuse window.
#include "proc_plugin_env.h"

namespace {

TEST_F(ProcPluginTest, CpuinfoLastProcessorAndSecondWindow) {
  FixtureFile cpuinfo("/proc/cpuinfo",
                      "processor\t: 0\nmodel name\t: First CPU\nbogomips\t: 4000.00\nflags\t\t:\n\n"
                      "processor\t: 1\nmodel name\t: Second CPU @ 2.0GHz\nbogomips\t: 4001.50\nflags\t\t:\n\n");
  plugin_init_cpuinfo();
  EXPECT_EQ(evaluate_text("cpuinfo('model name')"), "Second CPU @ 2.0GHz");
  EXPECT_EQ(evaluate_text("cpuinfo('MODEL NAME')"), "Second CPU @ 2.0GHz");
  EXPECT_EQ(evaluate_text("cpuinfo('processor')"), "1");
  EXPECT_EQ(evaluate_text("cpuinfo('flags')"), "");
  EXPECT_EQ(evaluate_text("cpuinfo('nothing')"), "");

  cpuinfo.write("model name : changed\n");
  clock.advance_ms(500);
  EXPECT_EQ(evaluate_text("cpuinfo('model name')"), "Second CPU @ 2.0GHz");
  EXPECT_EQ(cpuinfo.reads(), 1);
  clock.advance_ms(501);
  EXPECT_EQ(evaluate_text("cpuinfo('model name')"), "changed");
}

}  // namespace
