// The Cwlinux driver against a simulated module on a pseudo-terminal: the
// start frames, text and bars of a layout on the module's screen, both
// character formats, the brightness function and key, and a
// failed start that gives the port back.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/flags.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_cwlinux.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/serial_display_env.h"
#include "tests/unit/plugin_test_support.h"

namespace {

using serial_env::bytes;

// Wraps the inner bytes between 0xFE and 0xFD. The list holds ints so that letters and numbers can
// be mixed, and each is cut to one byte: frame({'A', 255}) gives FE 41 FF FD.
std::string frame(std::initializer_list<int> inner) {
  std::string f = bytes({0xFE});
  for (int b : inner) f += static_cast<char>(b);
  return f + bytes({0xFD});
}

class CwlinuxTest : public ::testing::Test {
 protected:
  // Starts the driver on a fresh module and returns the result of the start: 0 when it worked, -1
  // when it was refused. The keys are pasted in after the Model line, so each of them has to end
  // in a newline.
  int start(const std::string& model, const std::string& keys = "", std::vector<serial_env::Placed> widgets = {},
            int quiet = 1) {
    // Assigning make_unique alone would build the new module while the old one still exists. The
    // reset makes sure there is never more than one.
    module_.reset();
    module_ = std::make_unique<SimCwlinux>(model);
    return driver_run::start(serial_env::config("Cwlinux", module_->port(), " Model '" + model + "'\n" + keys, widgets),
                             quiet);
  }
  ~CwlinuxTest() override {
    // Members are destroyed after this body, so the driver stops while its module is still there.
    // The flag is cleared so that the next test does not begin with a stop pending.
    driver_run::stop();
    stop_request = 0;
  }

