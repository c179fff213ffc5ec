// Graphic display layer: rendering of text, icons and bars, composition of
// the three layers, growth, clipping of blits, the splash and the fonts,
// checked as pictures of the composed pixels.
#include "drivers/generic/layers/graphic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/graphic_font.h"
#include "eval/evaluator.h"
#include "log_capture.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_icon.h"
#include "widgets/widget_text.h"

namespace {

constexpr const char* kSection = "Display:G";

struct Blit {
  int row, col, height, width;
  bool operator==(const Blit&) const = default;
};
// The layer calls record_blit through a plain function pointer that carries no context, so the
// record has to be static. It outlives each test, and start() empties it.
std::vector<Blit>& blits() {
  static std::vector<Blit> recorded;
  return recorded;
}
void record_blit(int row, int col, int height, int width) { blits().push_back({row, col, height, width}); }

// The composed pixels of a rectangle: '#' dark, '.' light.
std::vector<std::string> picture(int row, int col, int height, int width) {
  std::vector<std::string> lines;
  for (int y = row; y < row + height; ++y) {
    std::string line;
    for (int x = col; x < col + width; ++x) line += graphic_layer_black(y, x) ? '#' : '.';
    lines.push_back(line);
  }
  return lines;
}

bool same(RGBA a, RGBA b) { return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A; }

// Row and column count character cells of 6x8 pixels. widget.data points at the text member of the
// same object, so a TextAt must stay where it was built: a copy would still point into the
// original.
struct TextAt {
  Widget widget;
  WidgetText text;
  TextAt(int layer, int row, int col, const std::string& shown) {
    widget.layer = layer;
    widget.row = row;
    widget.col = col;
    widget.data = &text;
    text.buffer = shown;
  }
  int draw() { return graphic_layer_draw(&widget); }
};

// The length counts cells: 2 is 12 pixels for a horizontal bar and 16 for a vertical one. The
// values are fractions of that length. As in TextAt, widget.data points into the object itself.
struct BarAt {
  Widget widget;
  WidgetBar bar;
  BarAt(int direction, int length, double value1, double value2, int style = STYLE_SOLID) {
    widget.data = &bar;
    bar.direction = direction;
    bar.length = length;
    bar.fraction1 = value1;
    bar.fraction2 = value2;
    bar.style = style;
  }
  int draw() { return graphic_layer_bar_draw(&widget); }
};

class GraphicLayerTest : public ::testing::Test {
 protected:
  // Starts the layer on a display of cols x rows pixels after the settings.
  void start(int cols, int rows, std::vector<std::pair<const char*, const char*>> settings = {}) {
    // The settings must be in the configuration before graphic_layer_start, which reads the
    // colours and logs illegal ones.
    for (auto& [key, value] : settings) config_add(kSection, key, value, 0);
    GraphicDisplay display;
    display.rows = rows;
    display.cols = cols;
    display.blit = record_blit;
    ASSERT_EQ(graphic_layer_start(kSection, "G", display), 0);
    // Drops whatever the start itself sent, so tests compare only the blits of their own calls.
    blits().clear();
  }
  // Some tests also call this by hand between two starts, and the framework calls it again at the
  // end, so it has to work twice in a row. Clearing the configuration keeps the settings of one
  // case out of the next.
  void TearDown() override {
    graphic_layer_quit();
    graphic_layer_reset();
    drv_reset();
    config_exit();
    eval_free_functions();
    eval_free_variables();
  }
  LogCapture log;
};

TEST_F(GraphicLayerTest, TextShowsBlackGlyphsOnWhiteAndLowerLayersBetweenStrokes) {
  start(12, 8);
  EXPECT_EQ(picture(0, 0, 8, 12), std::vector<std::string>(8, "............"));
  EXPECT_TRUE(same(graphic_layer_rgb(3, 3), RGBA{255, 255, 255, 255}));
  TextAt hi(0, 0, 0, "Hi");
  EXPECT_EQ(hi.draw(), 0);
  EXPECT_EQ(blits(), (std::vector<Blit>{{0, 0, 8, 12}}));
  // In both cells the glyph leaves the first column and the last row blank, which separates
  // neighbouring characters and lines.
  const std::vector<std::string> expected = {
      ".#...#...#..",  //
      ".#...#......",  //
      ".#...#..##..",  //
      ".#####...#..",  //
      ".#...#...#..",  //
      ".#...#...#..",  //
      ".#...#..###.",  //
      "............",
  };
  EXPECT_EQ(picture(0, 0, 8, 12), expected);
  // Clear pixels of the text stay transparent: a red pixel below shows.
  graphic_layer_render_text(1, 0, 0, RGBA{255, 0, 0, 255}, RGBA{255, 0, 0, 255}, "", "  ");
  EXPECT_TRUE(same(graphic_layer_rgb(0, 0), RGBA{255, 0, 0, 255}));
  // Layer 0 lies above layer 1: column 1 is the left stroke of the H, so its black covers the red,
  // while column 0 has no stroke and lets it through.
  EXPECT_TRUE(same(graphic_layer_rgb(0, 1), RGBA{0, 0, 0, 255}));
}

TEST_F(GraphicLayerTest, BoldStyleWidensTheStrokes) {
  start(6, 8);
  // The style is searched for "bold" without regard to case, so it is also found inside a longer
  // word.
  for (const char* style : {"BOLD", "semibold italic"}) {
    graphic_layer_render_text(0, 0, 0, RGBA{0, 0, 0, 255}, RGBA{255, 255, 255, 0}, style, "l");
    EXPECT_EQ(picture(0, 0, 3, 6), (std::vector<std::string>{".###..", "..##..", "..##.."})) << style;
  }
}

TEST_F(GraphicLayerTest, CompositionInversionAndGreyLevels) {
  struct Case {
    RGBA top;
    int inverted;
    RGBA composed;
    int gray, black;
  };
  // The greys fit weights of 77, 150 and 28 parts in 255. For the first case (77*255 + 150*127 +
  // 28*127) / 255 is 165 after truncation. A grey of 77 still counts as black, 127 no longer does.
  const Case cases[] = {
      {{255, 0, 0, 128}, 0, {255, 127, 127, 255}, 165, 0},  // red at half opacity over white
      {{255, 0, 0, 255}, 0, {255, 0, 0, 255}, 77, 1},
      {{0, 255, 0, 255}, 0, {0, 255, 0, 255}, 150, 0},
      {{0, 0, 255, 255}, 0, {0, 0, 255, 255}, 28, 1},
      {{127, 127, 127, 255}, 0, {127, 127, 127, 255}, 127, 0},
      {{0, 0, 0, 0}, 0, {255, 255, 255, 255}, 255, 0},
      {{0, 0, 0, 0}, 1, {0, 0, 0, 255}, 0, 1},  // inverted: the empty display is black
      {{0, 0, 0, 255}, 1, {255, 255, 255, 255}, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.top.R) << "," << int(c.top.G) << "," << int(c.top.B) << " inv "
                                    << c.inverted);
    start(6, 8, {{"inverted", c.inverted ? "1" : "0"}});
    // A blank drawn with the same foreground and background fills the whole cell with the colour,
    // so any pixel of it can be checked.
    graphic_layer_render_text(0, 0, 0, c.top, c.top, "", " ");
    RGBA p = graphic_layer_rgb(2, 2);
    EXPECT_TRUE(same(p, c.composed)) << int(p.R) << "," << int(p.G) << "," << int(p.B) << "," << int(p.A);
    EXPECT_EQ(graphic_layer_gray(2, 2), c.gray);
    EXPECT_EQ(graphic_layer_black(2, 2), c.black);
    TearDown();
  }
}

