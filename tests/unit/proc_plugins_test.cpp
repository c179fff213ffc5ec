// The /proc plugins (proc_stat, meminfo, loadavg, uptime, cpuinfo, diskstats)
// on fixture texts with a hand-stepped clock: parsing, rates, messages and
// reuse windows.
#include <gtest/gtest.h>

#include <string>

#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "log_capture.h"
#include "plugin_test_support.h"

namespace {

class ProcPluginTest : public ::testing::Test {
 protected:
  // Stops all six plugins although a test starts one, so each exit function has to cope with a
  // plugin that was not started. Fixtures local to a test are already destroyed here, and their
  // redirections with them. Functions and variables are freed so that the next test starts without
  // them.
  void TearDown() override {
    plugin_exit_proc_stat();
    plugin_exit_meminfo();
    plugin_exit_loadavg();
    plugin_exit_uptime();
    plugin_exit_cpuinfo();
    plugin_exit_diskstats();
    eval_free_functions();
    eval_free_variables();
  }

  FakeClock clock;
};

// Only the arguments vary between two samples; the other cpu columns stay fixed and add nothing to
// a difference. The intr line carries 18 numbers after its sum, more than the 16 that get keys.
// Extra lines go to the end.
std::string proc_stat_text(int user, int system, int idle, long intr, const std::string& extra = "") {
  return "cpu  " + std::to_string(user) + " 0 " + std::to_string(system) + " " + std::to_string(idle) +
         " 7 0 3 0 0 0\n"
         "cpu0 1 2 3 4 5 6 7 8 9 10\n"
         "intr " + std::to_string(intr) + " 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27\n"
         "ctxt 123456\nbtime 1700000000\nprocesses 4242\nprocs_running 2\n"
         "page 5 6\nswap 7 8\n" + extra;
}

TEST_F(ProcPluginTest, ProcStatKeysOfEveryLineKind) {
  // The two extra lines are cut short on purpose: cpu9 stops after its second column, and lonely
  // has a name without a value.
  FixtureFile stat("/proc/stat", proc_stat_text(100, 50, 800, 1000, "cpu9 1 2\nlonely\n"));
  plugin_init_proc_stat();
  struct Case {
    const char* key;
    const char* value;
  };
  // The first intr number is the sum, so intr.0 is the second one, 10. Key intr.16 stays empty
  // although the line holds 26 there. PROCESSES shows that case does not matter, and a missing
  // column gives empty text, not 0.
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
  // The first pair of each group names the device as 3:0 or 8:1. In the second group, io is the
  // first number, rio the second, rblk the third and wblk the fifth.
  FixtureFile stat("/proc/stat",
                   proc_stat_text(1, 1, 1, 1, "disk_io: (3,0):(100,60,480,40,320) (8,1):(10,6,48,4,32)\n"));
  plugin_init_proc_stat();
  EXPECT_EQ(evaluate_text("proc_stat('disk_io.3:0.io')"), "100");
  EXPECT_EQ(evaluate_text("proc_stat('disk_io.3:0.rblk')"), "480");
  EXPECT_EQ(evaluate_text("proc_stat('disk_io.8:1.wblk')"), "32");

  clock.advance_ms(1000);
  stat.write(proc_stat_text(1, 1, 1, 1, "disk_io: (3,0):(200,160,1480,40,320) (8,1):(20,16,148,4,32)\n"));
  // Matching devices are added up: (1480 - 480) + (148 - 48) = 1100 blocks in one second. The next
  // line takes one device and a field in capitals, 160 - 60 = 100; wblk did not move and gives 0.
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
  // The columns grew by 50 + 50 + 100 = 200 in total. Busy is the 100 that are not idle, so 50 %,
  // and user alone is 50 of 200, so 25 %.
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::cpu('busy', 500)"), 50);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::cpu('USER', 500)"), 25);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::cpu('user', 500)"), 25);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::cpu('idle', 500)"), 50);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat::cpu('nice', 500)"), 0);
  // Plain keys give a rate per second when the second argument is not zero: (3000 - 1000) / 1 s.
  // With 0 the current counter comes back as it is, here 900.
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat('intr.sum', 1000)"), 2000);
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat('cpu.idle', 0)"), 900);

  LogCapture log;
  // An unknown field is reported and still gives the number 0, so an expression can go on
  // calculating.
  EXPECT_EQ(evaluate_number("proc_stat::cpu('steal', 500)"), 0);
  EXPECT_TRUE(log.contains("proc_stat::cpu(): unknown field 'steal'"));
}

