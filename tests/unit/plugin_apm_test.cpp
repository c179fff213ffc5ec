// The apm plugin on fixture texts and a missing file.
#include "system_facts_env.h"

namespace {

TEST_F(SystemFactsTest, ApmWordsByName) {
  FixtureFile apm("/proc/apm", "1.16 1.2 0x03 0x01 0x00 0x01 87% 120 min\n");
  struct Case {
    const char* field;
    const char* value;
  };
  const Case cases[] = {
      {"driver_version", "1.16"}, {"bios_version", "1.2"},   {"bios_flags", "0x03"},
      {"line_status", "0x01"},    {"battery_status", "0x00"}, {"battery_flag", "0x01"},
      {"battery_percent", "87%"}, {"battery_remaining", "120"}, {"time_units", "min"},
      {"BATTERY_PERCENT", "87%"}, {"nothing", ""},
  };
  for (const Case& c : cases) {
    std::string expression = std::string("apm('") + c.field + "')";
    EXPECT_EQ(evaluate_text(expression.c_str()), c.value) << c.field;
  }
  EXPECT_EQ(apm.reads(), 1);

  apm.write("1.16 1.2 0x03 0x00 0x00 0x01 86% 110 min\n");
  clock.advance_ms(11);
  EXPECT_EQ(evaluate_text("apm('battery_percent')"), "86%");
}

TEST_F(SystemFactsTest, ApmWithoutTheFileReportsOpenOnceThenSeek) {
  LogCapture log;
  kept_file_redirect("/proc/apm", "/nonexistent/apm");
  EXPECT_EQ(evaluate_text("apm('battery_percent')"), "");
  kept_file_redirect("/proc/apm", nullptr);
  clock.advance_ms(20);
  EXPECT_EQ(evaluate_text("apm('battery_percent')"), "");
  clock.advance_ms(20);
  EXPECT_EQ(evaluate_text("apm('battery_percent')"), "");
  ASSERT_EQ(log.all().size(), 3u) << log.joined();
  EXPECT_EQ(log.all()[0], "open(/proc/apm) failed: No such file or directory");
  EXPECT_EQ(log.all()[1], "lseek(/proc/apm) failed: Bad file descriptor");
  EXPECT_EQ(log.all()[2], "lseek(/proc/apm) failed: Bad file descriptor");
}

}  // namespace
