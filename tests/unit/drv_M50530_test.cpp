// The M50530 driver against a simulated controller on the simulated
// parallel port: the RAM split and function mode for each size, row
// addresses, user-defined characters in the character generator, busy
// flags, outputs and the start-up errors.
#include <gtest/gtest.h>

#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_m50530.h"
#include "tests/sim/sim_parport.h"
#include "tests/unit/log_capture.h"

namespace {

// Every widget is defined whether the layout places it or not, so a test picks what to show
// through the layout text alone. Keys and layout lines need their own newlines.
std::string config(const std::string& keys, const std::string& layout = " Row1 {\n  Col1 'Hi'\n }\n") {
  return "Display 'M'\nLayout 'L'\n"
         "Display M {\n Driver 'M50530'\n Port '/dev/parport0'\n" + keys + "}\n"
         "Widget Hi {\n class 'Text'\n expression 'Hi'\n width 2\n}\n"
         "Widget Dot {\n class 'Icon'\n Bitmap {\n  Row1 '*....'\n  Row2 '.*...'\n }\n}\n"
         "Widget Out {\n class 'GPO'\n expression 1\n}\n"
         "Layout L {\n" + layout + "}\n";
}

class M50530Test : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the controller is attached to a port scope that
  // exists already. The destructor's body likewise stops the driver before the port and the log go
  // away.
  M50530Test() { sim_m50530::attach(sim_m50530::Wiring{}); }
  ~M50530Test() override { driver_run::stop(); }
  LogCapture log_{2};
  sim_parport::Scope port_;
};

