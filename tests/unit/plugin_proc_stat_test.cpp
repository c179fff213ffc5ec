// The proc_stat plugin on fixture texts: the keys of every line kind, rates
// and CPU shares, counters going backwards, reuse windows and messages.
#include "proc_plugin_env.h"

namespace {

std::string proc_stat_text(int user, int system, int idle, long intr, const std::string& extra = "") {
  return "cpu  " + std::to_string(user) + " 0 " + std::to_string(system) + " " + std::to_string(idle) +
         " 7 0 3 0 0 0\n"
         "cpu0 1 2 3 4 5 6 7 8 9 10\n"
         "intr " + std::to_string(intr) + " 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27\n"
         "ctxt 123456\nbtime 1700000000\nprocesses 4242\nprocs_running 2\n"
         "page 5 6\nswap 7 8\n" + extra;
}

TEST_F(ProcPluginTest, ProcStatKeysOfEveryLineKind) {
  FixtureFile stat("/proc/stat", proc_stat_text(100, 50, 800, 1000, "cpu9 1 2\nlonely\n"));
  plugin_init_proc_stat();
  struct Case {
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"cpu.user", "100"}, {"cpu.nice", "0"},   {"cpu.system", "50"}, {"cpu.idle", "800"},
      {"cpu0.idle", "4"},  {"cpu9.nice", "2"},  {"cpu9.system", ""},  {"intr.sum", "1000"},
      {"intr.0", "10"},    {"intr.15", "25"},   {"intr.16", ""},      {"ctxt", "123456"},
      {"btime", "1700000000"}, {"page.in", "5"}, {"page.out", "6"},  {"swap.out", "8"},
      {"PROCESSES", "4242"},   {"lonely", ""},   {"nonexistent", ""},
  };
  for (const Case& c : cases) {
    std::string expression = std::string("proc_stat('") + c.key + "')";
    EXPECT_EQ(evaluate_text(expression.c_str()), c.value) << c.key;
  }
}

TEST_F(ProcPluginTest, ProcStatOldDiskIoLine) {
  FixtureFile stat("/proc/stat",
                   proc_stat_text(1, 1, 1, 1, "disk_io: (3,0):(100,60,480,40,320) (8,1):(10,6,48,4,32)\n"));
  plugin_init_proc_stat();
  EXPECT_EQ(evaluate_text("proc_stat('disk_io.3:0.io')"), "100");
  EXPECT_EQ(evaluate_text("proc_stat('disk_io.3:0.rblk')"), "480");
  EXPECT_EQ(evaluate_text("proc_stat('disk_io.8:1.wblk')"), "32");

  clock.advance_ms(1000);
  stat.write(proc_stat_text(1, 1, 1, 1, "disk_io: (3,0):(200,160,1480,40,320) (8,1):(20,16,148,4,32)\n"));
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::disk('.*', 'rblk', 500)"), 1100);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::disk('3:0', 'RIO', 500)"), 100);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::disk('8:1', 'wblk', 500)"), 0);
}

TEST_F(ProcPluginTest, ProcStatCpuShareInPercent) {
  FixtureFile stat("/proc/stat", proc_stat_text(100, 100, 800, 1000));
  plugin_init_proc_stat();
  EXPECT_EQ(evaluate_number("proc_stat::cpu('busy', 500)"), 0);  // a single sample has no rate

  clock.advance_ms(1000);
  stat.write(proc_stat_text(150, 150, 900, 3000));  // +50 user, +50 system, +100 idle
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::cpu('busy', 500)"), 50);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::cpu('USER', 500)"), 25);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::cpu('user', 500)"), 25);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::cpu('idle', 500)"), 50);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::cpu('nice', 500)"), 0);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat('intr.sum', 1000)"), 2000);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat('cpu.idle', 0)"), 900);

  LogCapture log;
  EXPECT_EQ(evaluate_number("proc_stat::cpu('steal', 500)"), 0);
  EXPECT_TRUE(log.contains("proc_stat::cpu(): unknown field 'steal'"));
}

