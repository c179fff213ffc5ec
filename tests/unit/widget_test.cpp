#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "eval/evaluator.h"
#include "log_capture.h"
#include "widgets/layout.h"
#include "widgets/widget.h"

namespace {

struct Placed {
  std::string name;
  int layer, row, col;
  bool has_parent;
};
std::vector<Placed> placed;

// Runs from within add_widget() once the name, position and parent are set, so the copy shows the
// finished placement. Refused widgets never get here, which is why placed lists successes only.
int record_init(Widget* w) {
  placed.push_back({w->name, w->layer, w->row, w->col, w->parent != nullptr});
  return 0;
}

// Follows the contract of a class's find: 0 means this widget matches the key, anything else
// passes on to the next one.
int find_by_row(Widget* w, void* key) { return w->row == *static_cast<int*>(key) ? 0 : -1; }

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    placed.clear();
    register_widget({"text", WIDGET_KIND_GRID, record_init, nullptr, nullptr, nullptr});
    register_widget({"gpo", WIDGET_KIND_GPO, record_init, nullptr, nullptr, nullptr});
    register_widget({"timer", WIDGET_KIND_TIMER, record_init, nullptr, nullptr, nullptr});
    // The only class here with a find function, so the only one find_widget() can return.
    register_widget({"keypad", WIDGET_KIND_KEYPAD, record_init, nullptr, find_by_row, nullptr});
  }
  void TearDown() override {
    // Also empties the class list; otherwise the next SetUp would be refused as registering
    // duplicates.
    widget_quit_all();
    config_exit();
    eval_free_variables();
  }
  void widget(const char* name, const char* wclass) { config_add(std::string("Widget:") + name, "class", wclass, 0); }
  LogCapture log;
};

TEST_F(WidgetTest, ColourTexts) {
  struct Case {
    const char* text;
    int ok;
    RGBA rgba;
  };
  // Eight digits carry alpha in the last pair, so 80 becomes 128; other lengths get 255. Short
  // texts are not expanded: "fff" is the number 0x000fff, giving red 0, green 15, blue 255. The
  // 'g' stops the number before the end of the text, which makes it illegal.
  const Case cases[] = {
      {"ff0000", 0, {255, 0, 0, 255}}, {"00ff0080", 0, {0, 255, 0, 128}}, {"fff", 0, {0, 15, 255, 255}},
      {"12345g", -1, {}},              {"", -1, {}},
  };
  for (const Case& c : cases) {
    RGBA got;
    EXPECT_EQ(color_parse(c.text, &got), c.ok) << c.text;
    if (c.ok == 0) {
      EXPECT_EQ((std::vector<int>{got.R, got.G, got.B, got.A}),
                (std::vector<int>{c.rgba.R, c.rgba.G, c.rgba.B, c.rgba.A}))
          << c.text;
    }
  }
}

TEST_F(WidgetTest, IllegalColourIsReportedAndTheWidgetStillCreated) {
  widget("W", "'Text'");
  config_add("Widget:W", "foreground", "'12345g'", 0);
  config_add("Widget:W", "background", "''", 0);
  ASSERT_EQ(add_widget("W", WIDGET_KIND_GRID, 1, 0, 0), 0);
  // One message only: the empty background counts as not set and is passed over silently.
  EXPECT_EQ(log.all(), std::vector<std::string>{"widget 'W': ignoring illegal foreground color '12345g'"});
  EXPECT_EQ(widget_at(0)->fg_valid, 0);
}

TEST_F(WidgetTest, ClassRefusals) {
  widget("T", "'timer'");
  widget("X", "'clock'");
  // The refusals come from different checks: T has a known class of another kind, X names a class
  // nobody registered, and None has no class entry at all.
  EXPECT_EQ(add_widget("T", WIDGET_KIND_GRID, 1, 0, 0), -1);
  EXPECT_EQ(add_widget("T", WIDGET_KIND_PIXEL, 1, 0, 0), -1);
  EXPECT_EQ(add_widget("X", WIDGET_KIND_GRID, 1, 0, 0), -1);
  EXPECT_EQ(add_widget("None", WIDGET_KIND_GRID, 1, 0, 0), -1);
  EXPECT_EQ(log.all(), (std::vector<std::string>{"widget 'T': class 'timer' not applicable",
                                                 "widget 'T': class 'timer' not applicable",
                                                 "widget 'X': class 'clock' not supported",
                                                 "error: widget 'None' has no class!"}));
  // Class names compare without regard to case, so TEXT collides with text. The duplicate check is
  // reached only because every add_widget() above failed; one placed widget would bring the other
  // refusal first.
  EXPECT_EQ(register_widget({"TEXT", WIDGET_KIND_GRID, nullptr, nullptr, nullptr, nullptr}), -1);
  EXPECT_TRUE(log.contains("internal error: widget 'TEXT' already exists!"));
}

