// Keypad widgets and the keypad layer: key values from position and state,
// actions, the first bound widget wins.
#include "widget_action_env.h"

namespace {

// Raw codes are key values here, so tests press values directly.
int same_value(int raw) { return raw; }

TEST_F(ActionWidgetTest, KeypadKeyValueFromPositionAndState) {
  struct Case {
    Settings settings;
    int key;
  };
  const Case cases[] = {
      {{}, 80},
      {{{"position", "'Up'"}, {"state", "'released'"}}, 129},
      {{{"position", "'down'"}}, 66},
      {{{"position", "'LEFT'"}, {"state", "'Pressed'"}}, 68},
      {{{"position", "'right'"}, {"state", "'RELEASED'"}}, 136},
      {{{"position", "'cancel'"}}, 96},
      {{{"position", "'confirm'"}}, 80},
      {{{"position", "'sideways'"}, {"state", "'held'"}}, 80},
      {{{"position", "'up' . ''"}}, 65},  // evaluated like every setting
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "K" + std::to_string(n++);
    Widget* w = keypad(name.c_str(), c.settings);
    EXPECT_EQ(static_cast<WidgetKeypad*>(w->data)->key, c.key) << name;
    int key = c.key;
    EXPECT_EQ(w->wclass->find(w, &key), 0) << name;
    key = c.key + 1;
    EXPECT_EQ(w->wclass->find(w, &key), -1) << name;
  }
  EXPECT_TRUE(log.all().empty()) << log.joined();
}

TEST_F(ActionWidgetTest, PressRunsTheBoundActionOfTheFirstWidget) {
  eval_set_number("page", 0);
  eval_set_number("other", 0);
  keypad("Next", {{"position", "'up'"}, {"expression", "page = page + 1"}});
  keypad("Same", {{"position", "'up'"}, {"expression", "other = other + 1"}});
  keypad("Back", {{"position", "'down'"}, {"expression", "page = page - 1"}});
  translate_key = same_value;

  EXPECT_EQ(keypad_layer_press(WIDGET_KEY_PRESSED + WIDGET_KEY_UP), 65);
  EXPECT_EQ(keypad_layer_press(65), 65);
  EXPECT_EQ(number_of("page"), 2);
  EXPECT_EQ(number_of("other"), 0);
  EXPECT_EQ(keypad_layer_press(66), 66);
  EXPECT_EQ(number_of("page"), 1);

  // An unbound value does nothing and is returned.
  EXPECT_EQ(keypad_layer_press(WIDGET_KEY_RELEASED + WIDGET_KEY_UP), 129);
  EXPECT_EQ(number_of("page"), 1);

  // The action's value, truncated, is what draw returns.
  int up = 65;
  Widget* next = find_widget(WIDGET_KIND_KEYPAD, &up);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->name, "Next");
  EXPECT_EQ(next->wclass->draw(next), 2);
}

TEST_F(ActionWidgetTest, PressWithoutTranslationLooksForValueZero) {
  eval_set_number("page", 0);
  keypad("Next", {{"expression", "page = page + 1"}});
  EXPECT_EQ(keypad_layer_press(80), 0);
  EXPECT_EQ(number_of("page"), 0);
}

// A binding without an expression still owns its key (the first bound
// widget wins) and does nothing, without a word, on every press.
TEST_F(ActionWidgetTest, KeypadWithoutExpressionTakesItsKeyQuietly) {
  eval_set_number("page", 0);
  keypad("Empty", {{"position", "'up'"}});
  keypad("Next", {{"position", "'up'"}, {"expression", "page = page + 1"}});
  translate_key = same_value;
  EXPECT_EQ(keypad_layer_press(65), 65);
  EXPECT_EQ(keypad_layer_press(65), 65);
  EXPECT_EQ(number_of("page"), 0);
  EXPECT_TRUE(log.all().empty()) << log.joined();
}

}  // namespace
