// The Sample driver on both of its cables at once: a pseudo-terminal for the
// serial line and the simulated parallel port, with the imaginary module
// decoding what arrives.
#include <gtest/gtest.h>
#include <unistd.h>

#include "drivers/generic/buses/serial.h"
#include "eval/evaluator.h"
#include "tests/sim/device_redirect.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_parport.h"
#include "tests/sim/sim_sample.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/plugin_test_support.h"

namespace {

// The serial layer opens "Port" as a path and the parallel port layer takes
// it as a raw base address: 0x378 is both, the path played by the pty.
std::string config(const std::string& keys, const std::string& widgets = "", const std::string& layout = "") {
  // The bar starts in column 3 of row 2 and is four cells long. Size is fixed here, so a test that
  // needs a missing or bad Size has to bring its own full text.
  return "Display 'S'\nLayout 'L'\n"
         "Display S {\n Driver 'Sample'\n Port '0x378'\n Size '16x2'\n" + keys + "}\n"
         "Widget Hello {\n class 'Text'\n expression 'Hello'\n width 5\n}\n"
         "Widget Level {\n class 'Bar'\n expression 50\n min 0\n max 100\n length 4\n}\n"
         "Widget Lamp {\n class 'GPO'\n expression 7\n}\n" + widgets +
         "Layout L {\n Row1 {\n Col1 'Hello'\n }\n Row2 {\n Col3 'Level'\n }\n GPO2 'Lamp'\n" + layout + "}\n";
}


class SampleDriverTest : public ::testing::Test {
 protected:
  // The order matters: the redirect scope must be there before a path is added to it, and the pty
  // must exist before its slave path is asked for and before the module is attached to it. The
  // parallel port gets a device path that the configuration does not name, so it is found by its
  // base address 0x378.
  SampleDriverTest() {
    redirect_ = std::make_unique<device_redirect::Scope>();
    pty_ = std::make_unique<PtyPair>();
    device_redirect::add("0x378", pty_->slave_path());
    parport_ = std::make_unique<sim_parport::Scope>("/dev/parport-unused", 0x378);
    sim_sample::attach(*pty_, 16, 2);
  }
  // The driver stops first, while its pty and port still exist. access() returning nonzero means
  // that the lock file is gone. The simulated parts then go in the reverse order of their
  // construction.
  ~SampleDriverTest() override {
    driver_run::stop();
    EXPECT_NE(access(serial_lock_name("0x378").c_str(), F_OK), 0) << "lock file left behind";
    parport_.reset();
    pty_.reset();
    redirect_.reset();
  }
  LogCapture log_{1};
  std::unique_ptr<device_redirect::Scope> redirect_;
  std::unique_ptr<PtyPair> pty_;
  std::unique_ptr<sim_parport::Scope> parport_;
};

TEST_F(SampleDriverTest, LayoutReachesTheModuleOnBothCables) {
  ASSERT_EQ(driver_run::start(config(" Contrast 77\n")), 0) << log_.joined();
  driver_run::run_ms(1200);
  const sim_sample::Module& m = sim_sample::module();
  EXPECT_EQ(m.starts, 1);
  EXPECT_EQ(m.contrast, 77);
  EXPECT_EQ(sim_sample::row(0), "Hello           ");
  // Half of four cells: two full cells of one user-defined character.
  const std::string bar = sim_sample::row(1);
  // Column 3 is index 2. The module's picture shows a user-defined character as its code digit,
  // and the test does not fix which of the eight codes the bar gets: it reads the code from the
  // first cell and expects the same one in the second. 50 of 0 to 100 over four cells gives two
  // full cells and two blanks.
  ASSERT_TRUE(bar[2] >= '0' && bar[2] <= '7') << bar;
  EXPECT_EQ(bar.substr(2, 4), std::string(2, bar[2]) + "  ");
  // The low five bits are the pixel columns of a cell, so 0x1F is a row with every pixel dark.
  for (uint8_t r : m.glyphs[bar[2] - '0']) EXPECT_EQ(r & 0x1F, 0x1F);
  EXPECT_EQ(m.outputs[1], 1) << "a positive value goes out as 1";
  EXPECT_FALSE(m.serial_bytes.empty());
  EXPECT_EQ(m.parallel_bytes, m.serial_bytes);
  EXPECT_TRUE(sim_parport::permitted());
}

// The two paths treat a bad value differently. Contrast 300 in the configuration is logged and
// dropped, the start still succeeds and the module keeps -1, its mark for no contrast received.
// The function limits its argument to 0..255 and sends the result: -5 becomes 0 and 300 becomes
// 255.
TEST_F(SampleDriverTest, ContrastFunctionClampsAndConfigurationOutOfRangeIsNotSent) {
  ASSERT_EQ(driver_run::start(config(" Contrast 300\n")), 0);
  EXPECT_EQ(sim_sample::module().contrast, -1);
  EXPECT_TRUE(log_.contains("Contrast"));
  EXPECT_EQ(evaluate_number("LCD::contrast(-5)"), 0);
  EXPECT_EQ(sim_sample::module().contrast, 0);
  EXPECT_EQ(evaluate_number("LCD::contrast(300)"), 255);
  EXPECT_EQ(sim_sample::module().contrast, 255);
}

TEST_F(SampleDriverTest, SplashWaitsThreeSecondsUnlessQuiet) {
  int64_t before = sim_clock::now_ns();
  ASSERT_EQ(driver_run::start(config(""), 0), 0);
  // The wait is measured on the simulated clock, in nanoseconds. The start that is not quiet
  // clears the display twice, the quiet one below once.
  EXPECT_GE(sim_clock::now_ns() - before, 3000000000LL);
  EXPECT_EQ(sim_sample::module().clears, 2);
  driver_run::stop(0);
  EXPECT_EQ(sim_sample::row(0), "Statorium 0.10.1") << "the farewell screen, after the clear";

  // Attaching again gives a new module, so its clears count from 0 for the quiet start.
  sim_sample::attach(*pty_, 16, 2);
  ASSERT_EQ(driver_run::start(config(""), 1), 0);
  EXPECT_LT(sim_clock::now_ns() - 1000000000, 3000000000LL);
  EXPECT_EQ(sim_sample::module().clears, 1);
}

TEST_F(SampleDriverTest, StartFailuresNameTheReasonAndReleaseTheSerialLine) {
  // text is a whole configuration because the first two cases need a Size that is missing or zero,
  // which config() cannot give.
  struct Case {
    std::string text, message;
  } cases[] = {
      {"Display 'S'\nDisplay S {\n Driver 'Sample'\n Port '0x378'\n}\n", "Sample: no 'Display:S.Size' entry from"},
      {"Display 'S'\nDisplay S {\n Driver 'Sample'\n Port '0x378'\n Size '0x2'\n}\n",
       "Sample: bad Display:S.Size '0x2' from"},
      {config(" Wire.EX 'DB3'\n"), "Sample: unknown signal <DB3> for control line <EX>"},
      {config(" Icons 9\n"), "bad 'Display:S.Icons' value '9' in"},
  };
  for (const Case& c : cases) {
    log_.clear();
    EXPECT_EQ(driver_run::start(c.text), -1) << c.text;
    EXPECT_TRUE(log_.contains(c.message)) << log_.joined();
    // Checked before stop() is called: the failed start itself must have removed the lock file and
    // given back the port permission.
    EXPECT_NE(access(serial_lock_name("0x378").c_str(), F_OK), 0) << c.text;
    EXPECT_FALSE(sim_parport::permitted()) << c.text;
    driver_run::stop();
  }
}

}  // namespace