TEST_F(WidgetTest, RegistrationClosesWithTheFirstWidget) {
  widget("W", "'text'");
  add_widget("W", WIDGET_KIND_GRID, 1, 0, 0);
  EXPECT_EQ(register_widget({"bar", WIDGET_KIND_GRID, nullptr, nullptr, nullptr, nullptr}), -1);
  EXPECT_TRUE(log.contains("internal error: register_widget(bar) after add_widget()"));
}

TEST_F(WidgetTest, BufferHoldsExactly256Widgets) {
  widget("W", "'text'");
  // Rows 0 to 255 fill the buffer, and the next call is the 257th.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(add_widget("W", WIDGET_KIND_GRID, 1, i, 0), 0);
  EXPECT_EQ(add_widget("W", WIDGET_KIND_GRID, 1, 0, 0), -1);
  EXPECT_TRUE(log.contains("internal error: widget buffer full!"));
  EXPECT_FALSE(placed[0].has_parent);
  // A repeated name gets the first widget of that name as parent, so all but number 0 have one.
  EXPECT_TRUE(placed[255].has_parent);
}

TEST_F(WidgetTest, FindWidgetAsksTheClassInCreationOrder) {
  widget("K1", "'keypad'");
  widget("K2", "'keypad'");
  add_widget("K1", WIDGET_KIND_KEYPAD, 0, 4, 0);
  add_widget("K2", WIDGET_KIND_KEYPAD, 0, 7, 0);
  int key = 7;
  // K1 sits in row 4 and declines key 7, so the search moves on to K2.
  ASSERT_NE(find_widget(WIDGET_KIND_KEYPAD, &key), nullptr);
  EXPECT_EQ(find_widget(WIDGET_KIND_KEYPAD, &key)->name, "K2");
  key = 9;
  EXPECT_EQ(find_widget(WIDGET_KIND_KEYPAD, &key), nullptr);
}

TEST_F(WidgetTest, LayoutKeysPlaceWidgetsInSortedOrder) {
  widget("A", "'text'");
  widget("CPUBar", "'text'");
  widget("Light", "'gpo'");
  widget("Tick", "'timer'");
  const char* layout = "Layout:L";
  // Keys are compared in lower case and their numbers count from 1, so ROW1.COL10 means row 0,
  // column 9. Without a layer prefix the layer is 1.
  config_add(layout, "Row1.Col1", "'A'", 0);
  config_add(layout, "ROW1.COL10", "'A'", 0);
  config_add(layout, "row1.col2", "'CPU' . 'Bar'", 0);
  config_add(layout, "Layer:0.Row2.Col3", "'A'", 0);
  config_add(layout, "Layer:3.Row1.Col1", "'A'", 0);
  config_add(layout, "Layer:-1.Row1.Col1", "'A'", 0);
  config_add(layout, "Layer:1.X1.Y1", "'A'", 0);
  config_add(layout, "gpo2", "'Light'", 0);
  config_add(layout, "Timer1", "'Tick'", 0);
  // The next two keys have text after the column number and so place nothing, and the one after
  // them names an empty widget. None of the three logs a message.
  config_add(layout, "row1.col1.x", "'A'", 0);
  config_add(layout, "row3.col1x", "'A'", 0);
  config_add(layout, "row4.col1", "''", 0);
  layout_load("L");

  std::vector<std::string> got;
  for (const Placed& p : placed) {
    // Written as name@layer,row,col, with ^ for a widget that has a parent.
    got.push_back(p.name + "@" + std::to_string(p.layer) + "," + std::to_string(p.row) + "," +
                  std::to_string(p.col) + (p.has_parent ? "^" : ""));
  }
  // The order is that of the sorted key texts, not of the entries above: "row1.col10" precedes
  // "row1.col2" because '1' sorts before '2'. The layer:0 placement of A comes first, so the later
  // ones carry the ^.
  EXPECT_EQ(got, (std::vector<std::string>{"Light@0,1,0", "A@0,1,2", "A@1,0,0^", "A@1,0,9^", "CPUBar@1,0,1",
                                           "Tick@0,0,0"}));
  EXPECT_EQ(log.all(), (std::vector<std::string>{"Layout:L: layer -1 out of bounds (0..2)",
                                                 "widget 'A': class 'text' not applicable",
                                                 "Layout:L: layer 3 out of bounds (0..2)"}));
}

}  // namespace
