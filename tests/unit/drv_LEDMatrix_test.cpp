// LEDMatrix driver against a simulated matrix behind the datagram seam, on
// the simulated clock: frames and their pixel bits, acknowledgements,
// retries and the timeout, replies from anyone but the matrix, and a matrix
// that goes away and comes back; and one run on real sockets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/sim/driver_run.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_ledmatrix_peer.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/plugin_test_support.h"

namespace {

using Reply = SimLedMatrixPeer::Reply;

constexpr int kPort = 4711;

template <typename Matrix>
std::string config(const Matrix& matrix, int port, const std::string& extra = "") {
  return "Display 'M'\nLayout 'L'\n"
         "Display M {\n Driver 'LEDMatrix'\n IPAddress '" +
         matrix.peer_address() + "'\n Port " + std::to_string(port) + "\n basecolor '000000'\n" + extra +
         "}\n"
         "Widget Hi {\n class 'Text'\n expression 'Hi'\n width 2\n foreground 'ffff00'\n update 500\n}\n"
         "Widget Red {\n class 'Bar'\n expression 1\n min 0\n max 2\n length 2\n barcolor0 'ff0000'\n"
         " barcolor1 '00ff00'\n update 500\n}\n"
         "Layout L {\n Row1.Col1 'Hi'\n Row2.Col1 'Red'\n}\n";
}

// Runs the two-widget layout on matrix (either peer) and checks the frames.
template <typename Matrix>
void expect_composed_and_acknowledged(Matrix& matrix, int port) {
  LogCapture log;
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

TEST(LEDMatrix, FramesCarryTheComposedPixelsAndAreAcknowledged) {
  SimLedMatrixPeer matrix(kPort, Reply::kAck);
  expect_composed_and_acknowledged(matrix, kPort);
  EXPECT_EQ(matrix.open_sockets(), 0);  // quit closed the socket
}

// The same on real sockets: the matrix in a network namespace of its own, a
// port of its own per test process, the replies on the network's own time.
TEST(LEDMatrix, OnRealSocketsFramesAreAcknowledged) {
  int port = 20000 + (getpid() % 10000) * 4;
  SimLedMatrix matrix(port, Reply::kAck);
  if (!matrix.ok()) GTEST_SKIP() << matrix.why();
  expect_composed_and_acknowledged(matrix, port);
}

// A frame that no send gets acknowledged makes the display gone.
const char* const kGone = "display LEDMatrix gone: display reply timeout; looking for it again";

TEST(LEDMatrix, SilentMatrixGetsTenSendsAndOneTimeout) {
  LogCapture log;
  int port = kPort;
  SimLedMatrixPeer matrix(port, Reply::kSilent);
  driver_run::Scope scope;
  ASSERT_EQ(driver_run::start("Display 'M'\nDisplay M {\n Driver 'LEDMatrix'\n IPAddress '" + matrix.peer_address() +
                              "'\n Port " + std::to_string(port) + "\n}\n"),
            0);
  EXPECT_EQ(matrix.frames(), 10);
  EXPECT_GE(sim_clock::now_ns() - sim_clock::origin_ns(), 1000000000);  // ten waits of 100 ms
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
  for (const Case& c : cases) {
    LogCapture log;
    int port = kPort;
    SimLedMatrixPeer matrix(port, c.reply);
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

// A failing socket call: a failed start gives the socket back, a failed wait
// or read is logged once and the next send goes on, a network that cannot
// reach the matrix makes the display gone.
TEST(LEDMatrix, FailingSocketCalls) {
  struct Case {
    const char* op;
    int error, started;
    std::string message;
  };
  const Case cases[] = {
      {"datagram.open", EMFILE, -1, "LEDMatrix: could not create socket: Too many open files"},
      {"datagram.bind", EADDRINUSE, -1, "LEDMatrix: can't bind local address: Address already in use"},
      {"datagram.wait", EBADF, 0, "LEDMatrix: Select error: Bad file descriptor"},
      {"datagram.receive", EIO, 0, "LEDMatrix: Receive error: Input/output error"},
      {"datagram.send", ENETUNREACH, 0, "display LEDMatrix gone: Network is unreachable; looking for it again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    LogCapture log;
    fault::Scope faults;
    SimLedMatrixPeer matrix(kPort, Reply::kAck);
    fault::fail_call(c.op, 1, c.error);
    driver_run::Scope scope;
    EXPECT_EQ(driver_run::start(config(matrix, kPort)), c.started);
    if (c.started == 0) driver_run::run_ms(600);
    EXPECT_EQ(log.all(), (std::vector<std::string>{c.message}));
    if (c.started == -1) {
      EXPECT_EQ(matrix.open_sockets(), 0);  // the failed start gave the socket back
    } else if (c.op != std::string("datagram.send")) {
      EXPECT_EQ(matrix.picture()[0].substr(0, 12), ".Y...Y...Y..");  // the next send got through
    }
  }
}

// Runs the timers until done() holds or ms milliseconds of simulated time
// have passed.
void run_until(int ms, const std::function<bool()>& done) {
  for (int step = 0; step < ms / 100 && !done(); ++step) driver_run::run_ms(100);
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    LogCapture log;
    int port = kPort;
    SimLedMatrixPeer matrix(port, Reply::kAck);
    driver_run::Scope scope;
    std::string beat = "Variables {\n n 0\n}\nWidget Beat {\n class 'Text'\n expression n = n + 1\n width 3\n"
                       " foreground 'ff0000'\n update 100\n}\n";
    std::string conf = config(matrix, port, "") + beat;
    conf.replace(conf.find("Row2.Col1 'Red'"), 15, "Row2.Col1 'Red'\n Row3.Col1 'Beat'");
    ASSERT_EQ(driver_run::start(conf), 0) << log.joined();
    driver_run::run_ms(600);
    std::vector<std::string> before = matrix.picture();
    ASSERT_EQ(before[0].substr(0, 12), ".Y...Y...Y..");

    matrix.set_reply(c.reply);
    double beats = evaluate_number("n");
    // The first frame still gets its ten tries (one second); after that
    // nothing waits but one try per retry.
    driver_run::run_ms(8000);
    // 80 beats at the nominal rate; a loop that waits for the matrix on every
    // frame makes fewer than 10. The rate itself: statorium_bench_frozen.
    EXPECT_GE(evaluate_number("n") - beats, 40) << "the heartbeat waits for the silent matrix";
    EXPECT_EQ(log.all(), (std::vector<std::string>{"display LEDMatrix gone: " + std::string(c.reason) +
                                                   "; looking for it again"}));

    matrix.set_reply(Reply::kAck);
    // Gone for about 9 s: the retry 15 s after the outage began finds it.
    run_until(10000, [&] { return log.contains("display LEDMatrix is back"); });
    driver_run::run_ms(300);
    EXPECT_EQ(log.all().size(), 2u) << log.joined();
    EXPECT_EQ(log.all().back(), "display LEDMatrix is back");
    std::vector<std::string> after = matrix.picture();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[8], before[8]);
  }
}

}  // namespace