  LogCapture log_{1};
  std::unique_ptr<SimCwlinux> module_;
};

TEST_F(CwlinuxTest, StartClearsAndSwitchesWrapScrollCursorOffAndBacklightOn) {
  ASSERT_EQ(start("CW1602"), 0);
  // The whole stream is compared, so an extra, missing or reordered frame fails here.
  EXPECT_EQ(module_->received(), frame({'X'}) + frame({'D'}) + frame({'R'}) + frame({'K'}) + frame({'B'}));
  EXPECT_TRUE(module_->backlight());
  EXPECT_FALSE(module_->wrap());
  EXPECT_TRUE(log_.contains("Cwlinux: using model 'CW1602'"));
  EXPECT_EQ(DROWS, 2);
  EXPECT_EQ(DCOLS, 16);
  EXPECT_EQ(XRES, 5);
  EXPECT_EQ(CHARS, 16);
  EXPECT_EQ(CHAR0, 1);
  EXPECT_EQ(GPOS, 0);
  // Drops the start frames, so that the empty string expected below covers just what set_gpo
  // sends.
  module_->clear_received();
  set_gpo(0, 1);
  EXPECT_TRUE(log_.contains("Cwlinux: GPO's not yet implemented!"));
  EXPECT_EQ(module_->received(), "");
}

TEST_F(CwlinuxTest, LayoutShowsTextAndBarsOnTheModuleScreen) {
  // Rows and columns count from 1 here but from 0 in row(): 'up 3d', 5 wide at row 4, column 16,
  // fills the last 5 of 20 cells of row(3).
  ASSERT_EQ(start("CW12232", "",
                  {serial_env::text("T", "'Load'", 4, 1, 1), serial_env::text("U", "'up 3d'", 5, 4, 16),
                   serial_env::bar("B", "50", 10, 2, 1)}),
            0);
  driver_run::run_ms(300);
  EXPECT_EQ(module_->screen().row(0), "Load                ");
  EXPECT_EQ(module_->screen().row(3), "               up 3d");
  // half of 10 cells: 5 full cells; without a full-block segment each full
  // cell is a user-defined character whose pixels are all on
  const std::string bar_row = module_->screen().row(1);
  // The bounds are the codes from CHAR0 = 1 up to 16, the number of user-defined characters.
  ASSERT_GE(static_cast<unsigned char>(bar_row[0]), 1);
  ASSERT_LE(static_cast<unsigned char>(bar_row[0]), 16);
  EXPECT_EQ(bar_row.substr(0, 5), std::string(5, bar_row[0]));
  EXPECT_EQ(bar_row.substr(5), std::string(15, ' '));
  EXPECT_EQ(module_->glyph(static_cast<unsigned char>(bar_row[0])), std::vector<unsigned char>(8, 0x3F));
  EXPECT_EQ(module_->framing_errors(), 0);
  EXPECT_EQ(module_->unknown(), 0);
}

// The bytes of a user-defined character are the contract: the CW12232 takes
// columns, pixel (5 - i) of row j in bit j of column byte i.
TEST_F(CwlinuxTest, CharacterFormatsByModel) {
  struct Case {
    const char* model;
    std::vector<unsigned char> rows;
    std::string payload;
  };
  // Traced for the CW12232: 0x20 is the leftmost pixel, and set in all 8 rows it fills column byte
  // 0 with 0xFF. 0x01 in rows 0 and 7 gives the last column bits 0 and 7, which is 0x81. The
  // CW1602 takes the rows as they are, cut to 5 bits, so 0xFF becomes 0x1F and 0x20 becomes 0.
  const Case cases[] = {
      {"CW12232", std::vector<unsigned char>(8, 0x20), bytes({0xFF, 0, 0, 0, 0, 0})},
      {"CW12232", {0x01, 0, 0, 0, 0, 0, 0, 0x01}, bytes({0, 0, 0, 0, 0, 0x81})},
      {"CW12232", {0x3F, 0, 0, 0, 0, 0, 0, 0}, bytes({1, 1, 1, 1, 1, 1})},
      {"CW1602", {0xFF, 0x20, 0x1F, 0x11, 0, 0, 0, 0x0A}, bytes({0x1F, 0, 0x1F, 0x11, 0, 0, 0, 0x0A})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    ASSERT_EQ(start(c.model), 0);
    module_->clear_received();
    define_char(5, c.rows.data());
    EXPECT_EQ(module_->received(), bytes({0xFE, 'N', 5}) + c.payload + bytes({0xFD}));
    std::vector<unsigned char> shown = c.rows;
    // glyph() gives back rows for both formats, and just the pixels the cell has: 6 across on the
    // CW12232, 5 on the CW1602.
    for (unsigned char& r : shown) r &= std::string(c.model) == "CW12232" ? 0x3F : 0x1F;
    EXPECT_EQ(module_->glyph(5), shown);
    // The next start() destroys this module, so the driver has to let go of it first.
    driver_run::stop();
  }
}

TEST_F(CwlinuxTest, BrightnessFunction) {
  struct Case {
    const char* call;
    std::string sent;
    const char* value;
  };
  // The cases run in order on one display and build on each other: the empty call answers 255
  // because 300 was cut to 255 just before. Level 8 has its own frame 'B' and level 0 has 'F',
  // while the others go out as 'A' with the level. -1 reads the level like the empty call, but -7
  // is cut to 0.
  const Case cases[] = {
      {"LCD::brightness(8)", frame({'B'}), "8"},
      {"LCD::brightness(3)", frame({'A', 3}), "3"},
      {"LCD::brightness(0)", frame({'F'}), "0"},
      {"LCD::brightness(-7)", frame({'F'}), "0"},
      {"LCD::brightness(300)", frame({'A', 255}), "255"},
      {"LCD::brightness()", "", "255"},  // the level last set, nothing sent
      {"LCD::brightness(-1)", "", "255"},
      {"LCD::brightness(10000000000)", frame({'A', 255}), "255"},  // beyond int: the top, not off
  };
  ASSERT_EQ(start("CW1602"), 0);
  EXPECT_EQ(evaluate_text("LCD::brightness()"), "8");  // on since the start
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    module_->clear_received();
    EXPECT_EQ(evaluate_text(c.call), c.value);
    EXPECT_EQ(module_->received(), c.sent);
  }
  EXPECT_EQ(evaluate_text("LCD::brightness(1, 2)"), "");
  EXPECT_TRUE(log_.contains("Cwlinux.brightness(): wrong number of parameters"));
}

TEST_F(CwlinuxTest, BrightnessKeyIsAppliedAfterTheBacklight) {
  ASSERT_EQ(start("CW1602", " Brightness 3\n"), 0);
  // The last 7 bytes are the 3 of the 'B' frame and the 4 of the 'A' frame. The order matters
  // because 'B' stands for level 8, and the configured 3 has to come after it to stay in force.
  EXPECT_EQ(module_->received().substr(module_->received().size() - 7), frame({'B'}) + frame({'A', 3}));
  EXPECT_EQ(module_->brightness(), 3);
  EXPECT_EQ(evaluate_text("LCD::brightness()"), "3");
}

TEST_F(CwlinuxTest, FailedStartAfterTheOpenGivesThePortBack) {
  // The CW1602 has 16 user-defined characters, so 17 icons cannot fit and the start is refused.
  ASSERT_EQ(start("CW1602", " Icons 17\n"), -1);
  // access() returns 0 for a file that exists, so any other value means the lock file is gone.
  EXPECT_NE(access(serial_lock_name(module_->port().c_str()).c_str(), F_OK), 0);
  driver_run::stop();
  EXPECT_FALSE(log_.contains("write to closed port"));
}

}  // namespace
