// The MilfordInstruments driver against a simulated module: an HD44780 that
// takes its instructions after 0xFE. Display addresses per row, the eight
// user-defined characters, and bars with the full block 255.
#include <gtest/gtest.h>

#include "core/flags.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_milford.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/serial_display_env.h"

namespace {

using serial_env::bytes;

// Runs the driver on a simulated serial module and compares the raw bytes it sends with the
// HD44780 state they produce. start() builds a module of the given size, hands its port to the
// driver and names the model; tests then write directly or let placed widgets draw during
// run_ms(). clear_received() is called before a step whose exact bytes matter, since start-up
// output would otherwise come first.
class MilfordTest : public ::testing::Test {
 protected:
  // The old simulator is destroyed before the new one is built, so a test that loops must stop the
  // driver before it calls this again.
  int start(const std::string& model, int rows, int cols, std::vector<serial_env::Placed> widgets = {},
            int quiet = 1) {
    module_.reset();
    module_ = std::make_unique<SimMilford>(rows, cols);
    return driver_run::start(
        serial_env::config("MilfordInstruments", module_->port(), " Model '" + model + "'\n", widgets), quiet);
  }
  // The destructor body runs before the members are destroyed, so the driver stops while its
  // module still exists.
  ~MilfordTest() override {
    driver_run::stop();
    stop_request = 0;
  }

  LogCapture log_{1};
  std::unique_ptr<SimMilford> module_;
};

TEST_F(MilfordTest, ModelsAndStart) {
  struct Case {
    const char* model;
    int rows, cols;
  };
  // The configuration gives no size, so DROWS and DCOLS must come from the model name. "mi220"
  // shows that the case of the letters does not matter.
  for (const Case& c : {Case{"MI216", 2, 16}, Case{"mi220", 2, 20}, Case{"MI240", 2, 40}, Case{"MI420", 4, 20}}) {
    SCOPED_TRACE(c.model);
    ASSERT_EQ(start(c.model, c.rows, c.cols), 0);
    EXPECT_EQ(DROWS, c.rows);
    EXPECT_EQ(DCOLS, c.cols);
    // 0xFE announces an instruction: 0x01 clears the display and 0x0C turns it on with the cursor
    // off.
    EXPECT_EQ(module_->received(), bytes({0xFE, 0x01, 0xFE, 0x0C}));
    EXPECT_TRUE(module_->memory().display_on());
    EXPECT_FALSE(module_->memory().cursor_on());
    driver_run::stop();
  }
}

// The address byte is the contract; the simulated controller then shows the
// text where the glass of a 4x20 module has that address.
TEST_F(MilfordTest, DisplayAddressPerRow) {
  struct Case {
    int row, col, address;
  };
  ASSERT_EQ(start("MI420", 4, 20), 0);
  // The address byte is 0x80 plus the row's start plus the column. Rows start at 0x00, 0x40, 0x14
  // and 0x54, so row 3, column 5 gives 0x80 + 0x54 + 5 = 0xD9.
  for (const Case& c : {Case{0, 0, 0x80}, Case{1, 0, 0xC0}, Case{2, 0, 0x94}, Case{3, 5, 0xD9}, Case{3, 19, 0xE7}}) {
    SCOPED_TRACE(c.address);
    module_->clear_received();
    write_text(c.row, c.col, "#", 1);
    EXPECT_EQ(module_->received(), bytes({0xFE, c.address, '#'}));
    EXPECT_EQ(module_->memory().row(c.row)[static_cast<std::size_t>(c.col)], '#');
  }
}

TEST_F(MilfordTest, LayoutWithTextAndBar) {
  ASSERT_EQ(start("MI420", 4, 20,
                  {serial_env::text("T", "'CPU'", 3, 1, 1), serial_env::text("V", "'42%'", 3, 4, 18),
                   serial_env::bar("B", "52", 10, 3, 1)}),
            0);
  driver_run::run_ms(300);
  EXPECT_EQ(module_->memory().row(0), "CPU                 ");
  EXPECT_EQ(module_->memory().row(3), "                 42%");
  // 52 % of 50 pixel columns: 5 full blocks, then a user character with
  // the leftmost column lit
  const std::string bar_row = module_->memory().row(2);
  EXPECT_EQ(bar_row.substr(0, 5), std::string(5, '\xff'));
  int code = static_cast<unsigned char>(bar_row[5]);
  ASSERT_LT(code, 8);
  // 0x10 is the leftmost of the five pixels, repeated over the eight pixel rows of the cell.
  EXPECT_EQ(module_->memory().glyph(code), std::vector<unsigned char>(8, 0x10));
  EXPECT_EQ(bar_row.substr(6), std::string(14, ' '));
  EXPECT_EQ(module_->memory().unknown(), 0);
}

TEST_F(MilfordTest, UserCharactersAreCodesZeroToSeven) {
  ASSERT_EQ(start("MI216", 2, 16), 0);
  const unsigned char rows[8] = {0xFF, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x1F, 0xE0};
  module_->clear_received();
  // The module has codes 0 to 7, so a definition for 8 must send nothing at all.
  define_char(8, rows);
  EXPECT_EQ(module_->received(), "");
  define_char(3, rows);
  // 0x58 is the character memory instruction 0x40 plus 3 * 8, the start of slot 3. The bitmap rows
  // follow without a prefix, each cut to its low five bits.
  EXPECT_EQ(module_->received(), bytes({0xFE, 0x58, 0x1F, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x1F, 0x00}));
  EXPECT_EQ(module_->memory().glyph(3), (std::vector<unsigned char>{0x1F, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x1F, 0}));
}

}  // namespace