TEST_F(M50530Test, RamSplitFunctionModeAndRowAddresses) {
  // Words is the display's share of the 256 words of RAM, and chars is what fits in the rest.
  // 20x10 needs 200 cells but takes 224 words, which leaves 32, or two 5x11 characters of 16
  // words; 32x8 takes all 256 and leaves none.
  struct Case {
    const char* keys;
    int cols, rows, words, duty, chars, mode;
    const char* row_text;  // placed at the last row
  } cases[] = {
      {" Size '40x4'\n", 40, 4, 160, 2, 8, 0xFB, " Row4 {\n  Col1 'Hi'\n }\n"},
      {" Size '24x8'\n", 24, 8, 192, 2, 8, 0xFA, " Row6 {\n  Col1 'Hi'\n }\n"},
      {" Size '20x10'\n Font '5x11'\n", 20, 10, 224, 2, 2, 0xE9, " Row10 {\n  Col1 'Hi'\n }\n"},
      {" Size '32x8'\n", 32, 8, 256, 2, 0, 0xF8, " Row7 {\n  Col1 'Hi'\n }\n"},
      {" Size '20x2'\n DUTY 1\n", 20, 2, 160, 1, 8, 0xF7, " Row2 {\n  Col1 'Hi'\n }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    sim_m50530::attach(sim_m50530::Wiring{});
    ASSERT_EQ(driver_run::start(config(c.keys, c.row_text)), 0) << log_.joined();
    driver_run::run_ms(100);
    EXPECT_EQ(CHARS, c.chars);
    EXPECT_EQ(sim_m50530::controller().function_mode, c.mode);
    std::vector<std::string> picture = sim_m50530::picture(c.cols, c.rows, c.words, c.duty);
    int shown = 0;
    // The text has to show on exactly one row: a wrong address may lose it, and overlapping rows
    // would show it twice. Which row it is follows from the RAM check after the loop.
    for (const std::string& row : picture) shown += row.rfind("Hi", 0) == 0;
    EXPECT_EQ(shown, 1);
    driver_run::stop();
  }
  // 24x8 at duty 2: 48 words a line, row 5 (0-based) in the second half of line 1.
  sim_m50530::attach(sim_m50530::Wiring{});
  ASSERT_EQ(driver_run::start(config(" Size '24x8'\n", " Row6 {\n  Col1 'Hi'\n }\n")), 0);
  driver_run::run_ms(100);
  EXPECT_EQ(sim_m50530::controller().ram[72], 'H');
  EXPECT_EQ(sim_m50530::controller().ram[73], 'i');
}

TEST_F(M50530Test, UserCharactersLiveAfterTheDisplayMemory) {
  // 5x11 with 224 words: two characters of 16 words, at 224 and 240.
  ASSERT_EQ(driver_run::start(config(" Size '20x10'\n Font '5x11'\n Icons 1\n", " Row1 {\n  Col1 'Dot'\n }\n")),
            0)
      << log_.joined();
  driver_run::run_ms(100);
  const sim_m50530::Controller& c = sim_m50530::controller();
  // The screen cell holds only the character's code; the pattern is read from the generator's
  // words at 240, the second of the two characters.
  EXPECT_EQ(c.ram[0], 249) << "the icon takes the top code";
  // The leftmost of the five pixels is bit 4: '*....' gives 0x10 and '.*...' gives 0x08.
  EXPECT_EQ(c.ram[240], 0x10);
  EXPECT_EQ(c.ram[241], 0x08);
}

TEST_F(M50530Test, StuckBusyFlagsTurnPollingOffAfterTwentyTimeouts) {
  sim_m50530::Wiring wiring;
  // The simulated wiring has to agree with Wire.RW in the configuration below, which names the
  // same line.
  wiring.rw = 0x04;  // INIT
  sim_m50530::attach(wiring);
  // Set before the start, so that the driver's first waits already time out.
  sim_m50530::controller().stuck = true;
  ASSERT_EQ(driver_run::start(config(" Size '20x2'\n UseBusy 1\n Wire.RW 'INIT'\n")), 0);
  EXPECT_TRUE(log_.contains("M50530: using busy-flag checking"));
  EXPECT_TRUE(log_.contains("M50530: timeout waiting for busy flag (0x88)"));
  // These twenty characters bring enough further waits to pass the limit. All of them must arrive,
  // including those whose wait timed out.
  write_text(1, 0, "0123456789abcdefghij", 20);
  EXPECT_TRUE(log_.contains("M50530: too many busy flag failures, turning off busy flag checking."));
  EXPECT_EQ(sim_m50530::picture(20, 2, 160, 2)[1], "0123456789abcdefghij") << "fixed waits keep the display going";
}

TEST_F(M50530Test, OutputsAreLatchedFromTheDataLines) {
  sim_m50530::Wiring wiring;
  wiring.gpo = 0x04;
  sim_m50530::attach(wiring);
  ASSERT_EQ(driver_run::start(config(" Size '20x2'\n GPOs 4\n Wire.GPO 'INIT'\n",
                                     " Row1 {\n  Col1 'Hi'\n }\n GPO3 'Out'\n")),
            0);
  driver_run::run_ms(1100);
  // GPO3 is the third output, so its bit is 1 << 2 = 0x04. The equal value in wiring.gpo is the
  // mask of the latch line, not of an output.
  EXPECT_EQ(sim_m50530::controller().outputs, 0x04);
}

TEST_F(M50530Test, StartFailures) {
  // A size of 20x13 fails because its 260 cells exceed the 256 words of RAM. The UseBusy case sets
  // no Wire.RW, so RW stays at GND and the flag cannot be read.
  struct Case {
    const char* keys;
    std::vector<const char*> messages;
  } cases[] = {
      {" Size '20x13'\n", {"M50530: Display:M.Size '20x13' is too big, would require 260 bytes"}},
      {" Size '20x2'\n Font '5x8'\n",
       {"M50530: bad 'Display:M.Font' entry '5x8' from", "M50530: should be '5x7' or '5x11'"}},
      {"", {"M50530: no 'Display:M.Size' entry from"}},
      {" Size '20x2'\n Model 'other'\n", {"M50530: Display:M.Model 'other' is unknown from"}},
      {" Size '20x2'\n Icons 9\n", {"bad 'Display:M.Icons' value '9' in"}},
      {" Size '20x2'\n UseBusy 1\n", {"M50530: busy-flag checking is impossible with RW wired to GND!"}},
  };
  for (const Case& c : cases) {
    // Without this, a message from an earlier case could satisfy the search below.
    log_.clear();
    if (driver_run::start(config(c.keys)) < 0) {
      // A start that fails must have given the port back, or the next case could not claim it.
      EXPECT_FALSE(sim_parport::claimed()) << c.keys;
    }
    // Only part of each message is given, since those ending in "from" or "in" go on with the
    // configuration's source.
    for (const char* message : c.messages) EXPECT_TRUE(log_.contains(message)) << c.keys << log_.joined();
    driver_run::stop();
  }
}

}  // namespace