TEST_F(GraphicLayerTest, IllegalColoursKeepTheBuiltInValues) {
  start(12, 8, {{"background", "'zz'"}, {"foreground", "'12345g'"}, {"basecolor", "'00ff00'"}});
  // The foreground's message is expected first although the background was set first. '12345g' has
  // the right length and fails on its last digit alone; the base colour is legal and gives no
  // message.
  EXPECT_EQ(log.all(), (std::vector<std::string>{"G: ignoring illegal color '12345g'", "G: ignoring illegal color 'zz'"}));
  // The built-in background is opaque white: it hides the green base.
  TextAt blank(0, 0, 0, "-");
  blank.draw();
  EXPECT_TRUE(same(graphic_layer_rgb(0, 0), RGBA{255, 255, 255, 255}));
  EXPECT_TRUE(same(graphic_layer_rgb(3, 1), RGBA{0, 0, 0, 255}));
  // Column 7 belongs to the second cell, which was never drawn, so the base colour shows there.
  EXPECT_TRUE(same(graphic_layer_rgb(0, 7), RGBA{0, 255, 0, 255}));
}

TEST_F(GraphicLayerTest, BarsFillTruncateAndFrame) {
  struct Case {
    const char* name;
    int direction, length;
    double value1, value2;
    int style;
    std::vector<std::string> shown;  // the bar area, 8 rows
  };
  // The first value fills the upper four rows and the second the lower four. Of 12 pixels 0.5
  // gives 6 and 0.25 gives 3; 0.26 gives 3.12, cut to 3; 2.0 is limited to the full 12. A value of
  // 0 still leaves one column.
  const Case cases[] = {
      {"east zero shows one column", DIR_EAST, 2, 0, 0, STYLE_SOLID, std::vector<std::string>(8, "#...........")},
      {"east two values", DIR_EAST, 2, 0.5, 0.25, STYLE_SOLID,
       {"######......", "######......", "######......", "######......", "###.........", "###.........",
        "###.........", "###........."}},
      {"west grows from the right", DIR_WEST, 2, 0.26, 2.0, STYLE_SOLID,
       {".........###", ".........###", ".........###", ".........###", "############", "############",
        "############", "############"}},
      {"hollow frame", DIR_EAST, 2, 0.5, 0.5, STYLE_HOLLOW,
       {"############", "######.....#", "######.....#", "######.....#", "######.....#", "######.....#",
        "######.....#", "############"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(12, 8);
    BarAt bar(c.direction, c.length, c.value1, c.value2, c.style);
    EXPECT_EQ(bar.draw(), 0);
    EXPECT_EQ(picture(0, 0, 8, 12), c.shown);
    EXPECT_EQ(blits(), (std::vector<Blit>{{0, 0, 8, 12}}));
    TearDown();
  }
}

TEST_F(GraphicLayerTest, VerticalBarsUseHalvesOfTheCellWidth) {
  start(6, 16);
  // The first value takes the left three columns and the second the right three. 0 still gives one
  // row, and 0.5 of 16 pixels gives 8 rows, counted from the top.
  BarAt south(DIR_SOUTH, 2, 0, 0.5);
  south.draw();
  EXPECT_EQ(picture(0, 0, 10, 6), (std::vector<std::string>{"######", "...###", "...###", "...###", "...###",
                                                            "...###", "...###", "...###", "......", "......"}));
  EXPECT_EQ(blits(), (std::vector<Blit>{{0, 0, 16, 6}}));
  // Drawn over the first bar, so row 0 also shows that the old right half is wiped. 0.125 of 16
  // pixels is 2 rows from the bottom, so the right half starts at row 14.
  BarAt north(DIR_NORTH, 2, 1, 0.125);
  north.draw();
  EXPECT_EQ(picture(0, 0, 16, 6)[0], "###...");
  EXPECT_EQ(picture(0, 0, 16, 6)[13], "###...");
  EXPECT_EQ(picture(0, 0, 16, 6)[14], "######");
}

TEST_F(GraphicLayerTest, IconShowsItsFrameOrTheLayerBackground) {
  start(6, 8, {{"background", "'0000ffff'"}});
  Widget widget;
  WidgetIcon icon;
  widget.data = &icon;
  // The light pixels of the visible icon come from this white: the layer's blue has a grey of 28
  // and would show as dark.
  widget.bg_valid = 1;
  widget.bg_color = RGBA{255, 255, 255, 255};
  // One byte per pixel row, six bits wide: 0x21 has its two outer bits set and gives "#....#".
  icon.bitmap = {0x21, 0x12, 0x0C, 0x0C, 0x12, 0x21, 0, 0x3F};
  result_set_number(icon.visible.value, 1);
  EXPECT_EQ(graphic_layer_icon_draw(&widget), 0);
  EXPECT_EQ(picture(0, 0, 8, 6), (std::vector<std::string>{"#....#", ".#..#.", "..##..", "..##..", ".#..#.", "#....#",
                                                           "......", "######"}));
  result_set_number(icon.visible.value, 0);
  graphic_layer_icon_draw(&widget);
  // Invisible: the layer's blue background, not the widget's white.
  EXPECT_TRUE(same(graphic_layer_rgb(0, 0), RGBA{0, 0, 255, 255}));
  // This pixel was light and (0, 0) was dark while the icon was visible; both being blue shows
  // that the whole cell was repainted.
  EXPECT_TRUE(same(graphic_layer_rgb(6, 3), RGBA{0, 0, 255, 255}));
}

TEST_F(GraphicLayerTest, GrowthKeepsPixelsAndBlitsAreClipped) {
  start(12, 8);
  TextAt right(0, 0, 1, "ABC");  // pixels 6..23, the display has 12 columns
  right.draw();
  // The text ends at cell 4, and 4 * 6 is 24 columns: LCOLS follows the framebuffer, not the 12
  // columns of the display.
  EXPECT_EQ(LCOLS, 24);
  EXPECT_EQ(LROWS, 8);
  EXPECT_EQ(blits(), (std::vector<Blit>{{0, 6, 8, 6}}));
  EXPECT_TRUE(same(graphic_layer_pixel(0, 0, 20), RGBA{0, 0, 0, 255}));  // the C stays in the framebuffer
  TextAt below(0, 2, 0, "x");
  below.draw();
  // Row 2 covers pixel rows 16 to 23. The columns stay at 24, and the pixel checked next must
  // survive the move to the larger framebuffer.
  EXPECT_EQ(LROWS, 24);
  EXPECT_TRUE(same(graphic_layer_pixel(0, 0, 20), RGBA{0, 0, 0, 255}));
  EXPECT_TRUE(same(graphic_layer_pixel(0, 10, 20), RGBA{255, 255, 255, 0}));  // layer 0 grows with the background
  EXPECT_TRUE(same(graphic_layer_pixel(1, 10, 20), NO_COL));
  EXPECT_EQ(blits().size(), 1u);  // below the display: nothing sent

  struct Clip {
    Blit asked;
    std::vector<Blit> sent;
  };
  // The framebuffer is 24x24 by now, yet row 8 and column 12 send nothing: blits are cut to the
  // display. In the first case rows -3 to 1 and columns -2 to 1 leave 2x2 pixels at the origin.
  // The last one ends at row -1, just above the display.
  const Clip clips[] = {
      {{-3, -2, 5, 4}, {{0, 0, 2, 2}}}, {{7, 11, 9, 9}, {{7, 11, 1, 1}}}, {{8, 0, 1, 1}, {}},
      {{0, 12, 1, 1}, {}},             {{0, 0, 0, 5}, {}},               {{-5, 0, 5, 1}, {}},
  };
  for (const Clip& c : clips) {
    blits().clear();
    graphic_layer_blit(c.asked.row, c.asked.col, c.asked.height, c.asked.width);
    EXPECT_EQ(blits(), c.sent) << c.asked.row << "," << c.asked.col;
  }
}

TEST_F(GraphicLayerTest, AbsurdPositionIsRefusedOnce) {
  start(12, 8);
  // About a million cells each way. The draw must give up before the framebuffer grows, and the
  // second draw must not repeat the message.
  TextAt far(0, 1 << 20, 1 << 20, "x");
  EXPECT_EQ(far.draw(), 0);
  EXPECT_EQ(far.draw(), 0);
  EXPECT_EQ(LROWS, 8);
  EXPECT_EQ(log.all().size(), 1u) << log.joined();
}

TEST_F(GraphicLayerTest, LayerOutOfBoundsChangesNothing) {
  start(12, 8);
  TextAt text(3, 0, 0, "X");
  // A text on a bad layer still returns 0 and tells of it only in the log, while the bar and the
  // icon below return -1.
  EXPECT_EQ(text.draw(), 0);
  BarAt bar(DIR_EAST, 1, 1, 1);
  bar.widget.layer = 3;
  EXPECT_EQ(bar.draw(), -1);
  Widget icon_widget;
  WidgetIcon icon;
  icon_widget.layer = -1;
  icon_widget.data = &icon;
  EXPECT_EQ(graphic_layer_icon_draw(&icon_widget), -1);
  EXPECT_EQ(log.all(), (std::vector<std::string>{"G: layer 3 out of bounds (0..2)", "G: layer 3 out of bounds (0..2)",
                                                 "G: layer -1 out of bounds (0..2)"}));
  EXPECT_TRUE(blits().empty());
  EXPECT_EQ(picture(0, 0, 8, 12), std::vector<std::string>(8, "............"));
}

TEST_F(GraphicLayerTest, GreetingShowsWhatFits) {
  start(36, 8);  // 6 text columns: not even "Statium" fits
  EXPECT_EQ(graphic_layer_greet(nullptr, nullptr), 0);
  EXPECT_TRUE(blits().empty());
  TearDown();
  start(132, 32);  // 22 columns, 4 rows
  // Returns 1 once something was shown, 0 when nothing fits. The cells become pixels by 6: the
  // banner starts at 1 * 6 = 6 and is 20 * 6 = 120 wide. The last line has 25 characters for 22
  // columns and is left out whole.
  EXPECT_EQ(graphic_layer_greet("line three", "this one is much too long"), 1);
  // Banner centred: (22 - 20) / 2 = 1 cell; address (22 - 21) / 2 = 0; the
  // third line (22 - 10) / 2 = 6 cells; the fourth does not fit.
  EXPECT_EQ(blits(), (std::vector<Blit>{{0, 6, 8, 120}, {8, 0, 8, 126}, {16, 36, 8, 60}}));
}

TEST_F(GraphicLayerTest, ClearEmptiesEveryLayerAndBlitsTheDisplay) {
  start(12, 8);
  TextAt text(2, 0, 0, "##");
  text.draw();
  // Forgets the blit of the text, so the one found below comes from the clear, which sends the
  // full display and not just the two cells used.
  blits().clear();
  EXPECT_EQ(graphic_layer_clear(), 0);
  EXPECT_EQ(blits(), (std::vector<Blit>{{0, 0, 8, 12}}));
  EXPECT_EQ(picture(0, 0, 8, 12), std::vector<std::string>(8, "............"));
}

// Reads the two tables directly, without a started layer. Each code has kFontRows bytes, one per
// pixel row, starting at code * kFontRows.
TEST(GraphicFont, CoversItsCodesWithinTheCellShape) {
  const unsigned char* normal = graphic_font(false);
  const unsigned char* bold = graphic_font(true);
  for (int code = 0; code < kFontCodes; ++code) {
    bool covered = (code >= 0x21 && code <= 0x7F) || code == 0xB0 || code == 0xE1 || code == 0xE2 || code == 0xEF ||
                   code == 0xF5;
    bool any = false;
    for (int row = 0; row < kFontRows; ++row) {
      unsigned char n = normal[code * kFontRows + row], b = bold[code * kFontRows + row];
      any = any || n != 0;
      // A normal glyph keeps to the low five bits. A bold one may use a sixth, the room for its
      // wider strokes, and must contain every pixel of the normal one.
      EXPECT_EQ(n & ~0x1F, 0) << code;
      EXPECT_EQ(b & ~0x3F, 0) << code;
      EXPECT_EQ(b & n, n) << code;
      if (row == 7 && code != 'p' && code != 'q') {
        EXPECT_EQ(n, 0) << code;
      }
    }
    // Works both ways: a covered code needs at least one pixel, and any other code, the space
    // included, must be empty.
    EXPECT_EQ(any, covered) << code;
  }
  // Shows that the exception for the last row is really used: the descender of the p reaches it.
  EXPECT_NE(normal['p' * kFontRows + 7], 0);
}

}  // namespace