TEST_F(ProcPluginTest, ProcStatCounterGoingBackwardsGivesZero) {
  FixtureFile stat("/proc/stat", proc_stat_text(500, 500, 5000, 9000));
  plugin_init_proc_stat();
  evaluate("proc_stat('cpu.user')");
  clock.advance_ms(1000);
  stat.write(proc_stat_text(10, 10, 10, 10));  // counters reset
  EXPECT_EQ(evaluate_number("proc_stat('intr.sum', 500)"), 0);
  EXPECT_EQ(evaluate_number("proc_stat::cpu('busy', 500)"), 0);
}

TEST_F(ProcPluginTest, ProcStatReadsOncePerWindow) {
  FixtureFile stat("/proc/stat", proc_stat_text(1, 1, 1, 1));
  plugin_init_proc_stat();
  for (int i = 0; i < 100; ++i) {
    evaluate("proc_stat::cpu('busy', 500) + proc_stat('ctxt', 0)");
    clock.advance_us(100);  // 100 passes within 10 ms
  }
  EXPECT_EQ(stat.reads(), 1);
  clock.advance_ms(1);  // now 11 ms after the read
  evaluate("proc_stat('ctxt')");
  EXPECT_EQ(stat.reads(), 2);
}

TEST_F(ProcPluginTest, ProcStatKeyAskedLateHasItsRateFromEarlierReads) {
  FixtureFile stat("/proc/stat", proc_stat_text(100, 100, 800, 1000));
  plugin_init_proc_stat();
  evaluate("proc_stat('ctxt')");  // the only key asked so far
  clock.advance_ms(1000);
  stat.write(proc_stat_text(100, 100, 800, 3000));
  evaluate("proc_stat('ctxt')");
  clock.advance_ms(1000);
  // A new line ahead of the others moves every line of the file.
  stat.write("softirq 1 2 3\n" + proc_stat_text(100, 100, 800, 7000));
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat('intr.sum', 1500)"), 3000);  // (7000 - 1000) / 2 s
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat('intr.sum', 500)"), 4000);
  EXPECT_EQ(evaluate_text("proc_stat('softirq')"), "1");
}

TEST_F(ProcPluginTest, ProcStatLongLineIsNotReadAsMoreLines) {
  std::string intr = "intr 5";
  for (int i = 0; i < 600; ++i) intr += " 123";  // far beyond 1023 characters
  FixtureFile stat("/proc/stat", intr + "\nctxt 9\n");
  plugin_init_proc_stat();
  EXPECT_EQ(evaluate_text("proc_stat('intr.sum')"), "5");
  EXPECT_EQ(evaluate_text("proc_stat('ctxt')"), "9");
  EXPECT_EQ(evaluate_text("proc_stat('123')"), "");
}

TEST_F(ProcPluginTest, ProcStatMessages) {
  LogCapture log;
  kept_file_redirect("/proc/stat", "/nonexistent/stat");
  plugin_init_proc_stat();
  EXPECT_EQ(evaluate("proc_stat::cpu('busy', 500)").type, R_STRING);
  EXPECT_TRUE(log.contains("fopen(/proc/stat) failed: No such file or directory")) << log.joined();

  // The next call tries to open the file again.
  FixtureFile stat("/proc/stat", proc_stat_text(1, 2, 3, 4));
  EXPECT_EQ(evaluate_text("proc_stat('cpu.idle')"), "3");

  log.clear();
  EXPECT_EQ(evaluate_text("proc_stat()"), "");
  EXPECT_EQ(evaluate_text("proc_stat('a', 1, 2)"), "");
  EXPECT_EQ(log.all().size(), 2u);
  EXPECT_TRUE(log.contains("proc_stat(): wrong number of parameters"));

  log.clear();
  EXPECT_EQ(evaluate_number("proc_stat::disk('[', 'rblk', 500)"), 0);
  EXPECT_TRUE(log.contains("error in regular expression: ")) << log.joined();
}

}  // namespace
