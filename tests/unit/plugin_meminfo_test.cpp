// The meminfo plugin on fixture texts: kilobyte values, its reuse window,
// failures, and a key found again when its line moves.
#include "proc_plugin_env.h"

namespace {

// Fixture text replaces /proc/meminfo, and the tests change it and move the clock to see when the
// plugin reads again. A value is returned as text and only for a line of the expected form; other
// keys give an empty string.
TEST_F(ProcPluginTest, MeminfoKeepsKilobyteValues) {
  FixtureFile meminfo("/proc/meminfo",
                      "MemTotal:       16318540 kB\n"
                      "MemFree:         1234567 kB\n"
                      "HugePages_Total:       0\n"
                      "Hugepagesize:       2048 kB\n"
                      "no colon here 5 kB\n"
                      "Odd:5kB\n");
  plugin_init_meminfo();
  struct Case {
    const char* key;
    const char* value;
  };
  // Keys match in either case. HugePages_Total has no kB unit and Odd no space before its value,
  // so both come back empty.
  const Case cases[] = {
      {"MemTotal", "16318540"}, {"memfree", "1234567"}, {"MemFree", "1234567"}, {"HugePages_Total", ""},
      {"Hugepagesize", "2048"}, {"Odd", ""},            {"nothing", ""},
  };
  for (const Case& c : cases) {
    std::string expression = std::string("meminfo('") + c.key + "')";
    EXPECT_EQ(evaluate_text(expression.c_str()), c.value) << c.key;
  }
}

TEST_F(ProcPluginTest, MeminfoWindowAndFailure) {
  FixtureFile meminfo("/proc/meminfo", "MemFree: 1 kB\n");
  plugin_init_meminfo();
  EXPECT_EQ(evaluate_text("meminfo('MemFree')"), "1");
  meminfo.write("MemFree: 2 kB\n");
  clock.advance_ms(10);
  EXPECT_EQ(evaluate_text("meminfo('MemFree')"), "1");  // still within 10 ms
  clock.advance_ms(1);
  EXPECT_EQ(evaluate_text("meminfo('MemFree')"), "2");
  // Three evaluations, two reads: the middle one was answered from the first text.
  EXPECT_EQ(meminfo.reads(), 2);

  plugin_exit_meminfo();
  LogCapture log;
  kept_file_redirect("/proc/meminfo", "/nonexistent/meminfo");
  EXPECT_EQ(evaluate_text("meminfo('MemFree')"), "");
  EXPECT_TRUE(log.contains("fopen(/proc/meminfo) failed: No such file or directory"));
}

TEST_F(ProcPluginTest, MeminfoKeyFoundAgainWhenItsLineMoves) {
  FixtureFile meminfo("/proc/meminfo", "MemTotal: 100 kB\nMemFree: 1 kB\n");
  plugin_init_meminfo();
  EXPECT_EQ(evaluate_text("meminfo('memfree')"), "1");
  // 20 ms is past the reuse window, so the changed text is really read.
  clock.advance_ms(20);
  meminfo.write("MemTotal: 100 kB\nHugePages_Free: 3\nMemFree: 2 kB\n");
  EXPECT_EQ(evaluate_text("meminfo('MemFree')"), "2");
  clock.advance_ms(20);
  // MemFree moves from the third line to the first and MemTotal disappears. A position remembered
  // from the earlier text must not bring back the old 100 for it.
  meminfo.write("MemFree: 5 kB\n");
  EXPECT_EQ(evaluate_text("meminfo('MemFree')"), "5");
  EXPECT_EQ(evaluate_text("meminfo('MemTotal')"), "");
}

}  // namespace
