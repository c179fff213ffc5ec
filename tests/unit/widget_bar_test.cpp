// Bar widget: scaling to fractions with fixed and widening ranges, and the
// direction, style and colour settings.
#include "widgets/widget_bar.h"

#include <string>
#include <utility>
#include <vector>

#include "widget_class_env.h"

namespace {

struct Scale {
  double fraction1, fraction2, low, high;
};
struct Drawn {
  std::string name;
  Scale scale;
};
// Filled by record_draw() for every bar that draws, whichever case placed it, so readers either
// clear it first or filter it by name.
std::vector<Drawn> drawn;

// Copies the numbers out of the record at each draw, because the next tick overwrites them in
// place.
int record_draw(Widget* widget) {
  const WidgetBar* bar = static_cast<WidgetBar*>(widget->data);
  drawn.push_back({widget->name, {bar->fraction1, bar->fraction2, bar->low, bar->high}});
  return 0;
}

using Settings = std::vector<std::pair<const char*, const char*>>;

class BarWidgetTest : public WidgetClassTest {
 protected:
  // The class has to be registered again for each test, since widget_quit_all() in TearDown
  // empties the class list. Only draw is replaced, so scaling and timing run as in the real
  // widget.
  void SetUp() override {
    WidgetClassTest::SetUp();
    drawn.clear();
    WidgetClass bar = widget_bar_template;
    bar.draw = record_draw;
    ASSERT_EQ(register_widget(bar), 0);
  }
  static WidgetBar* place(const char* name, const Settings& settings) {
    set(name, "class", "'bar'");
    // Settings go into the configuration before add_widget(), which reads the section and runs the
    // class's init.
    for (const auto& [key, value] : settings) set(name, key, value);
    EXPECT_EQ(add_widget(name, WIDGET_KIND_GRID, 0, 0, 0), 0);
    // New widgets are appended to the buffer, so the last index is the one just placed.
    return static_cast<WidgetBar*>(widget_at(widget_count() - 1)->data);
  }
};

TEST_F(BarWidgetTest, ScalesToTheFixedOrWideningRange) {
  struct Case {
    Settings settings;
    std::vector<double> values;  // of the variable a, one per tick
    std::vector<Scale> expected;
  };
  // Without min and max the range starts from zero and only widens: 10, 30, 20 gives highs of 10,
  // 30, 30, so the last value reads 20 / 30. A lone -5 gives the range -5..0 and fraction 0. Equal
  // limits of 50 also give 0, where a plain division would have a zero divisor. With expression2
  // both values widen the range: a = 10 gives 10 and 30, hence 1/3 and 1.
  const Case cases[] = {
      {{{"min", "0"}, {"max", "100"}}, {25, 25}, {{0.25, 0.25, 0, 100}, {0.25, 0.25, 0, 100}}},
      {{}, {10, 30, 20}, {{1, 1, 0, 10}, {1, 1, 0, 30}, {2.0 / 3, 2.0 / 3, 0, 30}}},
      {{}, {-5}, {{0, 0, -5, 0}}},
      {{{"min", "50"}, {"max", "50"}}, {50}, {{0, 0, 50, 50}}},
      // outside the configured range: not clamped here
      {{{"min", "0"}, {"max", "100"}}, {150}, {{1.5, 1.5, 0, 100}}},
      {{{"min", "0"}, {"max", "100"}, {"expression2", "a * 3"}}, {25}, {{0.25, 0.75, 0, 100}}},
      {{{"expression2", "a * 3"}}, {10}, {{1.0 / 3, 1, 0, 30}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "S" + std::to_string(n++);
    // The variable gets its first value before the widget exists, so no evaluation can see the
    // last value of the previous case.
    eval_set_number("a", c.values[0]);
    Settings settings = c.settings;
    settings.emplace_back("expression", "a");
    place(name.c_str(), settings);
    drawn.clear();
    for (std::size_t tick = 0; tick < c.values.size(); ++tick) {
      eval_set_number("a", c.values[tick]);
      // The first tick runs at the time of placement, and each later one a second on, so the
      // values and the draws pair up one to one.
      if (tick == 0) pass(); else advance(1000);
    }
    std::vector<Scale> mine;
    // Bars of earlier cases are still placed and may draw in the same passes, so only the draws of
    // this case's name count.
    for (const Drawn& d : drawn) if (d.name == name) mine.push_back(d.scale);
    ASSERT_EQ(mine.size(), c.expected.size()) << name;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      SCOPED_TRACE(name + " tick " + std::to_string(i));
      EXPECT_NEAR(mine[i].fraction1, c.expected[i].fraction1, 1e-9);
      EXPECT_NEAR(mine[i].fraction2, c.expected[i].fraction2, 1e-9);
      EXPECT_EQ(mine[i].low, c.expected[i].low);
      EXPECT_EQ(mine[i].high, c.expected[i].high);
    }
  }
}

TEST_F(BarWidgetTest, DrawsOnEveryTickAtTheRaisedInterval) {
  WidgetBar* bar = place("B", {{"expression", "7"}, {"update", "5"}});
  EXPECT_EQ(bar->update, 10);
  EXPECT_TRUE(log.contains("bad 'Widget:B.update' value '5'")) << log.joined();
  pass();
  // The pass at 0 ms draws once, 9 ms is still too early, and the tenth millisecond brings the
  // second draw. With the configured 5 ms there would already be a draw at 9.
  advance(9);
  EXPECT_EQ(drawn.size(), 1u);
  advance(1);
  EXPECT_EQ(drawn.size(), 2u);  // unchanged value, drawn all the same
}

TEST_F(BarWidgetTest, ReadsDirectionStyleAndColours) {
  struct Case {
    const char* name;
    Settings settings;
    int direction, style;
    const char* message;  // nullptr: none
  };
  const Case cases[] = {
      {"B1", {}, DIR_EAST, STYLE_SOLID, nullptr},
      {"B2", {{"direction", "'north'"}}, DIR_NORTH, STYLE_SOLID, nullptr},
      {"B3", {{"direction", "'w'"}, {"style", "'hollow'"}}, DIR_WEST, STYLE_HOLLOW, nullptr},
      {"B4", {{"direction", "'x'"}}, DIR_EAST, STYLE_SOLID, "widget B4 has unknown direction 'x', using 'East'"},
      {"B5", {{"direction", "'S'"}, {"style", "'Hollow'"}}, DIR_SOUTH, STYLE_SOLID,
       "widget B5 with style \"hollow\" not implemented"},
      {"B6", {{"style", "'solid'"}}, DIR_EAST, STYLE_SOLID, nullptr},
  };
  for (const Case& c : cases) {
    // Messages of the previous case are dropped, so the exact comparison below covers this bar
    // alone.
    log.clear();
    Settings settings = c.settings;
    settings.emplace_back("expression", "1");
    WidgetBar* bar = place(c.name, settings);
    EXPECT_EQ(bar->direction, c.direction) << c.name;
    EXPECT_EQ(bar->style, c.style) << c.name;
    if (c.message == nullptr) {
      EXPECT_TRUE(log.all().empty()) << c.name << ": " << log.joined();
    } else {
      // The whole log is compared, so a second, unexpected message fails the case too.
      EXPECT_EQ(log.all(), std::vector<std::string>{c.message});
    }
  }

  // Setting only barcolor0 must mark index 0 as valid and leave index 1 unset.
  WidgetBar* bar = place("C", {{"expression", "1"}, {"length", "8"}, {"barcolor0", "'ff0000'"}});
  EXPECT_EQ(bar->length, 8);
  EXPECT_EQ(bar->color_valid[0], 1);
  EXPECT_EQ(bar->color[0].R, 255);
  EXPECT_EQ(bar->color_valid[1], 0);
  // Index 0 is B1, placed first in the loop above and given no length.
  EXPECT_EQ(static_cast<WidgetBar*>(widget_at(0)->data)->length, 1);  // the default
}

TEST_F(BarWidgetTest, MissingExpressionIsReportedAndReadsAsZero) {
  place("B", {{"min", "0"}, {"max", "10"}});
  EXPECT_TRUE(log.contains("Warning: widget Widget:B has no expression"));
  pass();
  // The bar is still drawn: the absent expression counts as 0, and (0 - 0) / 10 is 0.
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].scale.fraction1, 0);
}

}  // namespace
