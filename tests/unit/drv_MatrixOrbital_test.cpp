// The MatrixOrbital driver against a simulated module on a pseudo-terminal:
// detection by type, serial number and firmware, outputs, fan inputs, the
// settings functions, and a module that stops reading or goes away under a
// screen that does not change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "core/flags.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "eval/evaluator.h"
#include "eval/result.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_matrixorbital.h"
#include "tests/temp_dir.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/plugin_test_support.h"
#include "tests/unit/serial_display_env.h"

namespace {

using serial_env::bytes;

std::string config(const PtyPair& pty, const std::string& keys) {
  return "Display 'MO'\nLayout 'L'\n"
         "Display MO {\n Driver 'MatrixOrbital'\n Port '" +
         pty.slave_path() + "'\n" + keys +
         "}\n"
         "Widget Hello {\n class 'Text'\n expression 'Hello'\n width 5\n update 100\n}\n"
         "Layout L {\n Row2 {\n Col4 'Hello'\n }\n}\n";
}


class MatrixOrbitalTest : public ::testing::Test {
 protected:
  MatrixOrbitalTest() : log_(1) {}
  ~MatrixOrbitalTest() override {
    driver_run::stop();
    EXPECT_NE(access(serial_lock_name(pty_.slave_path().c_str()).c_str(), F_OK), 0);
  }
  PtyPair pty_;
  LogCapture log_;
};

TEST_F(MatrixOrbitalTest, DetectsAnLK204AndReadsItsIdentity) {
  SimMatrixOrbital module(pty_, 0x09, 4, 20, 2);
  ASSERT_EQ(driver_run::start(config(pty_, "")), 0) << log_.joined();
  driver_run::run_ms(200);
  EXPECT_TRUE(log_.contains("MatrixOrbital: display reports model 'LK204-25' (type 0x09)"));
  EXPECT_TRUE(log_.contains("MatrixOrbital: display reports serial number 0x1234"));
  EXPECT_TRUE(log_.contains("MatrixOrbital: display reports firmware version 0x47"));
  EXPECT_EQ(DROWS, 4);
  EXPECT_EQ(DCOLS, 20);
  EXPECT_EQ(GPIS, 8);
  EXPECT_EQ(GPOS, 8);
  EXPECT_EQ(module.row(1), "   Hello            ");
  EXPECT_EQ(module.received().substr(0, 2),
            "\xFE"
            "7");
  EXPECT_EQ(module.backlight, 0);  // on, and stays on
  for (int letter : {'X', 'K', 'T', 'D', 'R'}) EXPECT_GE(module.count(letter), 1) << letter;
}

TEST_F(MatrixOrbitalTest, ConfiguredModelsAndDetection) {
  struct Case {
    const char* keys;
    int type, rows, cols, protocol;
    bool silent;
    int started;
    const char* message;
  };
  const Case cases[] = {
      {" Model 'LCD2041'\n", 0x05, 4, 20, 1, false, 0, "MatrixOrbital: using model 'LCD2041'"},
      {" Model 'LK204-25'\n", 0x01, 2, 8, 2, false, -1, "MatrixOrbital: Display:MO.Model 'LK204-25' from "},
      {"", 0x09, 4, 20, 2, true, -1, "MatrixOrbital: display detection failed."},
      {"", 0x7E, 4, 20, 2, false, -1, "MatrixOrbital: display reports model 'Unknown' (type 0xff)"},
      {" Model 'GLC24064'\n", 0x13, 4, 20, 1, false, -1, "MatrixOrbital: model 'GLC24064' is a graphic display"},
  };
  for (const Case& c : cases) {
    SimMatrixOrbital module(pty_, c.type, c.rows, c.cols, c.protocol);
    module.silent = c.silent;
    log_.clear();
    EXPECT_EQ(driver_run::start(config(pty_, c.keys)), c.started) << c.keys;
    EXPECT_TRUE(log_.contains(c.message)) << log_.joined();
    EXPECT_EQ(log_.contains("does not match dedected Model 'LCD0821'"), c.type == 0x01);
    if (c.started == 0) {
      driver_run::run_ms(200);
      EXPECT_EQ(module.count('7'), 0);  // a protocol-1 model is not asked
      EXPECT_EQ(module.count('5'), 0);
      EXPECT_EQ(module.row(1), "   Hello            ");
    }
    driver_run::stop();
  }
}

TEST_F(MatrixOrbitalTest, SettingsFunctions) {
  SimMatrixOrbital module(pty_, 0x09, 4, 20, 2);
  ASSERT_EQ(driver_run::start(config(pty_, " Contrast 100\n")), 0) << log_.joined();
  EXPECT_EQ(module.contrast, 100);
  module.clear_received();
  EXPECT_EQ(evaluate_text("LCD::backlight(0)"), "0");
  EXPECT_EQ(evaluate_text("LCD::backlight(300)"), "255");
  EXPECT_EQ(module.received(), bytes({0xFE, 'F', 0xFE, 'B', 255}));
  EXPECT_EQ(evaluate_text("LCD::backlight()"), "255");
  EXPECT_EQ(evaluate_text("LCD::contrast()"), "100");
  log_.clear();
  EXPECT_EQ(evaluate_text("LCD::contrast(1, 2)"), "");
  EXPECT_TRUE(log_.contains("MatrixOrbital::contrast(): wrong number of parameters"));
}

// LCD and VFD models of both protocols clear with 0xFE 'X' (the splash is
// gone); a VFD takes its brightness with 0xFE 'Y' as one of its four levels
// and gets no contrast.
TEST_F(MatrixOrbitalTest, ClearAndBrightnessPerModel) {
  struct Case {
    const char* model;
    int type, protocol;
    bool vfd;
  };
  const Case cases[] = {
      {"LCD2041", 0x05, 1, false}, {"LK204-25", 0x09, 2, false}, {"VK204-25", 0x0F, 1, true}, {"VFD2041", 0x0C, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    SimMatrixOrbital module(pty_, c.type, 4, 20, c.protocol);
    std::string keys = std::string(" Model '") + c.model + "'\n Contrast 100\n Brightness 255\n";
    ASSERT_EQ(driver_run::start(config(pty_, keys), false), 0) << log_.joined();
    driver_run::run_ms(200);
    EXPECT_EQ(module.screen(), std::string(20, ' ') + "\n   Hello            \n" + std::string(20, ' ') + "\n" +
                                   std::string(20, ' '));
    EXPECT_EQ(module.received().find('\x0C'), std::string::npos);
    EXPECT_EQ(module.contrast, c.vfd ? -1 : 100);
    EXPECT_EQ(module.brightness, c.vfd ? 0 : -1);  // the brightest level
    EXPECT_EQ(evaluate_text(c.vfd ? "LCD::brightness(3)" : "LCD::contrast(3)"), "3");
    EXPECT_EQ(c.vfd ? module.brightness : module.contrast, 3);
    if (c.vfd) {
      // Higher settings are brighter: 64 values a level, none beyond the range.
      for (auto [value, level] : {std::pair{300, 0}, {192, 0}, {191, 1}, {128, 1}, {64, 2}, {63, 3}, {-5, 3}}) {
        evaluate_text(("LCD::brightness(" + std::to_string(value) + ")").c_str());
        EXPECT_EQ(module.brightness, level) << value;
      }
      EXPECT_EQ(evaluate_text("LCD::brightness()"), "0");
      EXPECT_EQ(module.brightness_refused, 0);
    }
    driver_run::stop();
  }
}

TEST_F(MatrixOrbitalTest, OutputsPerProtocol) {
  struct Case {
    int protocol, output, value, returned;
    std::string sent;
  };
  const Case cases[] = {
      {2, 2, 100, 100, bytes({0xFE, 0xC0, 3, 100})},
      {2, 2, 255, 255, bytes({0xFE, 'W', 3})},
      {2, 0, -4, 0, bytes({0xFE, 'V', 1})},
      {1, 0, 7, 1, bytes({0xFE, 'W'})},
      {1, 0, 0, 0, bytes({0xFE, 'V'})},
      {1, 3, 7, 0, ""},
  };
  for (const Case& c : cases) {
    SimMatrixOrbital module(pty_, c.protocol == 2 ? 0x09 : 0x05, 4, 20, c.protocol);
    ASSERT_EQ(driver_run::start(config(pty_, "")), 0) << log_.joined();
    module.clear_received();
    EXPECT_EQ(set_gpo(c.output, c.value), c.returned);
    module.service();
    EXPECT_EQ(module.received(), c.sent);
    driver_run::stop();
  }
}

TEST_F(MatrixOrbitalTest, FanInputsAreAskedAtMostOncePerSecond) {
  SimMatrixOrbital module(pty_, 0x09, 4, 20, 2);
  module.fan_count[1] = 1000;
  ASSERT_EQ(driver_run::start(config(pty_, "")), 0) << log_.joined();
  module.clear_received();
  EXPECT_EQ(get_gpi(0), 18750);  // the first reading asks at once
  EXPECT_EQ(get_gpi(0), 18750);
  EXPECT_EQ(module.count(0xC1), 1);
  EXPECT_EQ(module.commands[0], bytes({0xC1, 1}));
  // A strange answer keeps the speed, a silent module too; neither hangs.
  module.fan_count[1] = 500;
  module.strange_fan = true;
  driver_run::run_ms(2100);
  log_.clear();
  EXPECT_EQ(get_gpi(0), 18750);
  EXPECT_TRUE(log_.contains("MatrixOrbital: strange answer 3f 2a 03 52 01 01 f4")) << log_.joined();
  module.strange_fan = false;
  module.silent = true;
  driver_run::run_ms(2100);
  int64_t before = sim_clock::now_ns();
  EXPECT_EQ(get_gpi(0), 18750);
  EXPECT_LE(sim_clock::now_ns() - before, 111000000);  // the 100 ms wait and ten 1 ms tries
  module.silent = false;
  driver_run::run_ms(2100);
  EXPECT_EQ(get_gpi(0), 37500);
}

// Noise on the line before a fan answer costs no reading, and every later
// answer is read in step: the speeds follow the module's counts.
TEST_F(MatrixOrbitalTest, FanAnswersStayInStepAfterNoise) {
  SimMatrixOrbital module(pty_, 0x09, 4, 20, 2);
  module.fan_count[1] = 1000;
  module.fan_count[2] = 750;
  ASSERT_EQ(driver_run::start(config(pty_, "")), 0) << log_.joined();
  const std::string noises[] = {
      bytes({0x00}),                                 // one stray byte
      bytes({'#', '*', 3}),                          // a cut header
      bytes({'#', '*', 3, 'R', 2, 0x02, 0xEE}),      // a late answer for another input
      bytes({0xFE, 0x23, 0x2A, 0x03, 0x52, 0x01}),   // almost an answer
  };
  for (const std::string& noise : noises) {
    SCOPED_TRACE(testing::PrintToString(noise));
    log_.clear();
    module.line_noise = noise;
    for (int i = 0; i < 10; ++i) {
      module.fan_count[1] = 1000 + 250 * (i % 2);
      driver_run::run_ms(2100);
      EXPECT_EQ(get_gpi(0), 18750000 / module.fan_count[1]) << i;
    }
    EXPECT_FALSE(log_.contains("strange answer")) << log_.joined();
  }
}

// A module that stops reading fills the line: it is gone (the program goes
// on) and comes back whole once it reads again.
TEST_F(MatrixOrbitalTest, ModuleThatStopsReadingIsGoneAndFoundAgain) {
  SimMatrixOrbital module(pty_, 0x05, 4, 20, 1);
  ASSERT_EQ(driver_run::start(config(pty_, " Model 'LCD2041'\n")), 0) << log_.joined();
  driver_run::run_ms(200);
  ASSERT_EQ(module.row(1), "   Hello            ");
  module.deaf = true;
  const std::string row(20, 'x');
  for (int i = 0; i < 100000 && !drv_is_gone(); ++i) write_text(0, 0, row.c_str(), 20);
  EXPECT_TRUE(log_.contains("display MatrixOrbital gone: the module stopped reading; looking for it again"))
      << log_.joined();
  EXPECT_FALSE(log_.contains("MatrixOrbital: too much errors, giving up"));
  driver_run::run_ms(4000);  // still deaf: the tries fail without a message
  EXPECT_EQ(log_.count_starting("display "), 1) << log_.joined();
  EXPECT_EQ(stop_request, 0);

  module.deaf = false;
  module.service();
  driver_run::run_ms(4100);
  EXPECT_EQ(log_.count_starting("display MatrixOrbital is back"), 1) << log_.joined();
  EXPECT_EQ(module.row(0), std::string(20, ' '));
  EXPECT_EQ(module.row(1), "   Hello            ");
  EXPECT_EQ(stop_request, 0);
}

// A screen that never changes writes nothing, so no write can fail: the
// line's hang-up tells the main loop's wait that the module went, and the
// return of its node (the adapter's link) brings it back at once, not at
// the next try half a minute later.
TEST(MatrixOrbitalLine, StaticScreenUnpluggedAndPluggedBack) {
  LogCapture log(1);
  TempDir dir;
  const std::string link = dir.path() + "/usb-adapter";
  auto pty = std::make_unique<PtyPair>();
  auto module = std::make_unique<SimMatrixOrbital>(*pty, 0x05, 4, 20, 1);
  ASSERT_EQ(symlink(pty->slave_path().c_str(), link.c_str()), 0);
  std::string conf = "Display 'MO'\nLayout 'L'\nDisplay MO {\n Driver 'MatrixOrbital'\n Port '" + link +
                     "'\n Model 'LCD2041'\n}\n"
                     "Widget Hello {\n class 'Text'\n expression 'Hello'\n width 5\n update 100\n}\n"
                     "Layout L {\n Row2 {\n Col4 'Hello'\n }\n}\n";
  ASSERT_EQ(driver_run::start(conf), 0) << log.joined();
  driver_run::run_ms(300);
  ASSERT_EQ(module->row(1), "   Hello            ");

  module.reset();
  pty->hang_up();
  unlink(link.c_str());
  driver_run::run_ms(100);
  EXPECT_EQ(log.count_starting("display MatrixOrbital gone: "), 1) << log.joined();
  driver_run::run_ms(40000);  // tries after 1, 3, 7, 15 and 31 s; the next waits until 61 s

  pty = std::make_unique<PtyPair>();
  module = std::make_unique<SimMatrixOrbital>(*pty, 0x05, 4, 20, 1);
  ASSERT_EQ(symlink(pty->slave_path().c_str(), link.c_str()), 0);
  driver_run::run_ms(100);
  EXPECT_EQ(log.count_starting("display MatrixOrbital is back"), 1) << log.joined();
  EXPECT_EQ(module->row(1), "   Hello            ");
  EXPECT_EQ(driver_run::stop(), 0);
  EXPECT_EQ(stop_request, 0);
}

}  // namespace
