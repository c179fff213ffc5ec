// The uptime plugin on fixture texts: seconds, formats, its reuse window and
// messages.
#include "proc_plugin_env.h"

namespace {

TEST_F(ProcPluginTest, UptimeSecondsAndFormats) {
  FixtureFile uptime("/proc/uptime", "93784.25 1000.00\n");
  plugin_init_uptime();
  EXPECT_DOUBLE_EQ(evaluate_number("uptime()"), 93784.25);
  struct Case {
    const char* format;
    const char* text;
  };
  // 93784 s is 86400 + 2 * 3600 + 3 * 60 + 4, hence 1 day and 02:03:04. The capital letters give
  // the remainder within the next larger unit, while %h, %m and %s give whole totals: 93784 / 3600
  // is 26 and 93784 / 60 is 1563. An unknown %x and a lone % at the end stay as written.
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
  std::string long_format = "uptime('" + std::string(300, '%') + "')";
  EXPECT_EQ(evaluate_text(long_format.c_str()), std::string(150, '%'));
  std::string many = "uptime('" + std::string(100, 'a');
  for (int i = 0; i < 40; ++i) many += "%s";  // 300 characters of output
  many += "')";
  // The output would be 100 + 40 * 5 = 300 characters; it is cut to 255.
  EXPECT_EQ(evaluate_text(many.c_str()).size(), 255u);
  // The clock never moved, so one read served every call above.
  EXPECT_EQ(uptime.reads(), 1);
}

TEST_F(ProcPluginTest, UptimeWindowAndMessages) {
  FixtureFile uptime("/proc/uptime", "10.5 1.0\n");
  plugin_init_uptime();
  EXPECT_DOUBLE_EQ(evaluate_number("uptime()"), 10.5);
  uptime.write("10.6 1.0\n");
  clock.advance_ms(100);
  EXPECT_DOUBLE_EQ(evaluate_number("uptime()"), 10.5);
  // The kept value still holds at exactly 100 ms; at 101 ms the file is read again.
  clock.advance_ms(1);
  EXPECT_DOUBLE_EQ(evaluate_number("uptime()"), 10.6);

  LogCapture log;
  EXPECT_EQ(evaluate_text("uptime('x', 'y')"), "");
  EXPECT_TRUE(log.contains("uptime(): wrong number of parameters"));
  uptime.write("\n");
  // This passes the reuse window, so the empty line is really read and fails to parse.
  clock.advance_ms(200);
  EXPECT_EQ(evaluate_text("uptime()"), "");
  EXPECT_TRUE(log.contains("parse(/proc/uptime) failed!"));
}

}  // namespace
