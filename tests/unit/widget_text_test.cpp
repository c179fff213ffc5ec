// Text widget: formatting, alignment, update timing and the marquee.
#include "widgets/widget_text.h"

#include <string>
#include <utility>
#include <vector>

#include "widget_class_env.h"

namespace {

std::vector<std::string> drawn;  // the buffer at every draw

// Copies the text, since the widget reuses its buffer for the next draw.
int record_draw(Widget* widget) {
  drawn.push_back(static_cast<WidgetText*>(widget->data)->buffer);
  return 0;
}

using Settings = std::vector<std::pair<const char*, const char*>>;

// Runs the real text class with only its draw replaced. Each test sets up a widget through
// place(), moves the fake clock, and reads what was drawn from the drawn list.
class TextWidgetTest : public WidgetClassTest {
 protected:
  void SetUp() override {
    WidgetClassTest::SetUp();
    drawn.clear();
    WidgetClass text = widget_text_template;
    text.draw = record_draw;
    ASSERT_EQ(register_widget(text), 0);
  }
  // Places a widget with these settings and runs the first timer pass.
  static void place(const Settings& settings, const char* name = "T") {
    set(name, "class", "'text'");
    // Entries must be stored before add_widget(), because the class reads them when the widget is
    // created.
    for (const auto& [key, value] : settings) set(name, key, value);
    ASSERT_EQ(add_widget(name, WIDGET_KIND_GRID, 0, 0, 0), 0);
    pass();
  }
  // Index 0 is the first widget placed, so this suits tests that place just one.
  static WidgetText* text() { return static_cast<WidgetText*>(widget_at(0)->data); }
};

TEST_F(TextWidgetTest, FormatsAndAlignsIntoTheField) {
  struct Case {
    Settings settings;
    const char* shown;
  };
  // Odd padding when centring goes to the right: "abc" in 10 leaves 7 blanks, 3 before and 4
  // after. A number loses decimals until it fits: 123.456 in 5 becomes 123.5, and in 4 even "123."
  // would spend a place on a bare point, so it shows "123 ". At one decimal 99.96 turns into
  // 100.0, five characters for a field of 4, hence "100 ". Prefix "cpu:" and postfix "%" take 5 of
  // 10 places.
  const Case cases[] = {
      {{{"width", "10"}, {"precision", "2"}, {"expression", "3.14159"}, {"align", "'R'"}}, "      3.14"},
      {{{"width", "10"}, {"precision", "2"}, {"expression", "3.14159"}, {"align", "'L'"}}, "3.14      "},
      {{{"width", "10"}, {"precision", "2"}, {"expression", "3.14159"}, {"align", "'C'"}}, "   3.14   "},
      {{{"width", "10"}, {"expression", "'abc'"}, {"align", "'C'"}}, "   abc    "},
      // decimals dropped to fit, then the point, then asterisks
      {{{"width", "5"}, {"precision", "3"}, {"expression", "123.456"}}, "123.5"},
      {{{"width", "4"}, {"precision", "2"}, {"expression", "123.456"}}, "123 "},
      {{{"width", "2"}, {"precision", "0"}, {"expression", "123"}}, "**"},
      // rounding to one decimal carries into a new digit: measured again
      {{{"width", "4"}, {"precision", "2"}, {"expression", "99.96"}}, "100 "},
      // prefix and postfix leave a room of 5
      {{{"width", "10"}, {"precision", "3"}, {"expression", "123.456"}, {"prefix", "'cpu:'"}, {"postfix", "'%'"}},
       "cpu:123.5%"},
      {{{"width", "10"}, {"precision", "2"}, {"expression", "3.14159"}, {"prefix", "'cpu:'"}, {"postfix", "'%'"},
        {"align", "'R'"}},
       "cpu: 3.14%"},
      // a value too long for its room runs on and cuts the postfix off
      {{{"width", "8"}, {"expression", "'abcdefghijkl'"}, {"postfix", "'|'"}}, "abcdefgh"},
      {{{"width", "3"}, {"expression", "'x'"}, {"prefix", "'abcdef'"}}, "abc"},
      {{{"expression", "'default width'"}}, "default wi"},
      {{{"width", "0"}, {"expression", "'abc'"}}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh name gives each case its own configuration section, so a width or prefix of one case
    // cannot leak into the next.
    std::string name = "T" + std::to_string(n++);  // earlier widgets are not due again
    drawn.clear();
    place(c.settings, name.c_str());
    ASSERT_EQ(drawn.size(), 1u) << name;
    EXPECT_EQ(drawn[0], c.shown) << name;
  }
}

TEST_F(TextWidgetTest, OnlyTheFirstLetterOfAlignCounts) {
  struct Case {
    const char* name;
    const char* align;
    int expected;
  };
  // Both cases of the letter are accepted, and the rest of the word is ignored, so 'centre' and
  // 'Centered' mean the same. An unknown letter falls back to left.
  const Case cases[] = {{"A1", "'centre'", ALIGN_CENTER}, {"A2", "'Centered'", ALIGN_CENTER},
                        {"A3", "'c'", ALIGN_CENTER},      {"A4", "'right'", ALIGN_RIGHT},
                        {"A5", "'Marquee'", ALIGN_MARQUEE}, {"A6", "'x'", ALIGN_LEFT}};
  for (const Case& c : cases) {
    place({{"expression", "'ab'"}, {"width", "6"}, {"align", c.align}}, c.name);
    EXPECT_EQ(static_cast<WidgetText*>(widget_at(widget_count() - 1)->data)->align, c.expected) << c.align;
  }
  // The first entry is A1: 6 - 2 leaves four blanks, two on each side. The last is A6, drawn with
  // the fallback.
  EXPECT_EQ(drawn[0], "  ab  ");
  EXPECT_EQ(drawn.back(), "ab    ");
  EXPECT_TRUE(log.contains("widget Widget:A6 has unknown alignment 'x', using 'Left'")) << log.joined();
  // A single line in the log shows that the five known spellings raise no complaint.
  EXPECT_EQ(log.all().size(), 1u) << log.joined();
}

TEST_F(TextWidgetTest, MissingExpressionShowsAnEmptyField) {
  place({{"width", "4"}});
  EXPECT_TRUE(log.contains("Warning: widget Widget:T has no expression"));
  ASSERT_EQ(drawn.size(), 1u);
  // The empty text is still padded to the full width, so the field is blanked on the display.
  EXPECT_EQ(drawn[0], "    ");
}

TEST_F(TextWidgetTest, RedrawsOnlyWhenTheTextChanges) {
  eval_set_number("v", 1);
  place({{"expression", "v"}, {"width", "2"}, {"update", "5"}});  // raised to 10
  EXPECT_EQ(text()->update, 10);
  eval_set_number("v", 2);
  // The variable has already changed, but at 9 ms the timer is not due, so the old text stands
  // until the tenth.
  advance(9);
  EXPECT_EQ(drawn, (std::vector<std::string>{"1 "}));
  advance(1);
  EXPECT_EQ(drawn, (std::vector<std::string>{"1 ", "2 "}));
  advance(10);  // same value again: nothing to draw
  EXPECT_EQ(drawn.size(), 2u);
}

TEST_F(TextWidgetTest, UpdateZeroEvaluatesOnce) {
  eval_set_number("v", 1);
  place({{"expression", "v"}, {"width", "1"}, {"update", "0"}});
  eval_set_number("v", 2);
  // A pass returns -1 when no timer is left to wait for, so the new value of v is never read.
  EXPECT_EQ(advance(5000), -1);  // the one-shot timer is gone
  EXPECT_EQ(drawn, (std::vector<std::string>{"1"}));
}

TEST_F(TextWidgetTest, MarqueeScrollsThroughAWholeCycle) {
  place({{"expression", "'abc'"}, {"align", "'M'"}, {"speed", "10"}});
  // The text enters at the right edge and leaves at the left. With the default width of 10 and 3
  // characters, a cycle has 10 + 3 = 13 steps, the first of them blank.
  const std::vector<std::string> cycle = {
      "          ", "         a", "        ab", "       abc", "      abc ", "     abc  ", "    abc   ",
      "   abc    ", "  abc     ", " abc      ", "abc       ", "bc        ", "c         ",
  };
  // Placing the widget drew step 0, and 25 more ticks make 26 draws, exactly two cycles. Step 13
  // must therefore be blank again.
  for (int step = 1; step < 26; ++step) advance(10);
  ASSERT_EQ(drawn.size(), 26u);
  for (std::size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i], cycle[i % cycle.size()]) << "step " << i;
}

TEST_F(TextWidgetTest, MarqueeRestartsWhenTheTextChanges) {
  eval_set_string("s", "abc");
  // The update interval is three scroll steps long, so both timers fall due together at 30 ms.
  place({{"expression", "s"}, {"align", "'M'"}, {"speed", "10"}, {"width", "4"}, {"update", "30"}});
  advance(10);
  advance(10);  // "  ab"
  eval_set_string("s", "xyz");
  advance(10);  // the update runs first and resets the scroll
  // Without the restart the fourth entry would be a text scrolled three places in; instead it is
  // the blank first step. There is one draw for that tick, not two.
  EXPECT_EQ(drawn, (std::vector<std::string>{"    ", "   a", "  ab", "    "}));
}

TEST_F(TextWidgetTest, AbsurdWidthIsCapped) {
  // The largest 32-bit int. The cap keeps the buffer to 4096 characters, here the x and 4095
  // blanks.
  place({{"width", "2147483647"}, {"expression", "'x'"}});
  EXPECT_EQ(text()->width, 4096);
  EXPECT_TRUE(log.contains("bad 'Widget:T.width' value '2147483647'")) << log.joined();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], "x" + std::string(4095, ' '));
}

// The widgets end before the timers do: a quit text's update and marquee
// steps find no record and draw nothing, and a second quit frees nothing
// twice (both would be memory errors under the sanitizers).
TEST_F(TextWidgetTest, TimersOfAQuitWidgetDrawNothing) {
  place({{"expression", "'abc'"}, {"align", "'M'"}, {"speed", "10"}, {"update", "20"}});
  advance(10);
  ASSERT_EQ(drawn.size(), 2u);
  Widget* widget = widget_at(0);
  EXPECT_EQ(widget->wclass->quit(widget), 0);
  EXPECT_EQ(widget->data, nullptr);
  for (int step = 0; step < 5; ++step) advance(10);
  EXPECT_EQ(drawn.size(), 2u);
  EXPECT_EQ(widget->wclass->quit(widget), 0);
}

}  // namespace
