// Bar characters: cell values, shapes loaded into user-defined characters,
// merging when they do not fit, and what reaches the display.
//
// Screen rows from the recording display: '#' is the full block (code 255),
// a digit the user-defined character of that index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"
#include "eval/evaluator.h"
#include "log_capture.h"
#include "tests/sim/recording_display.h"
#include "widgets/widget_bar.h"

namespace {

namespace rd = recording_display;
using Glyph = std::vector<std::string>;
using Writes = std::vector<RecordedWrite>;

// Eight pixel rows: the upper four show `upper`, the lower four `lower`.
Glyph halves(const std::string& upper, const std::string& lower) {
  return {upper, upper, upper, upper, lower, lower, lower, lower};
}

struct BarAt {
  Widget widget;
  WidgetBar bar;
  BarAt(int row, int col, int direction, int length, int style = STYLE_SOLID) {
    widget.name = "B";
    widget.row = row;
    widget.col = col;
    widget.data = &bar;
    bar.direction = direction;
    bar.length = length;
    bar.style = style;
  }
  int draw(double fraction1, double fraction2) {
    bar.fraction1 = fraction1;
    bar.fraction2 = fraction2;
    return text_layer_bar_draw(&widget);
  }
  int draw(double fraction) { return draw(fraction, fraction); }
};

// A one-cell East bar showing val1 / val2 pixels of a 5-pixel cell.
double pixels_of_5(int pixels) { return (pixels + 0.5) / 5; }

class BarCharsTest : public ::testing::Test {
 protected:
  // XRES 5, YRES 8, CHAR0 0, a blank (32) and a full block (255).
  void start(int single_value = 0, DisplayGeometry geometry = {.goto_cost = 1}) {
    rd::install(geometry);
    ASSERT_EQ(text_layer_init("Display:Test", "Test"), 0);
    ASSERT_EQ(text_layer_bar_init(single_value), 0);
    text_layer_bar_add_segment(0, 0, 255, 32);
    text_layer_bar_add_segment(255, 255, 255, 255);
  }
  void TearDown() override {
    text_layer_quit();
    text_layer_reset();
    drv_reset();
    config_exit();
    eval_free_functions();
  }
  LogCapture log{0};
};

TEST_F(BarCharsTest, CellValuesBecomeFixedOrNewCharacters) {
  struct Case {
    const char* what;
    int direction, length, style, single;
    double f1, f2;
    std::vector<std::string> rows;  // the first screen rows, first 4 columns
    std::vector<Glyph> glyphs;      // the user-defined characters loaded, by index
  };
  const Glyph left1 = halves("*....", "*....");
  const Case cases[] = {
      {"half of 4 cells", DIR_EAST, 4, STYLE_SOLID, 0, 0.5, 0.5, {"##  "}, {}},
      {"one pixel more", DIR_EAST, 4, STYLE_SOLID, 0, 0.55, 0.55, {"##0 "}, {left1}},
      {"zero shows one pixel", DIR_EAST, 4, STYLE_SOLID, 0, 0, 0, {"0   "}, {left1}},
      {"below zero too", DIR_EAST, 2, STYLE_SOLID, 0, -3, -3, {"0   "}, {left1}},
      {"above one is full", DIR_EAST, 2, STYLE_SOLID, 0, 7, 7, {"##  "}, {}},
      {"two values", DIR_EAST, 2, STYLE_SOLID, 0, 0.5, 0.25, {"0   "}, {halves("*****", "**...")}},
      {"single value", DIR_EAST, 2, STYLE_SOLID, 1, 0.5, 0.25, {"#   "}, {}},
      {"west", DIR_WEST, 2, STYLE_SOLID, 0, 0.3, 0.3, {" 0  "}, {halves("..***", "..***")}},
      {"north", DIR_NORTH, 2, STYLE_SOLID, 0, 0.25, 0.25, {"    ", "0   "},
       {{".....", ".....", ".....", ".....", "*****", "*****", "*****", "*****"}}},
      {"south", DIR_SOUTH, 2, STYLE_SOLID, 0, 0.4, 0.4, {"0   ", "    "},
       {{"*****", "*****", "*****", "*****", "*****", "*****", ".....", "....."}}},
      {"hollow", DIR_EAST, 3, STYLE_HOLLOW, 0, 0.5, 0.5, {"#01 "},
       {{"*****", "**...", "**...", "**...", "**...", "**...", "**...", "*****"},
        {"*****", "....*", "....*", "....*", "....*", "....*", "....*", "*****"}}},
      {"hollow first cell", DIR_WEST, 2, STYLE_HOLLOW, 0, 0.3, 0.3, {"01  "},
       {{"*****", "*....", "*....", "*....", "*....", "*....", "*....", "*****"},
        {"*****", "..***", "..***", "..***", "..***", "..***", "..***", "*****"}}},
  };
  for (const Case& c : cases) {
    start(c.single);
    BarAt bar(0, 0, c.direction, c.length, c.style);
    EXPECT_EQ(bar.draw(c.f1, c.f2), 0);
    for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(rd::row(static_cast<int>(r)).substr(0, 4), c.rows[r]) << c.what;
    ASSERT_EQ(rd::defines().size(), c.glyphs.size()) << c.what;
    for (std::size_t k = 0; k < c.glyphs.size(); ++k) {
      EXPECT_EQ(rd::defines()[k].code, static_cast<int>(k)) << c.what;
      EXPECT_EQ(rd::glyph(static_cast<int>(k)), c.glyphs[k]) << c.what;
    }
  }
}

TEST_F(BarCharsTest, SteadyBarLoadsAndSendsNothing) {
  start();
  BarAt bar(1, 0, DIR_EAST, 4);
  bar.draw(0.55);
  EXPECT_EQ(rd::writes(), (Writes{{1, 0, std::string("\xff\xff\x00", 3)}}));
  rd::forget_calls();
  bar.draw(0.55);
  bar.draw(0.55);
  EXPECT_TRUE(rd::defines().empty());
  EXPECT_TRUE(rd::writes().empty());
  bar.draw(0.6);  // a = 12: the partial cell gets a new shape, the old one is kept one draw longer
  EXPECT_EQ(rd::row(1).substr(0, 4), "##1 ");
  EXPECT_EQ(rd::glyph(1), halves("**...", "**..."));
}

TEST_F(BarCharsTest, TenShapesShareEightCharacters) {
  start();
  // Cell k shows shape k; shapes 8 and 9 cannot get a character of their own.
  const std::pair<int, int> shapes[10] = {{2, 3}, {3, 2}, {2, 2}, {3, 3}, {4, 4}, {1, 1}, {4, 2}, {2, 4}, {3, 4}, {4, 3}};
  std::vector<BarAt> bars;
  bars.reserve(10);
  for (int k = 0; k < 10; ++k) bars.emplace_back(0, k, DIR_EAST, 1);
  auto draw_all = [&] {
    for (int k = 0; k < 10; ++k) bars[k].draw(pixels_of_5(shapes[k].first), pixels_of_5(shapes[k].second));
  };
  draw_all();
  // (3,4) and (4,3) are closest to (3,3), one pixel off; ties go to the earliest shape.
  EXPECT_EQ(rd::row(0).substr(0, 10), "0123456733");
  EXPECT_EQ(rd::defines().size(), 8u);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(rd::define_count(k), 1) << k;
  EXPECT_EQ(rd::glyph(3), halves("***..", "***.."));

  rd::forget_calls();
  draw_all();  // every draw merges the two again, to the same result
  EXPECT_TRUE(rd::defines().empty());
  EXPECT_TRUE(rd::writes().empty());
}

TEST_F(BarCharsTest, MergingKeepsEvenAndOnePixelShapes) {
  struct Shape {
    int direction, val1, val2;
  };
  struct Case {
    const char* what;
    int chars;
    std::vector<Shape> shapes;  // one-cell bars from column 0, drawn in order
    const char* row;
  };
  const Case cases[] = {
      {"an uneven shape takes the even one", 1, {{DIR_EAST, 2, 2}, {DIR_EAST, 2, 3}}, "00"},
      {"an even shape never becomes uneven", 1, {{DIR_EAST, 2, 3}, {DIR_EAST, 2, 2}}, "0 "},
      {"one-pixel shapes stay, a shown shape goes in the second pass", 2,
       {{DIR_EAST, 1, 1}, {DIR_EAST, 2, 3}, {DIR_WEST, 1, 1}}, "001"},
  };
  for (const Case& c : cases) {
    start(0, {.chars = c.chars, .goto_cost = 1});
    std::vector<BarAt> bars;
    bars.reserve(c.shapes.size());
    for (const Shape& shape : c.shapes) {
      int col = static_cast<int>(bars.size());
      bars.emplace_back(0, col, shape.direction, 1).draw(pixels_of_5(shape.val1), pixels_of_5(shape.val2));
    }
    EXPECT_EQ(rd::row(0).substr(0, c.shapes.size()), c.row) << c.what;
    EXPECT_TRUE(log.all().empty()) << c.what;
  }
}

TEST_F(BarCharsTest, RedefinedCharacterIsResentOnlyWithRewriteOnDefine) {
  // One free character: the (1,1) shape fits nowhere, so the shown (2,3)
  // shape is merged away in the second pass and character 0 is redefined
  // for (1,1) while the cell keeps code 0.
  for (int rewrite : {0, 1}) {
    start(0, {.chars = 1, .goto_cost = 1});
    REWRITE_ON_DEFINE = rewrite;
    BarAt bar(0, 0, DIR_EAST, 1);
    bar.draw(pixels_of_5(2), pixels_of_5(3));
    rd::forget_calls();
    bar.draw(pixels_of_5(1), pixels_of_5(1));
    ASSERT_EQ(rd::defines().size(), 1u) << rewrite;
    EXPECT_EQ(rd::glyph(0), halves("*....", "*....")) << rewrite;
    EXPECT_EQ(rd::writes(), (rewrite ? Writes{{0, 0, std::string(1, '\0')}} : Writes{})) << "REWRITE_ON_DEFINE " << rewrite;
  }
}

TEST_F(BarCharsTest, CompactionFailureIsReportedOnEveryDraw) {
  start();
  ICONS = 6;  // two characters left for bars
  BarAt east(0, 0, DIR_EAST, 1), west(0, 1, DIR_WEST, 1), south(1, 2, DIR_SOUTH, 1);
  east.draw(pixels_of_5(1));
  west.draw(pixels_of_5(1));
  EXPECT_TRUE(log.all().empty());
  const std::vector<std::string> messages = {
      "unable to compact bar characters",   "nSegment=5 fSegment=2 CHARS=8 ICONS=6",
      "Segment[0].val1=0 val2=0",           "Segment[1].val1=255 val2=255",
      "Segment[2].val1=1 val2=1",
  };
  south.draw(1.5 / 8);  // one pixel of a vertical cell: nothing to merge with
  EXPECT_EQ(log.all(), messages);
  EXPECT_EQ(rd::row(0).substr(0, 3), "01 ");
  EXPECT_EQ(rd::row(1).substr(0, 3), "   ");  // the cut shape keeps its old character
  log.clear();
  east.draw(pixels_of_5(1));
  EXPECT_EQ(log.all(), messages);
  for (const RecordedDefine& d : rd::defines()) EXPECT_LT(d.code, 2);
}

TEST_F(BarCharsTest, LayoutWithMoreShapesThanTheSegmentTableStaysInBounds) {
  start(0, {.rows = 4, .cols = 40, .goto_cost = 1});
  // 160 one-cell bars, each a different shape: far more than 128 segments
  // appear at once when every draw maps all cells again.
  std::vector<BarAt> bars;
  bars.reserve(160);
  for (int direction : {DIR_EAST, DIR_WEST}) {
    for (int style : {STYLE_SOLID, STYLE_HOLLOW}) {
      for (int v1 = 1; v1 <= 5; ++v1) {
        for (int v2 = 1; v2 <= 5; ++v2) {
          int n = static_cast<int>(bars.size());
          bars.emplace_back(n / 40, n % 40, direction, 1, style).draw(pixels_of_5(v1), pixels_of_5(v2));
        }
      }
    }
  }
  for (int v1 = 1; v1 <= 8 && bars.size() < 160; ++v1) {
    for (int v2 = 1; v2 <= 8 && bars.size() < 160; ++v2) {
      int n = static_cast<int>(bars.size());
      bars.emplace_back(n / 40, n % 40, DIR_NORTH, 1).draw((v1 + 0.5) / 8, (v2 + 0.5) / 8);
    }
  }
  ASSERT_EQ(bars.size(), 160u);
  for (const RecordedDefine& d : rd::defines()) {
    EXPECT_TRUE(d.code >= 0 && d.code < 8) << d.code;
  }
  for (int r = 0; r < 4; ++r) {
    for (char c : rd::row(r)) EXPECT_TRUE(c == ' ' || c == '#' || (c >= '0' && c <= '7')) << r;
  }
}

TEST_F(BarCharsTest, BarsGrowTheLayoutAndVerticalBarsStopAtItsBottom) {
  start();
  BarAt east(3, 18, DIR_EAST, 4), south(2, 0, DIR_SOUTH, 5);
  east.draw(1);
  EXPECT_EQ(LCOLS, 22);
  EXPECT_EQ(rd::row(3).substr(18), "##");
  south.draw(1);
  EXPECT_EQ(LROWS, 4);
  EXPECT_EQ(rd::row(2)[0], '#');
  EXPECT_EQ(rd::row(3)[0], '#');
}

}  // namespace
