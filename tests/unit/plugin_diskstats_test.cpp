// The diskstats plugin on fixture texts: sums over the matching devices and
// one read per window.
#include "proc_plugin_env.h"

namespace {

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
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('^sda$', 'read_sectors', 0)"), 1000);
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('sda', 'reads', 1000)"), 0);  // one sample so far

  clock.advance_ms(2000);
  diskstats.write(diskstats_text(3000, 1600, 1400, 150));
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('sda', 'read_sectors', 1000)"), 2000);  // sda, sda1, sda2
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('^sda$', 'READ_SECTORS', 1000)"), 1000);
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('.*', 'read_sectors', 1000)"), 2050);
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('^sdb$', 'minor', 0)"), 16);
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('^sdb$', 'io_ticks', 0)"), 90);
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('^sdb$', 'time_in_queue', 0)"), 120);
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('nvme', 'reads', 1000)"), 0);

  LogCapture log;
  EXPECT_DOUBLE_EQ(evaluate_number("diskstats('sd[', 'reads', 0)"), 0);
  EXPECT_TRUE(log.contains("error in regular expression: "));
}

TEST_F(ProcPluginTest, DiskstatsReadsOncePerWindow) {
  FixtureFile diskstats("/proc/diskstats", diskstats_text(1, 1, 1, 1));
  plugin_init_diskstats();
  for (int i = 0; i < 50; ++i) {
    evaluate("diskstats('sda', 'reads', 500)");
    clock.advance_us(200);
  }
  EXPECT_EQ(diskstats.reads(), 1);
}

}  // namespace
