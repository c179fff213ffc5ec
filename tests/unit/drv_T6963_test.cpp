// T6963 driver against a simulated controller on the simulated parallel
// port: controller set-up and memory clearing, single and dual scan
// addresses, the bit layout of a memory byte, bursts over small gaps, the
// status waits with their timing and a controller that never gets ready.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers/generic/layers/graphic.h"
#include "log_capture.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_parport.h"
#include "tests/sim/sim_t6963.h"

namespace {

using Command = SimT6963::Command;
using Burst = SimT6963::Burst;

constexpr RGBA kBlack = {0, 0, 0, 255};
constexpr RGBA kClear = {255, 255, 255, 0};

std::string config(const std::string& keys) {
  return "Display 'T'\nDisplay T {\n Driver 'T6963'\n Port '/dev/parport0'\n" + keys + "}\n";
}

// With a 1x1 font every character is one pixel: 'd' (its top right pixel
// set) dark, ' ' light, so a text draws a row of chosen pixels in one blit.
void pixels(int row, int col, const std::string& text) {
  graphic_layer_render_text(0, row, col, kBlack, kClear, "", text.c_str());
}

// The driver stops (and writes its last bytes) before the module and the
// port go away.
class T6963Test : public ::testing::Test {
 protected:
  // A new port with a new module of the given cell width on it.
  SimT6963& module(int cell = 6) {
    driver_run::stop();
    sim_parport::install();
    lcd_ = std::make_unique<SimT6963>(cell);
    return *lcd_;
  }
  sim_parport::Scope port_;
  std::unique_ptr<SimT6963> lcd_;
  LogCapture log_{2};
  driver_run::Scope run_;
};

TEST_F(T6963Test, SetsUpTheControllerAndClearsItsMemory) {
  SimT6963& lcd = module();
  ASSERT_EQ(driver_run::start(config(" Size '240x128'\n")), 0) << log_.joined();
  const std::vector<Command> setup = {
      {0x40, {0, 0}}, {0x41, {40, 0}}, {0x42, {0x00, 0x02}}, {0x43, {40, 0}}, {0x80, {}},
      {0x22, {2, 0}}, {0x98, {}},      {0xA0, {}},           {0x21, {0, 0}},
  };
  ASSERT_GE(lcd.commands().size(), setup.size());
  EXPECT_EQ(std::vector<Command>(lcd.commands().begin(), lcd.commands().begin() + 9), setup);
  EXPECT_EQ(lcd.bursts(), (std::vector<Burst>{{0x0000, 640}, {0x0200, 5120}}));
  EXPECT_EQ(lcd.unchecked_writes(), 0);
  EXPECT_TRUE(log_.contains("T6963: 240x128 SingleScan 6 bits/cell"));
}

TEST_F(T6963Test, DualScanClearsBothHalvesAndAddressesTheLowerOne) {
  SimT6963& lcd = module();
  ASSERT_EQ(driver_run::start(config(" Size '240x128'\n DualScan 1\n font '1x1'\n")), 0) << log_.joined();
  EXPECT_EQ(lcd.bursts(), (std::vector<Burst>{{0x0000, 320}, {0x0200, 2560}, {0x8000, 320}, {0x8200, 2560}}));
  lcd.forget();
  pixels(64, 15, "d");  // byte (64 * 240 + 15) / 6 = 2562 of the image
  EXPECT_EQ(lcd.bursts(), (std::vector<Burst>{{0x8200 + 2562 - 2560, 1}}));
  pixels(63, 239, "d");  // the last row of the upper half
  EXPECT_EQ(lcd.bursts().back(), (Burst{0x0200 + (63 * 240 + 239) / 6, 1}));
  std::vector<std::string> shown = lcd.picture(128, 240, true);
  EXPECT_EQ(shown[64].substr(12, 6), "...#..");
  EXPECT_EQ(shown[63].back(), '#');
  EXPECT_EQ(shown[65], std::string(240, '.'));
}

TEST_F(T6963Test, CellWidthSetsTheBitOfColumnZero) {
  struct Case {
    const char* keys;
    int byte;
  };
  for (const Case& c : {Case{" Size '64x16'\n Cell 8\n font '1x1'\n", 0x80}, Case{" Size '60x16'\n font '1x1'\n", 0x20}}) {
    SimT6963& lcd = module(c.byte == 0x80 ? 8 : 6);
    ASSERT_EQ(driver_run::start(config(c.keys)), 0) << log_.joined();
    pixels(0, 0, "d");
    EXPECT_EQ(lcd.memory(0x0200), c.byte) << c.keys;
  }
}

// 128 and 160 pixels are no multiple of the 6-pixel cell: each pixel row
// still starts on its own graphic-area line of ceil(width / 6) bytes.
TEST_F(T6963Test, RowsStartOnGraphicAreaLinesForAnyWidth) {
  struct Case {
    const char* keys;
    int width, rows, area;
    bool dual;
  };
  const Case cases[] = {
      {" Size '128x16'\n font '1x1'\n", 128, 16, 22, false},
      {" Size '160x16'\n font '1x1'\n DualScan 1\n", 160, 16, 27, true},
      {" Size '240x16'\n font '1x1'\n", 240, 16, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SimT6963& lcd = module();
    ASSERT_EQ(driver_run::start(config(c.keys)), 0) << log_.joined();
    EXPECT_EQ(lcd.commands()[3], (Command{0x43, {c.area, 0}}));
    for (int row : {1, 9, c.rows - 1}) {
      pixels(row, 0, "d");
      pixels(row, c.width - 1, "d");
    }
    std::vector<std::string> shown = lcd.picture(c.rows, c.width, c.dual);
    std::string edges = "#" + std::string(c.width - 2, '.') + "#";
    for (int row = 0; row < c.rows; ++row) {
      bool lit = row == 1 || row == 9 || row == c.rows - 1;
      EXPECT_EQ(shown[row], lit ? edges : std::string(c.width, '.')) << "row " << row;
    }
  }
}

TEST_F(T6963Test, ChangedBytesGoOutInBurstsOverSmallGaps) {
  SimT6963& lcd = module();
  ASSERT_EQ(driver_run::start(config(" Size '240x64'\n font '1x1'\n")), 0) << log_.joined();
  lcd.forget();
  pixels(0, 0, "d" + std::string(29, ' ') + "d");  // bytes 0 and 5: four equal bytes between
  EXPECT_EQ(lcd.bursts(), (std::vector<Burst>{{0x0200, 6}}));
  lcd.forget();
  pixels(1, 0, "d" + std::string(35, ' ') + "d");  // bytes 40 and 46: five equal bytes between
  EXPECT_EQ(lcd.bursts(), (std::vector<Burst>{{0x0200 + 40, 1}, {0x0200 + 46, 1}}));
  lcd.forget();
  pixels(0, 0, "d");  // the pixel is dark already: its byte does not change
  pixels(0, 1, " ");
  EXPECT_TRUE(lcd.bursts().empty());
  EXPECT_EQ(lcd.bytes_written(), 0);
  EXPECT_EQ(lcd.unchecked_writes(), 0);
}

TEST_F(T6963Test, LayoutShowsOnTheModule) {
  SimT6963& lcd = module();
  ASSERT_EQ(driver_run::start(config(" Size '30x16'\n") + "Layout 'L'\n" +
                              "Widget T {\n class 'Text'\n expression 'Hi'\n width 2\n update 100\n}\n"
                              "Widget B {\n class 'Bar'\n expression 1\n min 0\n max 2\n length 3\n update 100\n}\n"
                              "Layout L {\n Row1.Col1 'T'\n Row2.Col2 'B'\n}\n"),
            0)
      << log_.joined();
  driver_run::run_ms(300);
  const std::vector<std::string> expected = {
      ".#...#...#....................", ".#...#........................", ".#...#..##....................",
      ".#####...#....................", ".#...#...#....................", ".#...#...#....................",
      ".#...#..###...................", "..............................", "......#########...............",
      "......#########...............", "......#########...............", "......#########...............",
      "......#########...............", "......#########...............", "......#########...............",
      "......#########...............",
  };
  EXPECT_EQ(lcd.picture(16, 30, false), expected);
}

TEST_F(T6963Test, StatusWaitsUseTheTimingAndGiveUp) {
  module();
  // The wait before the status read: ACC 300 scaled by fuzz 50, on top of
  // what the read itself takes (measured with ACC 0).
  ASSERT_EQ(driver_run::start(config(" Size '240x64'\n Timing {\n  ACC 0\n }\n")), 0);
  int64_t read_ns = lcd_->last_access_ns();
  SimT6963& lcd = module();
  ASSERT_EQ(driver_run::start(config(" Size '240x64'\n font '1x1'\n Timing {\n  ACC 300\n  fuzz 50\n }\n")), 0);
  EXPECT_EQ(lcd.last_access_ns() - read_ns, 150);
  lcd.hang(true);
  log_.clear();
  pixels(0, 0, "d");
  EXPECT_TRUE(log_.contains("drv_T6963: hang in status1"));
  EXPECT_TRUE(log_.contains("drv_T6963: hang in status2"));
  EXPECT_TRUE(log_.contains("drv_T6963: bug occured at byte 0 of 1, addr=512")) << log_.joined();
  EXPECT_EQ(lcd.memory(0x0200), 0x20);  // written anyway
}

TEST_F(T6963Test, StartErrors) {
  struct Case {
    std::string keys, message;
  };
  const Case cases[] = {
      {" Model 'T6963C'\n Size '240x64'\n", "T6963: Display:T.Model 'T6963C' is unknown from "},
      {" Model \"\"\n Size '240x64'\n", "T6963: empty 'Display:T.Model' entry from "},
      {"", "T6963: no 'Display:T.Size' entry from "},
      {" Size '240x'\n", "T6963: bad Display:T.Size '240x' from "},
      {" Size '240x64'\n font '0x8'\n", "T6963: bad Display:T.Font '0x8' from "},
      {" Size '240x64'\n Wire.CE 'PIN1'\n", "T6963: unknown signal <PIN1> for control line <CE>"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    module();
    EXPECT_EQ(driver_run::start(config(c.keys)), -1) << c.message;
    ASSERT_FALSE(log.all().empty());
    EXPECT_EQ(log.all()[0].rfind(c.message, 0), 0u) << log.all()[0];
    EXPECT_FALSE(sim_parport::claimed());
  }
  LogCapture log;
  module();
  EXPECT_EQ(driver_run::start(config(" Model 'GENERIC'\n Size '240x64'\n")), 0) << log.joined();
}

}  // namespace
