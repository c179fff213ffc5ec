// The SimpleLCD driver against a simulated terminal: VT100 positioning
// bytes and the screen they build, the dumb mode's redraws (one line or the
// whole screen) and what a dumb terminal then shows, the extra line flags,
// the text-only class list, and a line that breaks under the driver.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "core/flags.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_simplelcd.h"
#include "tests/unit/log_capture.h"
#include "tests/temp_dir.h"
#include "tests/unit/serial_display_env.h"

namespace {

class SimpleLcdTest : public ::testing::Test {
 protected:
  // link: a link to the module's line for the driver's Port (made here), or
  // empty for the line itself.
  int start(const std::string& model, const std::string& keys = "", std::vector<serial_env::Placed> widgets = {},
            int quiet = 1, const std::string& link = "") {
    module_.reset();
    module_ = std::make_unique<SimTerminal>(4, 20, model == "vt100" || model == "VT100");
    if (!link.empty() && symlink(module_->port().c_str(), link.c_str()) != 0) return -2;
    std::string settings = " Size '20x4'\n" + (model.empty() ? "" : " Model '" + model + "'\n") + keys;
    return driver_run::start(serial_env::config("SimpleLCD", link.empty() ? module_->port() : link, settings, widgets),
                             quiet);
  }
  ~SimpleLcdTest() override {
    driver_run::stop();
    stop_request = 0;
  }

  std::vector<serial_env::Placed> four_rows() {
    return {serial_env::text("A", "'CPU 12%'", 7, 1, 1), serial_env::text("B", "'Mem 1.2G'", 8, 2, 3),
            serial_env::text("C", "'eth0 5k'", 7, 3, 14), serial_env::text("D", "'12:00'", 5, 4, 16)};
  }
  const std::vector<std::string> kFourRows = {"CPU 12%             ", "  Mem 1.2G          ",
                                              "             eth0 5k", "               12:00"};

  LogCapture log_{1};
  std::unique_ptr<SimTerminal> module_;
};

TEST_F(SimpleLcdTest, Vt100PositionsEveryRun) {
  struct Case {
    int row, col;
    const char* sent;
  };
  ASSERT_EQ(start("VT100"), 0);
  EXPECT_EQ(module_->received(), "\x1b[2J");
  for (const Case& c : {Case{1, 9, "\x1b[2;10H"}, Case{0, 0, "\x1b[1;01H"}, Case{3, 19, "\x1b[4;20H"}}) {
    SCOPED_TRACE(c.sent);
    module_->clear_received();
    write_text(c.row, c.col, "z", 1);
    EXPECT_EQ(module_->received(), std::string(c.sent) + "z");
    EXPECT_EQ(module_->screen().row(c.row)[static_cast<std::size_t>(c.col)], 'z');
  }
}

TEST_F(SimpleLcdTest, LayoutOnBothTerminals) {
  for (const char* model : {"vt100", "generic"}) {
    SCOPED_TRACE(model);
    ASSERT_EQ(start(model, "", four_rows()), 0);
    driver_run::run_ms(300);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(module_->screen().row(r), kFourRows[static_cast<std::size_t>(r)]);
    EXPECT_EQ(module_->unknown(), 0);
    driver_run::stop();
  }
}

// A dumb terminal only scrolls: the last row is rewritten in place, any
// other change repeats the whole screen below.
TEST_F(SimpleLcdTest, DumbModeRedraws) {
  ASSERT_EQ(start(""), 0);
  EXPECT_EQ(module_->received(), "\r\n\r\n\r\n\r\n");
  module_->clear_received();
  write_text(3, 5, "last", 4);
  EXPECT_EQ(module_->received(), "\r     last           ");
  module_->clear_received();
  write_text(0, 0, "top", 3);
  const std::string blank(20, ' ');
  EXPECT_EQ(module_->received(), "\r\ntop" + blank.substr(3) + "\r\n" + blank + "\r\n" + blank + "\r\n     last" +
                                     blank.substr(9));
  EXPECT_EQ(module_->screen().text(), "top" + blank.substr(3) + "\n" + blank + "\n" + blank + "\n     last" +
                                          blank.substr(9));
}

TEST_F(SimpleLcdTest, OptionsReachTheLine) {
  ASSERT_EQ(start("vt100", " Options " + std::to_string(CSTOPB) + "\n"), 0);
  EXPECT_EQ(module_->line_cflag() & CSTOPB, static_cast<tcflag_t>(CSTOPB));
}

TEST_F(SimpleLcdTest, TextOnly) {
  ASSERT_EQ(start("vt100", "", {serial_env::text("A", "'x'", 1, 1, 1), serial_env::bar("B", "50", 5, 2, 1)}), 0);
  driver_run::run_ms(300);
  EXPECT_EQ(CHARS, 0);
  EXPECT_EQ(module_->screen().row(0)[0], 'x');
  EXPECT_EQ(module_->screen().row(1), std::string(20, ' '));
}

// The terminal goes away: the failing writes reach the give-up, which asks
// the main loop to stop, and the driver still stops cleanly.
//
// The port is a link of the test's own, gone with the line: the number of
// a pseudo-terminal that closed may go to a test beside this one, which
// the driver looking for its line must not take for it.
TEST_F(SimpleLcdTest, BrokenLineMakesTheDisplayGone) {
  TempDir dir;
  const std::string link = dir.path() + "/by-id-link";
  ASSERT_EQ(start("vt100", "", {serial_env::text("T", "n = n + 1", 4, 1, 1)}, 1, link), 0);
  module_->hang_up();
  unlink(link.c_str());
  driver_run::run_ms(5000);
  EXPECT_EQ(stop_request, 0);
  EXPECT_TRUE(log_.contains("display SimpleLCD gone: device node " + link + " vanished; looking for it again"))
      << log_.joined();
  EXPECT_EQ(driver_run::stop(), 0);
}

}  // namespace
