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
  constexpr int kWatched = 64;
  for (int i = 0; i < kWatched; ++i) {
    clock.advance_ms(1);
    log_error("s%d: line", i);  // each a source of its own, so none is held back
  }
  std::vector<std::string> expected = {"first"};
  for (int i = 0; i < kWatched; ++i) {
    if (i == kWatched - 1) expected.push_back("last message repeated 1 times: first");
    expected.push_back("s" + std::to_string(i) + ": line");
  }
  EXPECT_EQ(log.all(), expected);
}

// Twenty failing widgets, each with its error and the follow-up line that
// names the setting, every second for three minutes: each line is written
// once, then summed up once a minute.
TEST(LogFolding, TwentyDistinctRepeatingLinesFold) {
  FakeClock clock;
  LogCapture log(0, true);
  for (int second = 0; second < 180; ++second) {
    for (int w = 0; w < 20; ++w) {
      log_error("Evaluator: unknown function 'nope%d'", w);
      log_error("cfg: in section 'Widget:W%d', key 'expression', x.conf line %d", w, w + 1);
    }
    clock.advance_ms(1000);
  }
  EXPECT_EQ(log.count_starting("Evaluator: "), 20);
  EXPECT_EQ(log.count_starting("cfg: "), 20);
  // At 60 s and 120 s each line's count; at 180 s the lines of that moment
  // are still being counted.
  EXPECT_EQ(log.count_starting("last message repeated 59 times: "), 40);
  EXPECT_EQ(log.count_starting("last message repeated 60 times: "), 40);
  EXPECT_EQ(log.all().size(), 120u) << log.joined();
}

// Lines that differ each time cannot fold: each source writes 60 a minute,
// then says how many it left out; another source is not held back by it.
TEST(LogFolding, ASourceWritesAtMostSixtyLinesAMinute) {
  FakeClock clock;
  LogCapture log(0, true);
  for (int i = 0; i < 1000; ++i) {  // 50 s
    log_error("plugin_file: cannot read /x/%d", i);
    if (i % 100 == 0) log_error("no source %d", i);
    clock.advance_ms(50);
  }
  EXPECT_EQ(log.count_starting("plugin_file: cannot read "), 60);
  EXPECT_EQ(log.count_starting("no source "), 10);
  EXPECT_EQ(log.count_starting("log: "), 0);
  clock.advance_ms(10000);
  log_error("plugin_file: cannot read /y");  // a new minute
  log_flush_repeats();
  ASSERT_GE(log.all().size(), 2u);
  EXPECT_EQ(log.all()[log.all().size() - 2],
            "log: 940 more lines of 'plugin_file' in a minute were left out (at most 60 a minute)");
  EXPECT_EQ(log.all().back(), "plugin_file: cannot read /y");
}

TEST(LogWrite, ControlCharactersAndInvalidBytesAreShownAsMarks) {
  struct Case {
    const char* name;
    std::string text, shown;
  } cases[] = {
      {"title and clear", "file \x1b]0;owned\x07\x1b[2J", "file ?]0;owned??[2J"},
      {"line breaks and tab", "a\nb\rc\td\x7f", "a_b_c?d?"},
      {"UTF-8 stays", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"C1 control in UTF-8", "x\xc2\x9b" "2Jy", "x?2Jy"},
      {"invalid bytes", "\xff\xfe\x80", "???"},
      {"overlong", "\xc0\xaf", "??"},
      {"cut sequence", "end\xe2\x82", "end??"},
      {"surrogate", "\xed\xa0\x80", "???"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    log_error("%s", c.text.c_str());
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_EQ(log.all()[0], c.shown);
    std::string copy = c.text;
    log_make_printable(copy);
    EXPECT_EQ(copy, c.shown);
  }
}

}  // namespace
