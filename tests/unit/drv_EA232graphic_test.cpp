// EA232graphic driver against a simulated module on a pseudo-terminal: the
// three protocols' commands and bitmap layouts, contrast, outputs and the
// start-up errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/flags.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/graphic.h"
#include "eval/evaluator.h"
#include "log_capture.h"
#include "plugin_test_support.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_ea232.h"

namespace {

using Bitmap = SimEa232::Bitmap;

// The value 1 of a range from 0 to 2 fills half of a bar two cells long, which is one full cell.
// The bar starts at row 2, column 2.
const char* const kLayout =
    "Layout 'L'\n"
    "Widget T {\n class 'Text'\n expression 'Hi'\n width 2\n update 100\n}\n"
    "Widget B {\n class 'Bar'\n expression 1\n min 0\n max 2\n length 2\n update 100\n}\n"
    "Layout L {\n Row1.Col1 'T'\n Row2.Col2 'B'\n}\n";

class Ea232Test : public ::testing::Test {
 protected:
  Ea232Test() { stop_request = 0; }
  // Stops the driver before the members go, since it talks to the module through the pty.
  ~Ea232Test() override {
    driver_run::stop();
    stop_request = 0;
  }
  // Starts the driver on the pty with a module of the protocol listening.
  int start(int protocol, int width, int height, const std::string& keys, const std::string& rest = "") {
    module_ = std::make_unique<SimEa232>(protocol, width, height);
    // The callback looks module_ up on each call, so after another start() the same pty feeds the
    // new module.
    pty_.serve([this] { module_->feed(pty_.read_available()); });
    return driver_run::start("Display 'E'\nDisplay E {\n Driver 'EA232graphic'\n Port '" + pty_.slave_path() +
                             "'\n" + keys + "}\n" + rest);
  }
  PtyPair pty_;
  std::unique_ptr<SimEa232> module_;
  LogCapture log_;
};

// Cells are 6 pixels wide and 8 high. 'H' takes columns 0 to 5 and 'i' columns 6 to 11 of the
// first text row; the bar's full cell covers columns 6 to 11 of pixel rows 8 to 15. The two
// columns at the right stay blank and show that nothing spills over.
const std::vector<std::string> kHiAndBar = {
    ".#...#...#....", ".#...#........", ".#...#..##....", ".#####...#....", ".#...#...#....", ".#...#...#....",
    ".#...#..###...", "..............", "......######..", "......######..", "......######..", "......######..",
    "......######..", "......######..", "......######..", "......######..",
};

// Cuts the top left 14 by 16 pixels out of the picture, so that one expectation serves panels of
// different sizes. The picture must have at least 16 rows.
std::vector<std::string> corner(const std::vector<std::string>& picture) {
  std::vector<std::string> rows;
  for (int r = 0; r < 16; ++r) rows.push_back(picture[r].substr(0, 14));
  return rows;
}

TEST_F(Ea232Test, EachProtocolDrawsTheLayout) {
  struct Case {
    const char* model;
    int protocol, width, height;
  };
  // The driver picks its protocol from the model name and the simulated module from the number, so
  // the two have to agree in each case.
  for (const Case& c : {Case{"GE120-5NV24", 1, 120, 32}, Case{"GE128-6N9V24", 2, 128, 64}, Case{"GE128-7KV24", 3, 128, 128}}) {
    SCOPED_TRACE(c.model);
    ASSERT_EQ(start(c.protocol, c.width, c.height, std::string(" Model '") + c.model + "'\n", kLayout), 0)
        << log_.joined();
    driver_run::run_ms(300);
    EXPECT_EQ(module_->clears(), 1);
    EXPECT_EQ(module_->garbage(), 0);
    EXPECT_EQ(corner(module_->picture()), kHiAndBar);
    EXPECT_EQ(DCOLS, c.width);
    EXPECT_EQ(DROWS, c.height);
    driver_run::stop();
  }
}

TEST_F(Ea232Test, ModelNamesIgnoreCaseAndProtocolThreeSendsColumnBands) {
  ASSERT_EQ(start(3, 240, 64, " Model 'ge240-6kv24'\n"), 0) << log_.joined();
  EXPECT_EQ(DCOLS, 240);
  EXPECT_EQ(DROWS, 64);
  module_->forget();
  // Ten pixel rows need two bands of 8, and ten columns at one byte each make 2 * 10 = 20, the
  // last figure expected below.
  graphic_layer_blit(0, 0, 10, 10);
  EXPECT_EQ(module_->bitmaps(), (std::vector<Bitmap>{{0, 0, 10, 10, 20}}));
}

TEST_F(Ea232Test, ContrastAndOutputs) {
  ASSERT_EQ(start(2, 128, 64, " Model 'GE128-6N9V24'\n Contrast 50\n"), 0) << log_.joined();
  EXPECT_EQ(module_->contrasts(), (std::vector<int>{50}));
  // 70 is cut to 63, and the function returns the level that was really sent.
  EXPECT_EQ(evaluate_number("LCD::contrast(70)"), 63);
  EXPECT_EQ(module_->contrasts(), (std::vector<int>{50, 63}));
  EXPECT_EQ(set_gpo(0, 1), -1);
  EXPECT_EQ(log_.all(), (std::vector<std::string>{"EA232graphic: GPO not supported on this model."}));
  driver_run::stop();

  // all() is compared as a complete list, so messages of the previous model have to go first.
  log_.clear();
  ASSERT_EQ(start(1, 120, 32, " Model 'GE120-5NV24'\n"), 0) << log_.joined();
  EXPECT_TRUE(module_->contrasts().empty());  // not configured: not sent
  EXPECT_EQ(evaluate_number("LCD::contrast(-4)"), 0);
  EXPECT_EQ(module_->contrasts(), (std::vector<int>{0}));
  module_->forget();
  // Output 3 of the expression reaches the module as number 2, counted from 0, and the value 7 is
  // sent as 1, since an output is just on or off.
  EXPECT_EQ(evaluate_number("LCD::GPO(3, 7)"), 1);
  EXPECT_EQ(module_->outputs(), (std::vector<std::pair<int, int>>{{2, 1}}));
  EXPECT_EQ(set_gpo(9, 1), -1);
  EXPECT_EQ(log_.all(), (std::vector<std::string>{"EA232graphic: GPO 9 is not available."}));
  driver_run::stop();

  log_.clear();
  ASSERT_EQ(start(3, 240, 64, " Model 'GE240-6KV24'\n"), 0) << log_.joined();
  // A model without contrast control answers -1 instead of a level.
  EXPECT_EQ(evaluate_number("LCD::contrast(5)"), -1);
  EXPECT_EQ(log_.all(), (std::vector<std::string>{"EA232graphic: contrast setting not support by model"}));
}

TEST_F(Ea232Test, StartErrors) {
  struct Case {
    std::string keys, message;
  };
  // The messages end at "from " because the name of the configuration source follows there.
  const Case cases[] = {
      {"", "EA232graphic: no 'Display:E.Model' entry from "},
      {" Model 'GE999'\n", "EA232graphic: Display:E.Model 'GE999' is unknown from "},
      {" Model 'GE120-5NV24'\n Font '5x8'\n", "EA232graphic: bad Font '5x8' from "},
  };
  for (const Case& c : cases) {
    log_.clear();
    EXPECT_EQ(start(1, 120, 32, c.keys), -1);
    // Stops the test if there is no message, because the next line reads the first one. It also
    // holds each mistake to a single message.
    ASSERT_EQ(log_.all().size(), 1u) << log_.joined();
    // rfind with position 0 can match at the very start only, which makes this a test for a
    // prefix.
    EXPECT_EQ(log_.all()[0].rfind(c.message, 0), 0u) << log_.all()[0];
    driver_run::stop();
  }
}

}  // namespace
