// The HD44780 driver on I2C backpacks as they are sold: the expander lines
// reach the simulated controller through the board's own wiring, on both
// kinds of expander (one latches every byte of a transfer, the other only
// the first), with the backlight line where the board has one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval/evaluator.h"
#include "hd44780_rig.h"
#include "log_capture.h"
#include "plugin_test_support.h"

namespace {

using hd44780_rig::Bus;
using hd44780_rig::Rig;

struct Board {
  const char* name;
  std::string keys;  // its "Wire." keys
  sim_hd44780::Wiring wiring;
};

// Both common boards (sim_hd44780.h), and the driver's default: D4..D7 on
// P0..P3, RS P4, RW P5, E P6, no backlight.
std::vector<Board> boards() {
  return {
      {"common", "  Wire.RS 'DB0'\n  Wire.RW 'DB1'\n  Wire.ENABLE 'DB2'\n  Wire.BACKLIGHT 'DB3'\n"
                 "  Wire.DB4 'DB4'\n  Wire.DB5 'DB5'\n  Wire.DB6 'DB6'\n  Wire.DB7 'DB7'\n",
       sim_hd44780::common_backpack()},
      {"mjkdz", "  Wire.DB4 'DB0'\n  Wire.DB5 'DB1'\n  Wire.DB6 'DB2'\n  Wire.DB7 'DB3'\n  Wire.ENABLE 'DB4'\n"
                "  Wire.RW 'DB5'\n  Wire.RS 'DB6'\n  Wire.BACKLIGHT '!DB7'\n",
       sim_hd44780::mjkdz_backpack()},
      {"default", "", hd44780_rig::default_wiring(Bus::kI2c)},
  };
}

const std::string kWidgets =
    hd44780_rig::text_widget("A", "Hello") + hd44780_rig::text_widget("B", "world") + "Widget G {\n class 'Text'\n"
    "  expression 'x'\n  width 1\n  update 100\n}\n";

TEST(Hd44780I2c, BackpacksAsSold) {
  struct Size {
    int cols, rows;
  };
  for (const Board& board : boards()) {
    for (Size size : {Size{16, 2}, Size{20, 4}}) {
      for (bool first_byte_only : {false, true}) {
        for (bool light : {true, false}) {
          SCOPED_TRACE(std::string(board.name) + " " + std::to_string(size.cols) + "x" + std::to_string(size.rows) +
                       (first_byte_only ? " first byte only" : " every byte") + (light ? " light" : " dark"));
          sim_hd44780::Options options;
          options.cols[0] = size.cols;
          options.rows[0] = size.rows;
          sim_i2c::Options expander;
          expander.first_byte_only = first_byte_only;
          Rig rig(Bus::kI2c, options, board.wiring, expander);
          std::string keys = "  Size '" + std::to_string(size.cols) + "x" + std::to_string(size.rows) + "'\n" +
                             board.keys + (light ? "" : "  Backlight 0\n");
          std::string layout = "Row1 {\n Col1 'A'\n }\nRow2 {\n Col" + std::to_string(size.cols - 4) + " 'B'\n }\n";
          LogCapture log;
          ASSERT_EQ(driver_run::start(hd44780_rig::config(Bus::kI2c, keys, kWidgets, layout)), 0) << log.joined();
          driver_run::run_ms(300);
          std::vector<std::string> picture(static_cast<std::size_t>(size.rows), std::string(size.cols, ' '));
          picture[0].replace(0, 5, "Hello");
          picture[1].replace(static_cast<std::size_t>(size.cols - 5), 5, "world");
          EXPECT_EQ(sim_hd44780::picture(), picture);
          EXPECT_EQ(hd44780_rig::violations(), std::vector<std::string>{});
          const bool wired = board.wiring.backlight != 0;
          EXPECT_EQ(sim_hd44780::backlight(), wired && light);
          // Lit from the first byte on, never dark in between.
          EXPECT_EQ(sim_hd44780::backlight_switches(), wired && light ? 1 : 0);
        }
      }
    }
  }
}

TEST(Hd44780I2c, BacklightFunctionSwitchesTheLine) {
  const Board board = boards()[1];  // active low
  Rig rig(Bus::kI2c, sim_hd44780::Options{}, board.wiring);
  LogCapture log;
  ASSERT_EQ(driver_run::start(hd44780_rig::config(Bus::kI2c, "  Size '20x4'\n" + board.keys, kWidgets,
                                                  "Row3 {\n Col1 'A'\n }\n")),
            0)
      << log.joined();
  driver_run::run_ms(200);
  EXPECT_TRUE(sim_hd44780::backlight());
  EXPECT_EQ(evaluate_text("LCD::backlight(0)"), "0");
  EXPECT_FALSE(sim_hd44780::backlight());
  EXPECT_EQ(evaluate_text("LCD::backlight(1)"), "1");
  EXPECT_TRUE(sim_hd44780::backlight());
  EXPECT_EQ(sim_hd44780::picture()[2], "Hello               ");
  EXPECT_EQ(sim_hd44780::backlight_switches(), 3);
  EXPECT_EQ(hd44780_rig::violations(), std::vector<std::string>{});
  driver_run::stop();
  EXPECT_FALSE(sim_hd44780::backlight());  // off when the program ends
}

}  // namespace
