// The WincorNixdorf driver against a simulated BA63/BA66: the line with odd
// parity, cursor sequences, bars of one character, the self-test handshake
// with a display that answers and one that stays silent.
#include <gtest/gtest.h>
#include <termios.h>

#include "core/flags.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_wincor.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/serial_display_env.h"

namespace {

// Starts the WincorNixdorf driver on the port of a simulated serial display and checks the bytes
// it received, the screen they produce and the simulated time spent. start() builds a new module
// first, since the config needs its port, with two rows for BA63, four for other models and 20
// columns in both cases. The fixture's destructor stops the driver while the module still exists,
// because members are destroyed after the destructor body, and clears stop_request so that it does
// not carry over into the next test.
constexpr int64_t kStartNs = 1000000000;  // the simulated clock at install

class WincorTest : public ::testing::Test {
 protected:
  int start(const std::string& model, const std::string& keys = "", std::vector<serial_env::Placed> widgets = {},
            int quiet = 1, bool silent = false) {
    // Destroys the old module before the new one is built; assigning directly would let both exist
    // for a moment.
    module_.reset();
    module_ = std::make_unique<SimWincor>(model == "BA63" ? 2 : 4, 20);
    // Set before the driver runs, because the self-test handshake takes place during the start.
    module_->set_silent(silent);
    return driver_run::start(
        serial_env::config("WincorNixdorf", module_->port(), " Model '" + model + "'\n" + keys, widgets), quiet);
  }
  ~WincorTest() override {
    driver_run::stop();
    stop_request = 0;
  }

  LogCapture log_{1};
  std::unique_ptr<SimWincor> module_;
};

// Each model's rows reach the glass: text placed on a model's last row is
// shown there (a driver that took a BA66 for two rows would drop it).
TEST_F(WincorTest, OddParityLineClearAndEachModelsLastRow) {
  struct Case {
    const char* model;
    int rows;
  };
  for (const Case& c : {Case{"BA63", 2}, Case{"BA66", 4}}) {
    SCOPED_TRACE(c.model);
    ASSERT_EQ(start(c.model, "", {serial_env::text("L", "'last'", 4, c.rows, 1)}), 0);
    EXPECT_EQ(module_->received(), "\x1b[2J");
    EXPECT_EQ(module_->line_cflag() & (CSIZE | PARENB | PARODD), static_cast<tcflag_t>(CS8 | PARENB | PARODD));
    driver_run::run_ms(300);
    EXPECT_EQ(module_->screen().row(c.rows - 1), "last" + std::string(16, ' '));
    EXPECT_EQ(module_->unknown(), 0);
    driver_run::stop();
  }
}

TEST_F(WincorTest, CursorSequences) {
  struct Case {
    int row, col;
    const char* sent;
  };
  ASSERT_EQ(start("BA66"), 0);
  // Row and column are sent counted from one, the column padded to two digits: row 0, column 0
  // becomes 1;01 and row 3, column 19 becomes 4;20.
  for (const Case& c : {Case{0, 0, "\x1b[1;01H"}, Case{0, 9, "\x1b[1;10H"}, Case{3, 19, "\x1b[4;20H"}}) {
    SCOPED_TRACE(c.sent);
    module_->clear_received();
    write_text(c.row, c.col, "x", 1);
    EXPECT_EQ(module_->received(), std::string(c.sent) + "x");
    EXPECT_EQ(module_->screen().row(c.row)[static_cast<std::size_t>(c.col)], 'x');
  }
}

TEST_F(WincorTest, LayoutWithTextAndBarsOfTheBarChar) {
  struct Case {
    const char* keys;
    char full;
  };
  // BarChar is given as a character code, and 35 is '#'. Without the key the bar is drawn with
  // '*'.
  for (const Case& c : {Case{"", '*'}, Case{" BarChar 35\n", '#'}}) {
    SCOPED_TRACE(c.full);
    ASSERT_EQ(start("BA66", c.keys,
                    {serial_env::text("T", "'Total'", 5, 1, 1), serial_env::text("P", "'12.50'", 5, 1, 16),
                     serial_env::bar("B", "40", 10, 4, 1)}),
              0);
    driver_run::run_ms(300);
    EXPECT_EQ(module_->screen().row(0), "Total          12.50");
    // The bar is 10 columns wide and its value 40 fills 4 of them; the other 6 and the rest of the
    // row stay blank.
    EXPECT_EQ(module_->screen().row(3), std::string(4, c.full) + std::string(16, ' '));
    EXPECT_EQ(module_->unknown(), 0);
    driver_run::stop();
  }
}

// The driver asks, waits 100 ms, sends back what the display answered and
// waits 15 s; a display that does not answer costs the 100 ms and ten
// short read tries, nothing more.
TEST_F(WincorTest, SelfTest) {
  struct Case {
    bool silent;
    const char* message;
    int self_tests;
    int64_t min_ns, max_ns;
  };
  // The answering display costs 100 ms plus 15 s, hence at least 15.1 s; the silent one costs at
  // least the 100 ms. Both limits leave another 100 ms for the short reads. The start succeeds
  // either way.
  const Case cases[] = {
      {false, "WincorNixdorf: selftest finished", 1, 15100000000LL, 15200000000LL},
      {true, "WincorNixdorf: selftest initiation failed", 0, 100000000LL, 200000000LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    log_.clear();
    ASSERT_EQ(start("BA63", " SelfTest 1\n", {}, 1, c.silent), 0);
    // This works for the second row only because each run begins at kStartNs again; otherwise the
    // 15.1 s of the first would be included.
    int64_t spent = sim_clock::now_ns() - kStartNs;
    EXPECT_GE(spent, c.min_ns);
    EXPECT_LT(spent, c.max_ns);
    EXPECT_TRUE(log_.contains("WincorNixdorf: initiating display selftest sequence"));
    EXPECT_TRUE(log_.contains(c.message));
    EXPECT_EQ(module_->self_test_requests(), 1);
    EXPECT_EQ(module_->self_tests(), c.self_tests);
    // Order matters here: the request, then the display's own answer sent back, then the clear. A
    // silent display gets no answer back, only the clear.
    std::string expected = "\x1b[0c" + (c.silent ? std::string() : module_->handshake()) + "\x1b[2J";
    EXPECT_EQ(module_->received(), expected);
    driver_run::stop();
  }
}

}  // namespace
