// LPH7508 driver against a simulated module on the simulated parallel port:
// start-up and memory clearing, the picture of a layout, runs over gaps of
// up to two bytes, the symbol outputs and the contrast.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers/generic/layers/graphic.h"
#include "eval/evaluator.h"
#include "log_capture.h"
#include "plugin_test_support.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_lph7508.h"
#include "tests/sim/sim_parport.h"

namespace {

// The fourth value is the alpha: 255 covers the layers below, 0 lets them show through.
constexpr RGBA kBlack = {0, 0, 0, 255};
constexpr RGBA kWhite = {255, 255, 255, 255};
constexpr RGBA kClear = {0, 0, 0, 0};

// The keys go inside the Display section and need their own newlines, as the closing brace follows
// at once. The rest comes after it; without a layout there, a test draws by itself.
std::string config(const std::string& keys, const std::string& rest = "") {
  return "Display 'P'\nDisplay P {\n Driver 'LPH7508'\n Port '/dev/parport0'\n" + keys + "}\n" + rest;
}

// The driver stops (and writes its last bytes) before the module goes away.
class Lph7508Test : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so run_ has to stay last: its stop then still finds
  // the log, the module and the port alive.
  sim_parport::Scope port_;
  SimLph7508 lcd_;
  LogCapture log_;
  driver_run::Scope run_;
};

TEST_F(Lph7508Test, StartsTheControllerAndClearsItsMemory) {
  ASSERT_EQ(driver_run::start(config(" Contrast 20\n")), 0) << log_.joined();
  EXPECT_EQ(lcd_.resets(), 1);
  // The whole list is compared, so an added, dropped or swapped command fails. The last one
  // carries the contrast: 0x80 + 20 = 0x94.
  const std::vector<int> expected = {0xE2, 0xAE, 0x40, 0x20, 0xCC, 0xA0, 0xA9, 0xAB, 0x25,
                                     0xED, 0x8F, 0xA4, 0xAF, 0xA6, 0x80 + 20};
  EXPECT_EQ(lcd_.commands(), expected);
  // That is 1328 bytes, while the visible 64 rows of 100 columns take only 800: columns off the
  // screen are cleared too.
  EXPECT_GE(lcd_.data_bytes(), 8 * 166);
  EXPECT_GE(sim_clock::now_ns(), 120000000);  // the controller's two pauses
  EXPECT_EQ(lcd_.reads(), 0);
  EXPECT_EQ(lcd_.picture(), std::vector<std::string>(64, std::string(100, '.')));
}

TEST_F(Lph7508Test, LayoutShowsOnTheModuleWithoutItsLastRow) {
  ASSERT_EQ(driver_run::start(config("", "Layout 'L'\n"
                                         "Widget T {\n class 'Text'\n expression 'Hi'\n width 2\n update 100\n}\n"
                                         "Widget B {\n class 'Bar'\n expression 1\n direction 'S'\n update 100\n}\n"
                                         "Layout L {\n Row1.Col1 'T'\n Row8.Col3 'B'\n}\n")),
            0)
      << log_.joined();
  driver_run::run_ms(300);
  std::vector<std::string> shown = lcd_.picture();
  EXPECT_EQ(shown[0].substr(0, 14), ".#...#...#....");
  EXPECT_EQ(shown[3].substr(0, 14), ".#####...#....");
  EXPECT_EQ(shown[6].substr(0, 14), ".#...#..###...");
  // Row 8 starts at pixel row 7 * 8 = 56 and column 3 at pixel 2 * 6 = 12, two characters into
  // this substring. The bar's cell reaches down to row 63, which the module leaves blank.
  EXPECT_EQ(shown[56].substr(10, 10), "..######..");
  EXPECT_EQ(shown[62].substr(10, 10), "..######..");
  EXPECT_EQ(shown[63], std::string(100, '.'));
}

