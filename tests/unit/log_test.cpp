// Log output and the bounded formatter.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/format_bounded.h"
#include "core/log.h"
#include "fake_clock.h"
#include "log_capture.h"

namespace {

struct FormatCase {
  const char* name;
  std::size_t size;
  std::function<int(char*, std::size_t)> call;
  const char* expected;
};

// Formats that the compiler's printf checks would reject on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
int unknown_conversion(char* b, std::size_t n) { return format_bounded(b, n, "a%qb%"); }
int percent_then_conversion(char* b, std::size_t n) { return format_bounded(b, n, "%%d", 5); }
#pragma GCC diagnostic pop

TEST(FormatBounded, Conversions) {
  const std::string name30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  const FormatCase cases[] = {
      {"display name cut", 32,
       [&](char* b, std::size_t n) { return format_bounded(b, n, "Display:%s", name30.c_str()); },
       "Display:ABCDEFGHIJKLMNOPQRSTUVW"},
      {"short name", 32, [](char* b, std::size_t n) { return format_bounded(b, n, "Display:%s", "LCD1"); },
       "Display:LCD1"},
      {"negative", 32, [](char* b, std::size_t n) { return format_bounded(b, n, "%d", -42); }, "-42"},
      {"zero", 32, [](char* b, std::size_t n) { return format_bounded(b, n, "<%d>", 0); }, "<0>"},
      {"int min", 32, [](char* b, std::size_t n) { return format_bounded(b, n, "%d", INT_MIN); }, "-2147483648"},
      {"hex", 32, [](char* b, std::size_t n) { return format_bounded(b, n, "%x", 255u); }, "ff"},
      {"hex zero", 32, [](char* b, std::size_t n) { return format_bounded(b, n, "%x", 0u); }, "0"},
      {"unsigned max", 32, [](char* b, std::size_t n) { return format_bounded(b, n, "%u", UINT_MAX); }, "4294967295"},
      {"mixed", 64,
       [](char* b, std::size_t n) { return format_bounded(b, n, "/tmp/%s.%d-%x", "statorium", 1234, 0xbeefu); },
       "/tmp/statorium.1234-beef"},
      {"unknown conversion", 32, unknown_conversion, "a%qb%"},
      {"percent then conversion", 32, percent_then_conversion, "%5"},
      {"text cut", 5, [](char* b, std::size_t n) { return format_bounded(b, n, "abcdefgh"); }, "abcd"},
      {"string cut", 6, [](char* b, std::size_t n) { return format_bounded(b, n, "%s!", "hello world"); }, "hello"},
      {"number cut", 3, [](char* b, std::size_t n) { return format_bounded(b, n, "%d", -12345); }, "-1"},
      {"exact fit", 4, [](char* b, std::size_t n) { return format_bounded(b, n, "%u", 123u); }, "123"},
      {"size 1", 1, [](char* b, std::size_t n) { return format_bounded(b, n, "%s", "x"); }, ""},
      {"empty format", 8, [](char* b, std::size_t n) { return format_bounded(b, n, "%s", ""); }, ""},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[80];
    std::memset(buffer, '#', sizeof buffer);
    int written = c.call(buffer, c.size);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(written, static_cast<int>(std::strlen(c.expected)));
    EXPECT_EQ(buffer[c.size], '#');  // nothing beyond the given size
  }
}

TEST(LogWrite, LevelsAreFilteredByVerbosity) {
  for (int verbosity = 0; verbosity <= 2; ++verbosity) {
    SCOPED_TRACE(verbosity);
    LogCapture log(verbosity);
    log_error("error %d", 0);
    log_info("info %d", 1);
    log_debug("debug %d", 2);
    log_write(3, "deeper %s", "still");
    std::vector<std::string> expected = {"error 0", "info 1", "debug 2"};
    expected.resize(static_cast<std::size_t>(verbosity) + 1);
    EXPECT_EQ(log.all(), expected);
  }
}

TEST(LogWrite, LongLinesAreCutNotSplit) {
  LogCapture log;
  log_error("%s", std::string(300, 'x').c_str());
  log_error("%s", std::string(255, 'y').c_str());
  ASSERT_EQ(log.all().size(), 2u);
  EXPECT_EQ(log.all()[0], std::string(255, 'x'));
  EXPECT_EQ(log.all()[1], std::string(255, 'y'));
}

TEST(LogWrite, StreamsByLevel) {
  LogCapture log(2);
  log_set_terminal_hook(nullptr);  // let the lines reach the streams
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  log_error("to stderr");
  log_info("info to stdout");
  log_debug("debug to stdout");
  running_background = 1;  // after the daemon start: no terminal output
  log_error("hidden");
  running_background = 0;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "info to stdout\ndebug to stdout\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
}

// A flood of one line: the first is written, then one summary a minute.
// Another line in between makes the summary name the line it counts.
TEST(LogFolding, FloodsCostOneLineAMinute) {
  FakeClock clock;
  LogCapture log(0, true);
  auto flood = [&](int count, int64_t step_ms) {
    for (int i = 0; i < count; ++i) {
      log_error("device: read failed");
      clock.advance_ms(step_ms);
    }
  };
  flood(1200, 50);  // one minute at 20 lines a second
  flood(1200, 50);
  log_error("another line");
  flood(1201, 50);
  log_flush_repeats();
  EXPECT_EQ(log.all(), (std::vector<std::string>{
                           "device: read failed",
                           "last message repeated 1199 times",  // at 60 s, before the line of that moment
                           "last message repeated 1200 times",  // before the other line
                           "another line",
                           "last message repeated 1200 times: device: read failed",
                           "last message repeated 1 times",  // the last line, owed at the end
                       }));
}

// Lines that alternate fold each on their own; a line that recurs less
// than once a minute is written each time; what is owed at the end is
// written by the flush.
TEST(LogFolding, AlternatingRareAndOwedLines) {
  FakeClock clock;
  LogCapture log(2, true);
  for (int i = 0; i < 100; ++i) {
    log_error("write failed");
    log_info("read failed %d", 7);
    clock.advance_ms(100);
  }
  log_debug("write failed");  // another level is another line
  for (int i = 0; i < 3; ++i) {
    clock.advance_ms(61000);
    log_info("rare");
  }
  log_flush_repeats();
  log_flush_repeats();  // nothing is owed twice
  EXPECT_EQ(log.all(), (std::vector<std::string>{
                           "write failed",
                           "read failed 7",
                           "write failed",
                           "last message repeated 99 times: write failed",
                           "last message repeated 99 times: read failed 7",
                           "rare",
                           "rare",
                           "rare",
                       }));
}

// More distinct lines than are watched: the one seen longest ago gives way
// after its summary, so no count is lost.
TEST(LogFolding, ForgottenLinesReportTheirCount) {
  FakeClock clock;
  LogCapture log(0, true);
  log_error("first");
  log_error("first");
  for (int i = 0; i < 16; ++i) {
    clock.advance_ms(1);
    log_error("line %d", i);
  }
  std::vector<std::string> expected = {"first"};
  for (int i = 0; i < 16; ++i) {
    expected.push_back("line " + std::to_string(i));
    if (i == 14) expected.push_back("last message repeated 1 times: first");
  }
  EXPECT_EQ(log.all(), expected);
}

}  // namespace
