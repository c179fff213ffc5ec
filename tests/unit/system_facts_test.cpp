// The system facts plugins: statfs and uname against the running system,
// apm on fixture texts and a missing file, and the sample functions.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <sys/vfs.h>

#include <string>

#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "log_capture.h"
#include "plugin_test_support.h"

namespace {

// Evaluates plugin expressions as text and checks the results against direct system calls, a
// fixture file or fixed values. The set-up registers the four plugins for each test, and the
// tear-down drops them again with the functions and variables. A test that expects an error
// creates its own LogCapture just before the failing expressions, so the messages it finds come
// from those. Fake time decides when apm reads its file again.
class SystemFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_init_statfs();
    plugin_init_uname();
    plugin_init_apm();
    plugin_init_sample();
  }
  void TearDown() override {
    // The last apm test shows that a failed open is remembered between evaluations. This exit
    // keeps such state from reaching the next test.
    plugin_exit_apm();
    eval_free_functions();
    eval_free_variables();
  }

  FakeClock clock;
};

TEST_F(SystemFactsTest, StatfsFieldsOfTheRootFileSystem) {
  struct statfs fs {};
  ASSERT_EQ(statfs("/", &fs), 0);
  EXPECT_EQ(evaluate_number("statfs('/', 'bsize')"), static_cast<double>(fs.f_bsize));
  EXPECT_EQ(evaluate_number("statfs('/', 'blocks')"), static_cast<double>(fs.f_blocks));
  EXPECT_EQ(evaluate_number("statfs('/', 'BLOCKS')"), static_cast<double>(fs.f_blocks));
  EXPECT_EQ(evaluate_number("statfs('/', 'files')"), static_cast<double>(fs.f_files));
  EXPECT_EQ(evaluate_number("statfs('/', 'namelen')"), static_cast<double>(fs.f_namelen));
  EXPECT_EQ(evaluate_number("statfs('/', 'type')"), static_cast<double>(fs.f_type));
  // Free space can change between the direct call above and this one, so just the type is
  // compared.
  EXPECT_EQ(evaluate("statfs('/', 'bavail')").type, R_NUMBER);

  LogCapture log;
  EXPECT_EQ(evaluate_number("statfs('/', 'size')"), -1);
  EXPECT_TRUE(log.contains("statfs: unknown field 'size'"));
  // The two errors differ in type: an unknown field gives the number -1, a failed system call an
  // empty string.
  Value missing = evaluate("statfs('/nonexistent', 'blocks')");
  EXPECT_EQ(missing.type, R_STRING);
  EXPECT_EQ(missing.text, "");
  EXPECT_TRUE(log.contains("statfs(/nonexistent) failed: No such file or directory")) << log.joined();
}

TEST_F(SystemFactsTest, UnameFieldsOfTheRunningKernel) {
  struct utsname u {};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(evaluate_text("uname('release')"), u.release);
  EXPECT_EQ(evaluate_text("uname('RELEASE')"), u.release);
  EXPECT_EQ(evaluate_text("uname('sysname')"), u.sysname);
  EXPECT_EQ(evaluate_text("uname('nodename')"), u.nodename);
  EXPECT_EQ(evaluate_text("uname('version')"), u.version);
  EXPECT_EQ(evaluate_text("uname('machine')"), u.machine);
  EXPECT_EQ(evaluate_text("uname('domainname')"), u.domainname);

  LogCapture log;
  EXPECT_EQ(evaluate_text("uname('cpu')"), "");
  EXPECT_TRUE(log.contains("uname: unknown field 'cpu'"));
}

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
  // All eleven evaluations ran at the same fake time, so they share one read of the file.
  EXPECT_EQ(apm.reads(), 1);

  apm.write("1.16 1.2 0x03 0x00 0x00 0x01 86% 110 min\n");
  // Without this step the text read before would still be used and the result would stay at 87%.
  clock.advance_ms(11);
  EXPECT_EQ(evaluate_text("apm('battery_percent')"), "86%");
}

TEST_F(SystemFactsTest, ApmWithoutTheFileReportsOpenOnceThenSeek) {
  LogCapture log;
  kept_file_redirect("/proc/apm", "/nonexistent/apm");
  EXPECT_EQ(evaluate_text("apm('battery_percent')"), "");
  // Even with the redirect gone the file is not opened again: the later evaluations seek on the
  // descriptor of the failed open. The 20 ms steps make each of them try a fresh read, hence one
  // message per evaluation.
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

TEST_F(SystemFactsTest, SampleFunctions) {
  struct Case {
    const char* expression;
    int type;
    const char* text;
  };
  // Arguments convert as needed: mul3 takes '1.5' as a number and concat takes 1 as text. diff
  // gives the distance, so both orders of 3 and 5 yield 2.
  const Case cases[] = {
      {"sample::mul2(21)", R_NUMBER, "42"},        {"sample::mul3('1.5')", R_NUMBER, "4.5"},
      {"sample::answer()", R_NUMBER, "42"},        {"sample::diff(3, 5)", R_NUMBER, "2"},
      {"sample::diff(5, 3)", R_NUMBER, "2"},       {"sample::length('hello')", R_NUMBER, "5"},
      {"sample::upcase('MixEd 1')", R_STRING, "MIXED 1"}, {"sample::concat('a', 1, 'b')", R_STRING, "a1b"},
      {"sample::concat()", R_STRING, ""},
  };
  for (const Case& c : cases) {
    Value v = evaluate(c.expression);
    EXPECT_EQ(v.type, c.type) << c.expression;
    // Number results are compared as text too, which also fixes their format: 42 has no decimals.
    EXPECT_EQ(v.text, c.text) << c.expression;
  }
}

}  // namespace