TEST_F(Lph7508Test, RunsBridgeGapsOfTwoBytes) {
  ASSERT_EQ(driver_run::start(config("")), 0) << log_.joined();
  // The first block fills columns 0 to 5. A second one at 8 leaves a gap of two, sent along as one
  // run of 14 bytes; at 9 the gap is three, so two runs of 6 bytes go out. Each run costs two
  // column commands.
  struct Case {
    int second_block;
    long data;
    int columns;
  };
  // Blocks of six columns drawn hidden under opaque white, then shown by one
  // blit that clears the cover.
  for (const Case& c : {Case{8, 14, 2}, Case{9, 12, 4}}) {
    // Spaces with equal foreground and background give solid blocks. Six of them cover 36 columns,
    // enough for both blocks on layer 1.
    graphic_layer_render_text(0, 8, 0, kWhite, kWhite, "", "      ");
    graphic_layer_render_text(1, 8, 0, kBlack, kBlack, "", " ");
    graphic_layer_render_text(1, 8, c.second_block, kBlack, kBlack, "", " ");
    // Forgetting here keeps the drawing under the cover out of the counts.
    lcd_.forget();
    graphic_layer_render_text(0, 8, 0, kClear, kClear, "", "      ");
    EXPECT_EQ(lcd_.data_bytes(), c.data) << c.second_block;
    EXPECT_EQ(lcd_.column_commands(), c.columns) << c.second_block;
    // Pixel row 8 is the top of page 1, and screen column 0 lies at memory column 32.
    EXPECT_EQ(lcd_.memory(1, 32), 0xFF);
    graphic_layer_clear();
  }
  lcd_.forget();
  graphic_layer_render_text(0, 8, 0, kClear, kClear, "", " ");  // nothing changes
  EXPECT_EQ(lcd_.data_bytes(), 0);
}

TEST_F(Lph7508Test, SymbolOutputsAndContrast) {
  ASSERT_EQ(driver_run::start(config("")), 0) << log_.joined();
  EXPECT_EQ(evaluate_number("LCD::GPO(2, 5)"), 5);
  // 5 is binary 0101: with the lowest bit at column 46, columns 46 and 48 are set, 47 and 49 are
  // not.
  for (int column = 46; column <= 49; ++column) EXPECT_EQ(lcd_.memory(8, column), column % 2 == 0 ? 1 : 0) << column;
  EXPECT_EQ(evaluate_number("LCD::GPO(1, 3)"), 1);
  EXPECT_EQ(lcd_.memory(8, 32), 1);
  // The symbol is lit in full first, so that the zeros below show it being switched off by the
  // clamped -2.
  EXPECT_EQ(evaluate_number("LCD::GPO(8, 15)"), 15);
  EXPECT_EQ(evaluate_number("LCD::GPO(8, -2)"), 0);
  for (int column = 112; column <= 115; ++column) EXPECT_EQ(lcd_.memory(8, column), 0);
  EXPECT_EQ(evaluate_number("LCD::GPO(7, 1)"), 1);
  EXPECT_EQ(lcd_.memory(8, 117), 1);
  lcd_.forget();
  // Contrast is clamped to 0 to 31 and added to 0x80, hence the commands 0x9F and 0x80.
  EXPECT_EQ(evaluate_number("LCD::contrast(40)"), 31);
  EXPECT_EQ(evaluate_number("LCD::contrast(-5)"), 0);
  EXPECT_EQ(lcd_.commands(), (std::vector<int>{0x80 + 31, 0x80}));
}

TEST_F(Lph7508Test, StartMessages) {
  EXPECT_EQ(driver_run::start(config(" Font '6x9'\n")), -1);
  EXPECT_EQ(log_.all().at(0).rfind("LPH7508: bad Font '6x9' from ", 0), 0u) << log_.joined();
  log_.clear();
  EXPECT_EQ(driver_run::start(config(" Wire.RES 'STROBE'\n")), 0);
  EXPECT_EQ(log_.all(), (std::vector<std::string>{"LPH7508: ignoring configured signal <STROBE> for control line <RES>"}));
}

}  // namespace
