// LEDMatrix driver against a simulated matrix in a network namespace of its
// own: frames and their pixel bits, acknowledgements, retries and the
// timeout, and replies from anyone but the matrix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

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

}  // namespace
