// LEDMatrix driver against a simulated matrix in a network namespace of its
// own: frames and their pixel bits, acknowledgements, retries and the
// timeout, and replies from anyone but the matrix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/timer.h"
#include "tests/sim/sim_clock.h"
#include "tests/unit/plugin_test_support.h"

#include "log_capture.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_ledmatrix.h"

namespace {

using Reply = SimLedMatrix::Reply;

// A port of its own per test process: the driver binds it here.
int test_port(int offset) { return 20000 + (getpid() % 10000) * 4 + offset; }

std::string config(const SimLedMatrix& matrix, int port, const std::string& extra = "") {
  return "Display 'M'\nLayout 'L'\n"
         "Display M {\n Driver 'LEDMatrix'\n IPAddress '" +
         matrix.peer_address() + "'\n Port " + std::to_string(port) + "\n basecolor '000000'\n" + extra +
         "}\n"
         "Widget Hi {\n class 'Text'\n expression 'Hi'\n width 2\n foreground 'ffff00'\n update 500\n}\n"
         "Widget Red {\n class 'Bar'\n expression 1\n min 0\n max 2\n length 2\n barcolor0 'ff0000'\n"
         " barcolor1 '00ff00'\n update 500\n}\n"
         "Layout L {\n Row1.Col1 'Hi'\n Row2.Col1 'Red'\n}\n";
}

#define START_MATRIX(name, port, reply)  \
  SimLedMatrix name(port, reply);        \
  if (!name.ok()) GTEST_SKIP() << name.why()

TEST(LEDMatrix, FramesCarryTheComposedPixelsAndAreAcknowledged) {
  LogCapture log;
  int port = test_port(0);
  START_MATRIX(matrix, port, Reply::kAck);
  driver_run::Scope scope;
  ASSERT_EQ(driver_run::start(config(matrix, port)), 0) << log.joined();
  driver_run::run_ms(600);
  EXPECT_GE(matrix.frames(), 3);  // the clear at start, the text, the bar: one send each
  EXPECT_EQ(matrix.last_size(), 641);
  EXPECT_EQ(matrix.last_frame()[0], 2);
  std::vector<std::string> shown = matrix.picture();
  // 'H' in yellow on the dark base; the bar of 6 pixels, red above, green below.
  EXPECT_EQ(shown[0].substr(0, 12), ".Y...Y...Y..");
  EXPECT_EQ(shown[3].substr(0, 12), ".YYYYY...Y..");
  EXPECT_EQ(shown[8].substr(0, 14), "RRRRRR........");
  EXPECT_EQ(shown[15].substr(0, 14), "GGGGGG........");
  EXPECT_EQ(matrix.last_frame()[1], 0x30);  // (0, 1) yellow: bits 5 and 4 of byte 1
  EXPECT_TRUE(log.all().empty()) << log.joined();
}

// A frame that no send gets acknowledged makes the display gone.
const char* const kGone = "display LEDMatrix gone: display reply timeout; looking for it again";

TEST(LEDMatrix, SilentMatrixGetsTenSendsAndOneTimeout) {
  LogCapture log;
  int port = test_port(1);
  START_MATRIX(matrix, port, Reply::kSilent);
  driver_run::Scope scope;
  ASSERT_EQ(driver_run::start("Display 'M'\nDisplay M {\n Driver 'LEDMatrix'\n IPAddress '" + matrix.peer_address() +
                              "'\n Port " + std::to_string(port) + "\n}\n"),
            0);
  EXPECT_EQ(matrix.frames(), 10);
  EXPECT_EQ(log.all(), (std::vector<std::string>{kGone}));
}

TEST(LEDMatrix, RepliesOtherThanTheAcknowledgementAreResent) {
  struct Case {
    Reply reply;
    int frames;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {Reply::kFourThenAck, 2, {}},
      {Reply::kOddThenAck, 2, {"LEDMatrix: Unexpected reply message"}},
      // An acknowledgement from another port is not the matrix's.
      {Reply::kImpostorAck, 10, {kGone}},
  };
  int offset = 2;
  for (const Case& c : cases) {
    LogCapture log;
    int port = test_port(offset++);
    START_MATRIX(matrix, port, c.reply);
    driver_run::Scope scope;
    ASSERT_EQ(driver_run::start("Display 'M'\nDisplay M {\n Driver 'LEDMatrix'\n IPAddress '" +
                                matrix.peer_address() + "'\n Port " + std::to_string(port) + "\n}\n"),
              0);
    EXPECT_EQ(matrix.frames(), c.frames);
    EXPECT_EQ(log.all(), c.errors);
  }
}

TEST(LEDMatrix, StartErrors) {
  struct Case {
    std::string keys, message;
  };
  const Case cases[] = {
      {"", "LEDMatrix: no 'Display:M.IPAddress' entry from "},
      {" IPAddress '127.0.0.1'\n font '6x'\n", "LEDMatrix: bad Display:M.Font '6x' from "},
  };
  for (const Case& c : cases) {
    LogCapture log;
    driver_run::Scope scope;
    EXPECT_EQ(driver_run::start("Display 'M'\nDisplay M {\n Driver 'LEDMatrix'\n" + c.keys + "}\n"), -1);
    ASSERT_EQ(log.all().size(), 1u) << log.joined();
    EXPECT_EQ(log.all()[0].rfind(c.message, 0), 0u) << log.all()[0];
  }
}

// Runs the timers until done() holds or ms milliseconds have passed, the
// simulated clock following the real one: the matrix's network waits are
// real, and here they cost the layout its time as in the program.
void run_real_ms(int ms, const std::function<bool()>& done = [] { return false; }) {
  using std::chrono::steady_clock;
  steady_clock::time_point last = steady_clock::now(), end = last + std::chrono::milliseconds(ms);
  while (steady_clock::now() < end && !done()) {
    struct timespec delay{};
    if (timer_process(&delay) < 0) return;
    int64_t sleep_us = std::min<int64_t>(delay.tv_sec * 1000000 + delay.tv_nsec / 1000, 10000);
    std::this_thread::sleep_for(std::chrono::microseconds(sleep_us));
    steady_clock::time_point now = steady_clock::now();
    sim_clock::advance_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count());
    last = now;
  }
}

