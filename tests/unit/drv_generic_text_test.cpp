// Text display layer: minimal updates, layout growth, the splash screen and
// icon characters, checked on a recording display.
#include "drivers/generic/layers/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/keypad.h"
#include "drivers/generic/drv_screen.h"
#include "eval/evaluator.h"
#include "log_capture.h"
#include "tests/sim/recording_display.h"
#include "widgets/widget_icon.h"
#include "widgets/widget_text.h"

namespace {

namespace rd = recording_display;
using Writes = std::vector<RecordedWrite>;

constexpr const char* kSection = "Display:Test";

// A text widget record filled by hand, as the text widget would leave it.
struct TextAt {
  Widget widget;
  WidgetText text;
  TextAt(int row, int col) {
    widget.name = "T";
    widget.row = row;
    widget.col = col;
    widget.data = &text;
  }
  int draw(const std::string& shown) {
    text.buffer = shown;
    return text_layer_draw(&widget);
  }
};

// An icon record: frame f has every row set to pattern[f].
struct IconAt {
  Widget widget;
  WidgetIcon icon;
  IconAt(const char* name, int row, int col, std::vector<unsigned char> patterns) {
    widget.name = name;
    widget.row = row;
    widget.col = col;
    widget.data = &icon;
    icon.maps = static_cast<int>(patterns.size());
    for (unsigned char p : patterns) icon.bitmap.insert(icon.bitmap.end(), YRES, p);
    show(1);
  }
  void show(double visible) { result_set_number(icon.visible.value, visible); }
  int draw() { return text_layer_icon_draw(&widget); }
};

class TextLayerTest : public ::testing::Test {
 protected:
  void start(const DisplayGeometry& geometry = {}) {
    rd::install(geometry);
    ASSERT_EQ(text_layer_init(kSection, "Test"), 0);
  }
  void TearDown() override {
    text_layer_quit();
    text_layer_reset();
    drv_reset();
    config_exit();
    eval_free_functions();
    eval_free_variables();
  }
  static double evaluate(const char* text) {
    Expression e;
    Result r;
    eval_compile(text, e);
    eval_tree(e, r);
    return result_to_number(&r);
  }
  LogCapture log{1};
};

TEST_F(TextLayerTest, SendsNothingWhenTheSameTextIsDrawnAgain) {
  start();
  TextAt t(1, 2);
  t.draw("hello");
  EXPECT_EQ(rd::writes(), (Writes{{1, 2, "hello"}}));
  EXPECT_EQ(rd::row(1), "  hello             ");
  rd::forget_calls();
  t.draw("hello");
  EXPECT_TRUE(rd::writes().empty());
  t.draw("help!");
  EXPECT_EQ(rd::writes(), (Writes{{1, 5, "p!"}}));
}

TEST_F(TextLayerTest, MergesRunsAcrossUpToGotoCostUnchangedCells) {
  struct Case {
    int goto_cost;
    std::string changed;  // over a blank row; 'x' marks the changed cells
    Writes expected;
  };
  const Case cases[] = {
      {1, "  x x", {{0, 2, "x x"}}},
      {1, "  x  x", {{0, 2, "x"}, {0, 5, "x"}}},
      {2, "x  x   x", {{0, 0, "x  x"}, {0, 7, "x"}}},
      {0, "  xx x", {{0, 2, "xx"}, {0, 5, "x"}}},
      {5, "x     x", {{0, 0, "x     x"}}},  // the run never extends past its last change
  };
  for (const Case& c : cases) {
    start({.goto_cost = c.goto_cost});
    TextAt t(0, 0);
    t.draw(c.changed + std::string(20 - c.changed.size(), ' '));
    EXPECT_EQ(rd::writes(), c.expected) << "GOTO_COST " << c.goto_cost << " '" << c.changed << "'";
  }
}

TEST_F(TextLayerTest, TextPastTheRightEdgeGrowsTheLayoutAndSendsOnlyVisibleCells) {
  start();
  TextAt t(0, 18);
  t.draw("abcdef");
  EXPECT_EQ(LCOLS, 24);
  EXPECT_EQ(LROWS, 4);
  EXPECT_EQ(evaluate("Layout::width()"), 24);
  EXPECT_EQ(rd::writes(), (Writes{{0, 18, "ab"}}));
  EXPECT_EQ(std::string(text_layer_layout_buffer() + 18, 6), "abcdef");
}

TEST_F(TextLayerTest, CellsOutsideTheDisplayAreKeptButNeverSent) {
  start();
  TextAt below(5, 3);
  below.draw("abc");
  EXPECT_EQ(LROWS, 6);
  EXPECT_EQ(LCOLS, 20);
  EXPECT_TRUE(rd::writes().empty());
  EXPECT_EQ(std::string(text_layer_layout_buffer() + 5 * 20 + 3, 3), "abc");

  TextAt left(2, -2);  // cells left of column 0 are not written
  left.draw("abcd");
  EXPECT_EQ(rd::writes(), (Writes{{2, 0, "cd"}}));

  TextAt far(100000, 100000);  // an absurd position is refused, not allocated
  far.draw("x");
  EXPECT_EQ(LROWS, 6);
  EXPECT_TRUE(log.contains("Test: layout of 100001 rows and 100001 columns is too large"));
}

TEST_F(TextLayerTest, GrowingKeepsWhatWasDrawn) {
  start({.rows = 2, .cols = 4});
  TextAt a(1, 0), b(3, 6);
  a.draw("wxyz");
  b.draw("q");
  ASSERT_EQ(LROWS, 4);
  ASSERT_EQ(LCOLS, 7);
  EXPECT_EQ(std::string(text_layer_layout_buffer(), 28), std::string("       ") + "wxyz   " + "       " + "      q");
}

TEST_F(TextLayerTest, SplashCentresWhatFits) {
  struct Case {
    int rows, cols;
    const char *line1, *line2;
    int shown;
    Writes expected;
  };
  const char* model = "model 40x4";
  const Case cases[] = {
      {2, 16, nullptr, nullptr, 1, {{0, 0, "Statorium 0.10.1"}, {1, 1, "statorium.org"}}},
      {1, 8, "model", nullptr, 1, {{0, 0, "Statium"}}},
      {4, 40, model, "goodbye!", 1,
       {{0, 10, "* Statorium 0.10.1 *"}, {1, 9, "https://statorium.org"}, {2, 15, model}, {3, 16, "goodbye!"}}},
      {4, 20, "a text of 21 columns.", "ok", 1, {{0, 0, "* Statorium 0.10.1 *"}, {1, 3, "statorium.org"}, {3, 9, "ok"}}},
      {3, 13, "x", "not shown", 1, {{0, 0, "* Statorium *"}, {1, 0, "statorium.org"}, {2, 6, "x"}}},
      {1, 6, nullptr, nullptr, 0, {}},
  };
  for (const Case& c : cases) {
    rd::install({.rows = c.rows, .cols = c.cols});
    EXPECT_EQ(text_layer_greet(c.line1, c.line2), c.shown) << c.cols << "x" << c.rows;
    EXPECT_EQ(rd::writes(), c.expected) << c.cols << "x" << c.rows;
  }
  write_text = nullptr;  // the caller still learns that something would show
  EXPECT_EQ(text_layer_greet(nullptr, nullptr), 0);
  DCOLS = 9;
  EXPECT_EQ(text_layer_greet(nullptr, nullptr), 1);
}

TEST_F(TextLayerTest, IconsTakeTheTopCharactersUntilTheReservationIsUsed) {
  start();
  config_add(kSection, "Icons", "2", 0);
  ASSERT_EQ(text_layer_icon_init(), 0);
  EXPECT_EQ(ICONS, 2);
  EXPECT_TRUE(log.contains("Test: reserving 2 of 8 user-defined characters for icons"));

  IconAt first("A", 0, 0, {0x1f}), second("B", 0, 1, {0x11}), third("C", 0, 2, {0x04});
  IconAt first_again("A", 1, 0, {});
  first_again.widget.data = &first.icon;  // a second placement shares the record
  EXPECT_EQ(first.draw(), 0);
  EXPECT_EQ(second.draw(), 0);
  EXPECT_EQ(first_again.draw(), 0);
  EXPECT_EQ(first.icon.ascii, 7);
  EXPECT_EQ(second.icon.ascii, 6);
  EXPECT_EQ(rd::row(0).substr(0, 3), "76 ");
  EXPECT_EQ(rd::row(1).substr(0, 1), "7");
  EXPECT_EQ(rd::define_count(7), 1);
  EXPECT_EQ(rd::glyph(7), std::vector<std::string>(8, "*****"));
  EXPECT_EQ(rd::glyph(6), std::vector<std::string>(8, "*...*"));

  log.clear();
  EXPECT_EQ(third.draw(), -1);
  EXPECT_EQ(third.icon.ascii, -2);
  EXPECT_EQ(log.all(), std::vector<std::string>{"cannot process icon 'C': out of icons"});
  log.clear();
  rd::forget_calls();
  EXPECT_EQ(third.draw(), -1);  // a failed icon stays failed, silently
  EXPECT_TRUE(log.all().empty());
  EXPECT_TRUE(rd::writes().empty());
}

TEST_F(TextLayerTest, IconsSettingOutOfRangeFails) {
  struct Case {
    int chars;
    const char* icons;
    int result, reserved;
  };
  const Case cases[] = {
      {8, nullptr, 0, 0}, {8, "8", 0, 8}, {8, "9", -1, 8}, {8, "-1", -1, 0}, {0, "1", -1, 0}, {0, "0", 0, 0},
  };
  for (const Case& c : cases) {
    start({.chars = c.chars});
    config_exit();
    if (c.icons != nullptr) config_add(kSection, "Icons", c.icons, 0);
    EXPECT_EQ(text_layer_icon_init(), c.result) << c.chars << " " << (c.icons ? c.icons : "none");
    EXPECT_EQ(ICONS, c.reserved) << c.chars << " " << (c.icons ? c.icons : "none");
  }
}

TEST_F(TextLayerTest, InvisibleIconShowsASpaceAndIsNotLoaded) {
  start();
  ICONS = 1;
  IconAt icon("I", 0, 0, {0x01, 0x02});
  icon.show(0);
  icon.draw();
  EXPECT_TRUE(rd::defines().empty());
  EXPECT_EQ(text_layer_layout_buffer()[0], ' ');

  icon.show(1);
  icon.draw();
  EXPECT_EQ(rd::row(0)[0], '7');
  EXPECT_EQ(rd::glyph(7)[0], "....*");

  icon.icon.curmap = 1;  // the next frame while hidden is not loaded
  icon.show(0);
  icon.draw();
  EXPECT_EQ(rd::row(0)[0], ' ');
  EXPECT_EQ(rd::define_count(7), 1);
  EXPECT_EQ(icon.icon.prvmap, 0);

  icon.show(2);
  icon.draw();
  EXPECT_EQ(rd::row(0)[0], '7');
  EXPECT_EQ(rd::glyph(7)[0], "...*.");
}

TEST_F(TextLayerTest, RedefinedIconIsResentOnlyWithRewriteOnDefine) {
  for (int rewrite : {0, 1}) {
    start();
    ICONS = 1;
    REWRITE_ON_DEFINE = rewrite;
    IconAt icon("I", 2, 3, {0x01, 0x02});
    icon.draw();
    rd::forget_calls();
    icon.draw();  // same frame: nothing at all
    EXPECT_TRUE(rd::defines().empty());
    EXPECT_TRUE(rd::writes().empty());
    icon.icon.curmap = 1;
    icon.draw();
    EXPECT_EQ(rd::defines().size(), 1u);
    EXPECT_EQ(rd::writes(), (rewrite ? Writes{{2, 3, "\x07"}} : Writes{})) << "REWRITE_ON_DEFINE " << rewrite;
  }
}

int quits = 0;
int count_quit(Widget*) { return ++quits, 0; }

TEST_F(TextLayerTest, QuitReleasesTheBuffersAndEndsTheWidgets) {
  start();
  ASSERT_EQ(register_widget({"text", WIDGET_KIND_GRID, nullptr, nullptr, nullptr, count_quit}), 0);
  config_add("Widget:W", "class", "'text'", 0);
  ASSERT_EQ(add_widget("W", WIDGET_KIND_GRID, 0, 0, 0), 0);
  quits = 0;
  EXPECT_EQ(text_layer_quit(), 0);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(widget_count(), 0);
  EXPECT_EQ(LROWS, 0);
  TextAt t(0, 0);  // drawing after quit stays inside the (empty) buffers
  t.draw("late");
}

int key_plus_one(int raw) { return raw + 1; }
int read_input(int num) { return num; }
int write_output(int, int value) { return value; }

// The record is the one place a driver tells its outputs and keys: a second
// driver without them must not inherit the hooks of the one before.
TEST_F(TextLayerTest, DescribePublishesTheOutputsAndKeysOfTheRecord) {
  TextDisplay with;
  with.gpio = GpioDisplay{2, 3, read_input, write_output};
  with.translate_key = key_plus_one;
  text_layer_describe(with);
  EXPECT_EQ(GPIS, 2);
  EXPECT_EQ(GPOS, 3);
  EXPECT_EQ(get_gpi, read_input);
  EXPECT_EQ(set_gpo, write_output);
  EXPECT_EQ(translate_key, key_plus_one);
  text_layer_describe(TextDisplay{});
  EXPECT_EQ(GPIS + GPOS, 0);
  EXPECT_EQ(get_gpi, nullptr);
  EXPECT_EQ(set_gpo, nullptr);
  EXPECT_EQ(translate_key, nullptr);
}

}  // namespace

