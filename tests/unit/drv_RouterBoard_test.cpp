// The RouterBoard driver against a simulated board: the port found in PCI
// configuration space, the display's picture on each addressing scheme, the
// backlight and output bits in the state word, and the start-up errors.
#include <gtest/gtest.h>

#include "drivers/generic/layers/text.h"
#include "eval/evaluator.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_hd44780.h"
#include "tests/sim/sim_routerboard.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/plugin_test_support.h"

namespace {

// Starts the RouterBoard driver from small configuration texts and compares what the simulated
// board then shows or holds in its state word. config() puts the keys into the Display section and
// the layout text into the Layout section; it defines both widgets, but just the ones a layout
// names are placed. A board Scope has to exist before the driver starts, and the driver is stopped
// before that Scope ends.
std::string config(const std::string& keys, const std::string& layout) {
  return "Display 'R'\nLayout 'L'\n"
         "Display R {\n Driver 'RouterBoard'\n" + keys + "}\n"
         "Widget Hi {\n class 'Text'\n expression 'Hi'\n width 2\n}\n"
         "Widget Out {\n class 'GPO'\n expression 1\n}\n"
         "Layout L {\n" + layout + "}\n";
}


TEST(RouterBoard, TextLandsWhereEachAddressingSchemePutsIt) {
  // cols, rows and hd66712 set up the simulated board and must agree with Size and Model in keys.
  // Layout rows and columns count from 1 and row counts from 0, so Row4 is row 3 and Col5 leaves
  // four blanks before the text. On the 16x1 display, Col8 with width 2 covers columns 8 and 9 and
  // so crosses the middle of the line.
  struct Case {
    const char* keys;
    int cols, rows;
    bool hd66712;
    const char* layout;
    int row;
    const char* expected;
  } cases[] = {
      {" Size '20x4'\n", 20, 4, false, " Row4 {\n  Col5 'Hi'\n }\n", 3, "    Hi              "},
      {" Size '16x1'\n", 16, 1, false, " Row1 {\n  Col11 'Hi'\n }\n", 0, "          Hi    "},
      {" Size '16x1'\n", 16, 1, false, " Row1 {\n  Col8 'Hi'\n }\n", 0, "       Hi       "},
      {" Size '16x4'\n", 16, 4, false, " Row3 {\n  Col1 'Hi'\n }\n", 2, "Hi              "},
      {" Size '20x4'\n Model 'hd66712'\n", 20, 4, true, " Row4 {\n  Col1 'Hi'\n }\n", 3, "Hi                  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    LogCapture log;
    sim_routerboard::Scope board(c.cols, c.rows, c.hd66712);
    ASSERT_EQ(driver_run::start(config(c.keys, c.layout)), 0) << log.joined();
    driver_run::run_ms(100);
    EXPECT_EQ(sim_hd44780::picture().at(static_cast<std::size_t>(c.row)), c.expected);
    EXPECT_EQ(sim_routerboard::privilege(), 3);
    // The board's own port cycles stretch the strobe; the power-on wait is the driver's.
    for (const sim_hd44780::Violation& v : sim_hd44780::violations()) EXPECT_NE(v.what, "power-on");
    driver_run::stop();
  }
}

TEST(RouterBoard, BacklightAndOutputsLiveInTheStateWord) {
  LogCapture log;
  sim_routerboard::Scope board(20, 2);
  ASSERT_EQ(driver_run::start(config(" Size '20x2'\n GPOs 4\n", " GPO2 'Out'\n")), 0) << log.joined();
  // Counted after the start, so that the start-up writes do not blur the check on the query.
  int writes = sim_routerboard::writes();
  EXPECT_EQ(evaluate_number("LCD::backlight()"), 0) << "nothing configured: the state word starts at 0";
  EXPECT_EQ(sim_routerboard::writes(), writes) << "a query writes nothing";
  driver_run::run_ms(100);
  EXPECT_EQ(sim_routerboard::state_bits(), 0x2000) << "output 2 is bit 13";
  EXPECT_EQ(evaluate_number("LCD::backlight(5)"), 1);
  // The argument 5 is limited to 1. 0x2800 is 0x2000 plus 0x0800: the backlight is bit 11, and
  // switching it must leave the bit of output 2 set.
  EXPECT_EQ(sim_routerboard::state_bits(), 0x2800);
  driver_run::stop();

  sim_routerboard::Scope lit(20, 2);
  ASSERT_EQ(driver_run::start(config(" Size '20x2'\n Backlight 1\n", " Row1 {\n  Col1 'Hi'\n }\n")), 0);
  EXPECT_EQ(evaluate_number("LCD::backlight()"), 1);
  driver_run::stop();
}

// Each case has one fault in its keys, while the layout and the 20x2 board stay valid, so the
// refusal can come from the keys alone. GPOs 5 is one more than the 4 that the test above starts
// with.
TEST(RouterBoard, StartFailures) {
  struct Case {
    const char* keys;
    const char* message;
  } cases[] = {
      {" Size '20x2'\n GPOs 5\n", "GPOs"},
      {" Size '20x2'\n Model 'KS0066'\n", "RouterBoard: Display:R.Model 'KS0066' is unknown from"},
      {"", "RouterBoard: no 'Display:R.Size' entry from"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    sim_routerboard::Scope board(20, 2);
    EXPECT_EQ(driver_run::start(config(c.keys, " Row1 {\n  Col1 'Hi'\n }\n")), -1);
    EXPECT_TRUE(log.contains(c.message)) << log.joined();
    driver_run::stop();
  }
}

}  // namespace
