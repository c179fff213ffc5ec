// Log output and the bounded formatter.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/log.h"
#include "log_capture.h"

namespace {

// One row of the formatter table. The arguments of a variadic call cannot be stored as data, so
// each row holds a callable that makes the whole call on the buffer and size it is given.
struct FormatCase {
  const char* name;
  // Size told to the formatter, with room for the closing zero. It must stay below the 80 bytes of
  // the test's buffer, since the byte at this index is checked too.
  std::size_t size;
  std::function<int(char*, std::size_t)> call;
  // The text after any cut; its length is also the expected return value.
  const char* expected;
};

// Formats that the compiler's printf checks would reject on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
int unknown_conversion(char* b, std::size_t n) { return format_bounded(b, n, "a%qb%"); }
// "%%" is no escape here: the first percent sign is copied as text and the second starts "%d",
// which gives "%5" where printf would give "%d".
int percent_then_conversion(char* b, std::size_t n) { return format_bounded(b, n, "%%d", 5); }
#pragma GCC diagnostic pop

TEST(FormatBounded, Conversions) {
  const std::string name30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  // Cuts leave size - 1 characters: at size 32, "Display:" takes 8 of 31 and 23 letters of the
  // name remain, A to W. Numbers are cut like text, so -12345 at size 3 becomes "-1".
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
    // The filler makes a stray write visible; zeros would hide an extra closing zero.
    std::memset(buffer, '#', sizeof buffer);
    int written = c.call(buffer, c.size);
    EXPECT_STREQ(buffer, c.expected);
    // The count is of characters really stored, unlike snprintf, which returns the length the
    // uncut text would have had.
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
    // Verbosity v lets levels 0 to v through, so the first v + 1 lines remain: only the error at
    // 0, all three at 2. The level 3 line is above every verbosity tried.
    expected.resize(static_cast<std::size_t>(verbosity) + 1);
    EXPECT_EQ(log.all(), expected);
  }
}

TEST(LogWrite, LongLinesAreCutNotSplit) {
  LogCapture log;
  log_error("%s", std::string(300, 'x').c_str());
  log_error("%s", std::string(255, 'y').c_str());
  // Two lines for two calls show that the 45 characters beyond 255 are dropped and not logged as a
  // further line. The second call has exactly 255 and stays whole.
  ASSERT_EQ(log.all().size(), 2u);
  EXPECT_EQ(log.all()[0], std::string(255, 'x'));
  EXPECT_EQ(log.all()[1], std::string(255, 'y'));
}

TEST(LogWrite, StreamsByLevel) {
  // Still needed with its hook removed below: it sets the foreground flag and verbosity 2, without
  // which the info and debug lines would be filtered out.
  LogCapture log(2);
  log_set_terminal_hook(nullptr);  // let the lines reach the streams
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  log_error("to stderr");
  log_info("info to stdout");
  log_debug("debug to stdout");
  running_background = 1;  // after the daemon start: no terminal output
  log_error("hidden");
  // LogCapture does not restore this flag, so it is cleared here; otherwise later tests would run
  // as if in the background.
  running_background = 0;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "info to stdout\ndebug to stdout\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
}

}  // namespace