namespace {

// A client's screen over the layout: widgets keep drawing into the layout
// but nothing of it is sent while the screen shows; the layout comes back
// with only the cells that differ, and a display that comes back gets the
// screen.
TEST_F(TextLayerTest, ClientScreenCoversTheLayoutUntilItLeaves) {
  start();
  TextAt t(0, 0);
  t.draw("layout");
  std::string screen(80, ' ');
  screen.replace(20, 6, "client");
  screen.replace(0, 3, "lay");
  rd::forget_calls();
  ASSERT_TRUE(drv_screen_show(screen.c_str(), 4, 20));
  EXPECT_EQ(rd::writes(), (Writes{{0, 3, "   "}, {1, 0, "client"}}));
  rd::forget_calls();
  t.draw("LAYOUT");
  EXPECT_TRUE(rd::writes().empty());
  text_layer_redraw();  // the display came back: the screen, not the layout
  EXPECT_EQ(rd::row(0), "lay                 ");
  EXPECT_EQ(rd::row(1), "client              ");
  rd::forget_calls();
  drv_screen_show(nullptr, 0, 0);
  EXPECT_EQ(rd::writes(), (Writes{{0, 0, "LAYOUT"}, {1, 0, "      "}}));
  // A screen of another size is cut to the display or filled with blanks.
  drv_screen_show("abcdefghij", 2, 5);
  EXPECT_EQ(rd::row(0), "abcde               ");
  EXPECT_EQ(rd::row(1), "fghij               ");
  text_layer_quit();
  EXPECT_FALSE(drv_screen_show(screen.c_str(), 4, 20));  // no layer: nothing to show it on
}

}  // namespace
