// The LCDTerm driver against a simulated adapter in front of an HD44780:
// every instruction and data byte behind its prefix, row addresses of 20x4
// and 16x4 displays, and bars with and without character 255.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/flags.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_lcdterm.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/serial_display_env.h"

namespace {

using serial_env::bytes;

class LcdTermTest : public ::testing::Test {
 protected:
  int start(int cols, int rows, const std::string& keys = "", std::vector<serial_env::Placed> widgets = {},
            int quiet = 1) {
    module_.reset();
    module_ = std::make_unique<SimLcdTerm>(rows, cols);
    std::string size = " Size '" + std::to_string(cols) + "x" + std::to_string(rows) + "'\n";
    return driver_run::start(serial_env::config("LCDTerm", module_->port(), size + keys, widgets), quiet);
  }
  ~LcdTermTest() override {
    driver_run::stop();
    stop_request = 0;
  }

  LogCapture log_{1};
  std::unique_ptr<SimLcdTerm> module_;
};

TEST_F(LcdTermTest, StartInstructionsAndTextBytes) {
  ASSERT_EQ(start(20, 4), 0);
  EXPECT_EQ(module_->received(), bytes({0x12, 0x29, 0x12, 0x08, 0x12, 0x0C, 0x12, 0x06, 0x03}));
  EXPECT_TRUE(module_->memory().display_on());
  EXPECT_EQ(module_->memory().entry_mode(), 0x06);
  module_->clear_received();
  write_text(0, 0, "Hi", 2);
  EXPECT_EQ(module_->received(), bytes({0x12, 0x80, 0x14, 'H', 0x14, 'i'}));
  EXPECT_EQ(module_->memory().row(0).substr(0, 2), "Hi");
  EXPECT_EQ(module_->stray_bytes(), 0);
}

// The layout lands on the rows of the glass whichever way the controller's
// lines are folded onto them.
TEST_F(LcdTermTest, LayoutOnFourRowDisplays) {
  for (int cols : {20, 16}) {
    SCOPED_TRACE(cols);
    ASSERT_EQ(start(cols, 4, "",
                    {serial_env::text("A", "'one'", 3, 1, 1), serial_env::text("B", "'two'", 3, 2, 2),
                     serial_env::text("C", "'three'", 5, 3, 3), serial_env::text("D", "'four'", 4, 4, cols - 3)}),
              0);
    driver_run::run_ms(300);
    std::string blank(static_cast<std::size_t>(cols), ' ');
    EXPECT_EQ(module_->memory().row(0), "one" + blank.substr(3));
    EXPECT_EQ(module_->memory().row(1), " two" + blank.substr(4));
    EXPECT_EQ(module_->memory().row(2), "  three" + blank.substr(7));
    EXPECT_EQ(module_->memory().row(3), blank.substr(4) + "four");
    driver_run::stop();
  }
}

// Full bar cells are character 255 unless the display lacks it; then a
// user-defined character with every pixel on takes its place.
TEST_F(LcdTermTest, BarsAndTheAsc255Bug) {
  for (int bug : {0, 1}) {
    SCOPED_TRACE(bug);
    ASSERT_EQ(start(20, 2, " asc255bug " + std::to_string(bug) + "\n", {serial_env::bar("B", "30", 10, 2, 1)}), 0);
    driver_run::run_ms(300);
    std::string row = module_->memory().row(1);
    EXPECT_EQ(row.substr(3), std::string(17, ' '));
    ASSERT_EQ(row.substr(0, 3), std::string(3, row[0]));
    int full = static_cast<unsigned char>(row[0]);
    if (bug == 0) {
      EXPECT_EQ(full, 255);
    } else {
      ASSERT_LT(full, 8);
      EXPECT_EQ(module_->memory().glyph(full), std::vector<unsigned char>(8, 0x1F));
    }
    driver_run::stop();
  }
}

TEST_F(LcdTermTest, MissingSizeFailsAndGivesThePortBack) {
  module_ = std::make_unique<SimLcdTerm>(4, 20);
  ASSERT_EQ(driver_run::start(serial_env::config("LCDTerm", module_->port(), "")), -1);
  EXPECT_TRUE(log_.contains("LCDTerm: no 'Display:D.Size' entry from"));
  EXPECT_NE(access(serial_lock_name(module_->port().c_str()).c_str(), F_OK), 0);
}

}  // namespace