TEST_F(ProcPluginTest, ProcStatCounterGoingBackwardsGivesZero) {
  FixtureFile stat("/proc/stat", proc_stat_text(500, 500, 5000, 9000));
  plugin_init_proc_stat();
  evaluate("proc_stat('cpu.user')");
  clock.advance_ms(1000);
  stat.write(proc_stat_text(10, 10, 10, 10));  // counters reset
  // The counter fell from 9000 to 10, which would be a rate of -8990; a negative difference is
  // expected to come out as 0.
  EXPECT_EQ(evaluate_number("proc_stat('intr.sum', 500)"), 0);
  EXPECT_EQ(evaluate_number("proc_stat::cpu('busy', 500)"), 0);
}

TEST_F(ProcPluginTest, ProcStatReadsOncePerWindow) {
  FixtureFile stat("/proc/stat", proc_stat_text(1, 1, 1, 1));
  plugin_init_proc_stat();
  for (int i = 0; i < 100; ++i) {
    // Both functions share one read. The last of the 100 evaluations happens 9.9 ms after the
    // first, still inside the 10 ms window.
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
  // Reads keep the values of keys nobody has asked for, so intr.sum gets a history of 1000, 3000
  // and 7000 at 0, 1 and 2 seconds although it is first asked at the end.
  evaluate("proc_stat('ctxt')");  // the only key asked so far
  clock.advance_ms(1000);
  stat.write(proc_stat_text(100, 100, 800, 3000));
  evaluate("proc_stat('ctxt')");
  clock.advance_ms(1000);
  // A new line ahead of the others moves every line of the file.
  stat.write("softirq 1 2 3\n" + proc_stat_text(100, 100, 800, 7000));
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat('intr.sum', 1500)"), 3000);  // (7000 - 1000) / 2 s
  // A 500 ms window is already covered by the sample one second back: (7000 - 3000) / 1 s. The
  // 1500 ms window above has to reach back to the first sample.
  EXPECT_DOUBLE_EQ(evaluate_number("proc_stat('intr.sum', 500)"), 4000);
  EXPECT_EQ(evaluate_text("proc_stat('softirq')"), "1");
}

TEST_F(ProcPluginTest, ProcStatLongLineIsNotReadAsMoreLines) {
  std::string intr = "intr 5";
  // The line grows to 6 + 600 * 4 = 2406 characters. If its tail were taken for a new line, that
  // line could start with 123, which is why '123' is looked up as a key below.
  for (int i = 0; i < 600; ++i) intr += " 123";  // far beyond 1023 characters
  FixtureFile stat("/proc/stat", intr + "\nctxt 9\n");
  plugin_init_proc_stat();
  EXPECT_EQ(evaluate_text("proc_stat('intr.sum')"), "5");
  EXPECT_EQ(evaluate_text("proc_stat('ctxt')"), "9");
  EXPECT_EQ(evaluate_text("proc_stat('123')"), "");
}

TEST_F(ProcPluginTest, ProcStatMessages) {
  LogCapture log;
  // Redirecting to a path that does not exist makes the open fail. The fixture further down
  // replaces this redirection and removes it when it is destroyed.
  kept_file_redirect("/proc/stat", "/nonexistent/stat");
  plugin_init_proc_stat();
  // The failure gives a string, unlike the number 0 for an unknown field. evaluate() notes the
  // type before converting, so it can be checked here.
  EXPECT_EQ(evaluate("proc_stat::cpu('busy', 500)").type, R_STRING);
  EXPECT_TRUE(log.contains("fopen(/proc/stat) failed: No such file or directory")) << log.joined();

  // The next call tries to open the file again.
  FixtureFile stat("/proc/stat", proc_stat_text(1, 2, 3, 4));
  EXPECT_EQ(evaluate_text("proc_stat('cpu.idle')"), "3");

  log.clear();
  // No argument and three arguments are both refused, with one message per call, hence exactly two
  // entries.
  EXPECT_EQ(evaluate_text("proc_stat()"), "");
  EXPECT_EQ(evaluate_text("proc_stat('a', 1, 2)"), "");
  EXPECT_EQ(log.all().size(), 2u);
  EXPECT_TRUE(log.contains("proc_stat(): wrong number of parameters"));

  log.clear();
  // An unclosed bracket is no valid regular expression; the call reports it and gives 0.
  EXPECT_EQ(evaluate_number("proc_stat::disk('[', 'rblk', 500)"), 0);
  EXPECT_TRUE(log.contains("error in regular expression: ")) << log.joined();
}

TEST_F(ProcPluginTest, MeminfoKeepsKilobyteValues) {
  // The fixture mixes regular lines with irregular ones: a count without a unit, a line without a
  // colon and one without blanks. HugePages_Total and Odd must come out empty, even though both
  // contain a number.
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
  // A reading exactly 10 ms old is still reused; one more millisecond causes the second read.
  clock.advance_ms(10);
  EXPECT_EQ(evaluate_text("meminfo('MemFree')"), "1");  // still within 10 ms
  clock.advance_ms(1);
  EXPECT_EQ(evaluate_text("meminfo('MemFree')"), "2");
  EXPECT_EQ(meminfo.reads(), 2);

  // Stopping the plugin drops its open file, so the next evaluation opens the path again and meets
  // the new redirection. The function itself stays callable until eval_free_functions runs.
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
  clock.advance_ms(20);
  // MemFree moves from the second line to the third and later to the first, so a remembered line
  // position must be checked against the key. After the last write MemTotal is gone and must not
  // return its old 100.
  meminfo.write("MemTotal: 100 kB\nHugePages_Free: 3\nMemFree: 2 kB\n");
  EXPECT_EQ(evaluate_text("meminfo('MemFree')"), "2");
  clock.advance_ms(20);
  meminfo.write("MemFree: 5 kB\n");
  EXPECT_EQ(evaluate_text("meminfo('MemFree')"), "5");
  EXPECT_EQ(evaluate_text("meminfo('MemTotal')"), "");
}

TEST_F(ProcPluginTest, LoadavgValuesAndIndexes) {
  FixtureFile loadavg("/proc/loadavg", "0.50 1.25 2.75 1/100 12345\n");
  plugin_init_loadavg();
  EXPECT_DOUBLE_EQ(evaluate_number("loadavg(1)"), 0.5);
  // The index is cut to a whole number, so 2.9 selects the second average. Valid indexes are 1 to
  // 3.
  EXPECT_DOUBLE_EQ(evaluate_number("loadavg(2.9)"), 1.25);
  EXPECT_DOUBLE_EQ(evaluate_number("loadavg(3)"), 2.75);
  EXPECT_EQ(loadavg.reads(), 1);

  LogCapture log;
  // Out of range gives an empty string, not the number 0, which could pass for a real load.
  Value low = evaluate("loadavg(0)");
  EXPECT_EQ(low.type, R_STRING);
  EXPECT_EQ(low.text, "");
  EXPECT_EQ(evaluate_text("loadavg(4)"), "");
  EXPECT_TRUE(log.contains("loadavg(0): index out of range!"));
  EXPECT_TRUE(log.contains("loadavg(4): index out of range!"));
}

TEST_F(ProcPluginTest, LoadavgFailures) {
  LogCapture log;
  // The first number is readable but the second is not, and the whole read counts as failed: even
  // loadavg(1) is empty.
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
  // With the redirection gone the real file could be opened, and 100 ms have passed, yet the
  // result stays empty: the failed open is remembered.
  kept_file_redirect("/proc/loadavg", nullptr);
  clock.advance_ms(100);
  EXPECT_EQ(evaluate_text("loadavg(1)"), "");
  EXPECT_EQ(log.all().size(), 2u);
  EXPECT_TRUE(log.contains("getloadavg() failed!"));
}

TEST_F(ProcPluginTest, UptimeSecondsAndFormats) {
  // 93784 seconds are 86400 + 2 * 3600 + 3 * 60 + 4, that is 1 day 02:03:04.
  FixtureFile uptime("/proc/uptime", "93784.25 1000.00\n");
  plugin_init_uptime();
  EXPECT_DOUBLE_EQ(evaluate_number("uptime()"), 93784.25);
  struct Case {
    const char* format;
    const char* text;
  };
  // Capital letters give the part within the next larger unit, small ones the total: %H is 02 but
  // %h is 93784 / 3600 = 26, and %m is 93784 / 60 = 1563. An unknown letter or a single % at the
  // end is copied unchanged.
  const Case cases[] = {
      {"%d days %H:%M:%S", "1 days 02:03:04"},
      {"%h", "26"},
      {"%m", "1563"},
      {"%s", "93784"},
      {"100%% %x %", "100% %x %"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string expression = std::string("uptime('") + c.format + "')";
    EXPECT_EQ(evaluate_text(expression.c_str()), c.text) << c.format;
  }
  // 300 percent signs form 150 pairs, and each pair gives one sign.
  std::string long_format = "uptime('" + std::string(300, '%') + "')";
  EXPECT_EQ(evaluate_text(long_format.c_str()), std::string(150, '%'));
  std::string many = "uptime('" + std::string(100, 'a');
  // Each %s adds the five digits of 93784, so 100 + 40 * 5 = 300 characters are due; the result is
  // cut to 255.
  for (int i = 0; i < 40; ++i) many += "%s";  // 300 characters of output
  many += "')";
  EXPECT_EQ(evaluate_text(many.c_str()).size(), 255u);
  EXPECT_EQ(uptime.reads(), 1);
}

TEST_F(ProcPluginTest, UptimeWindowAndMessages) {
  FixtureFile uptime("/proc/uptime", "10.5 1.0\n");
  plugin_init_uptime();
  EXPECT_DOUBLE_EQ(evaluate_number("uptime()"), 10.5);
  uptime.write("10.6 1.0\n");
  // At exactly 100 ms the old value is still served; at 101 ms the file is read again.
  clock.advance_ms(100);
  EXPECT_DOUBLE_EQ(evaluate_number("uptime()"), 10.5);
  clock.advance_ms(1);
  EXPECT_DOUBLE_EQ(evaluate_number("uptime()"), 10.6);

  LogCapture log;
  EXPECT_EQ(evaluate_text("uptime('x', 'y')"), "");
  EXPECT_TRUE(log.contains("uptime(): wrong number of parameters"));
  uptime.write("\n");
  // The step past the window matters: without it the kept 10.6 would be served and the unreadable
  // text would go unnoticed.
  clock.advance_ms(200);
  EXPECT_EQ(evaluate_text("uptime()"), "");
  EXPECT_TRUE(log.contains("parse(/proc/uptime) failed!"));
}

TEST_F(ProcPluginTest, CpuinfoLastProcessorAndSecondWindow) {
  // Both blocks use the same keys, so the later one wins. The flags line ends right after its
  // colon and gives an empty value.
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
  // Now 1001 ms after the first read, past the window, whereas 500 ms was still inside. The new
  // text has blanks instead of a tab before the colon, and the key is found all the same.
  clock.advance_ms(501);
  EXPECT_EQ(evaluate_text("cpuinfo('model name')"), "changed");
}

// Builds four device lines that differ in minor number, name and sectors read. The other columns
// are constant, so read_sectors is the one counter whose rate can be other than zero.
std::string diskstats_text(int sda, int sda1, int sda2, int sdb) {
  auto line = [](int minor, const char* name, int sectors) {
    return "   8       " + std::to_string(minor) + " " + name + " 100 2 " + std::to_string(sectors) +
           " 40 50 6 700 80 0 90 120 0 0 0 0\n";
  };
  return line(0, "sda", sda) + line(1, "sda1", sda1) + line(2, "sda2", sda2) + line(16, "sdb", sdb);
}

TEST_F(ProcPluginTest, DiskstatsSumsMatchingDevices) {
  FixtureFile diskstats("/proc/diskstats", diskstats_text(1000, 600, 400, 50));
  plugin_init_diskstats();
  // The anchors keep sda1 and sda2 out. Without them 'sda' matches all three names, and their
  // values are added.
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('^sda$', 'read_sectors', 0)"), 1000);
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('sda', 'reads', 1000)"), 0);  // one sample so far

  clock.advance_ms(2000);
  diskstats.write(diskstats_text(3000, 1600, 1400, 150));
  // (2000 + 1000 + 1000) sectors / 2 s = 2000. With '.*' the 100 of sdb join in: 4100 / 2 s =
  // 2050.
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('sda', 'read_sectors', 1000)"), 2000);  // sda, sda1, sda2
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('^sda$', 'READ_SECTORS', 1000)"), 1000);
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('.*', 'read_sectors', 1000)"), 2050);
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('^sdb$', 'minor', 0)"), 16);
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('^sdb$', 'io_ticks', 0)"), 90);
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('^sdb$', 'time_in_queue', 0)"), 120);
  // A pattern that matches no device gives 0, as an empty sum does.
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('nvme', 'reads', 1000)"), 0);

  LogCapture log;
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('sd[', 'reads', 0)"), 0);
  EXPECT_TRUE(log.contains("error in regular expression: "));
}

TEST_F(ProcPluginTest, DiskstatsReadsOncePerWindow) {
  FixtureFile diskstats("/proc/diskstats", diskstats_text(1, 1, 1, 1));
  plugin_init_diskstats();
  for (int i = 0; i < 50; ++i) {
    // The last of the 50 evaluations comes 9.8 ms after the first, so the single read serves them
    // all.
    evaluate("diskstats('sda', 'reads', 500)");
    clock.advance_us(200);
  }
  EXPECT_EQ(diskstats.reads(), 1);
}

}  // namespace