// A matrix that falls silent, or whose port closes, is gone after one
// frame's tries: the layout's heartbeat keeps its rate meanwhile, one line
// says why, and when the matrix answers again it gets the whole picture.
TEST(LEDMatrix, SilentOrRefusingMatrixIsGoneAndComesBack) {
  struct Case {
    Reply reply;
    const char* reason;
  };
  const Case cases[] = {{Reply::kSilent, "display reply timeout"}, {Reply::kRefused, "Connection refused"}};
  int offset = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    LogCapture log;
    int port = test_port(offset++);
    START_MATRIX(matrix, port, Reply::kAck);
    driver_run::Scope scope;
    std::string beat = "Variables {\n n 0\n}\nWidget Beat {\n class 'Text'\n expression n = n + 1\n width 3\n"
                       " foreground 'ff0000'\n update 100\n}\n";
    std::string conf = config(matrix, port, "") + beat;
    conf.replace(conf.find("Row2.Col1 'Red'"), 15, "Row2.Col1 'Red'\n Row3.Col1 'Beat'");
    ASSERT_EQ(driver_run::start(conf), 0) << log.joined();
    run_real_ms(600);
    std::vector<std::string> before = matrix.picture();
    ASSERT_EQ(before[0].substr(0, 12), ".Y...Y...Y..");

    matrix.set_reply(c.reply);
    double beats = evaluate_number("n");
    // The first frame still gets its ten tries (one second); after that
    // nothing waits but one try per retry.
    run_real_ms(8000);
    // 80 beats at the nominal rate; a loop that waits for the matrix on every
    // frame makes fewer than 10. The rate itself: statorium_bench_frozen.
    EXPECT_GE(evaluate_number("n") - beats, 40) << "the heartbeat waits for the silent matrix";
    EXPECT_EQ(log.all(), (std::vector<std::string>{"display LEDMatrix gone: " + std::string(c.reason) +
                                                   "; looking for it again"}));

    matrix.set_reply(Reply::kAck);
    // Gone for about 9 s: the retry 15 s after the outage began finds it.
    run_real_ms(10000, [&] { return log.contains("display LEDMatrix is back"); });
    run_real_ms(300);
    EXPECT_EQ(log.all().size(), 2u) << log.joined();
    EXPECT_EQ(log.all().back(), "display LEDMatrix is back");
    std::vector<std::string> after = matrix.picture();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[8], before[8]);
  }
}

}  // namespace
