// Keypad widgets and the keypad layer (key values, actions, the first bound
// widget wins), timer widgets (polling, the 10 ms floor, changing intervals)
// and GPO widgets (one-shot and repeated steps).
#include <string>
#include <utility>
#include <vector>

#include "drivers/generic/drv_generic_gpio.h"
#include "drivers/generic/drv_generic_keypad.h"
#include "tests/sim/sim_gpio.h"
#include "widget_class_env.h"
#include "widgets/widget_keypad.h"
#include "widgets/widget_timer.h"

namespace {

using Settings = std::vector<std::pair<const char*, const char*>>;

// Gives -1 for a variable that does not exist, so a missing one cannot pass for the 0 or higher
// that the tests expect.
double number_of(const char* variable) {
  Variable* v = eval_find_variable(variable);
  return v != nullptr ? result_to_number(&v->value) : -1;
}

// Loads widgets through the same settings and add_widget path for all three kinds, then drives
// them by key presses or by moving the time forward.
class KeypadTimerGpoTest : public WidgetClassTest {
 protected:
  void SetUp() override {
    WidgetClassTest::SetUp();
    // The layer and the timer class are set up before place() adds a widget of their kind.
    ASSERT_EQ(keypad_layer_init("Display:Test", "Test"), 0);
    ASSERT_EQ(widget_timer_register(), 0);
  }
  void TearDown() override {
    WidgetClassTest::TearDown();
    // translate_key is global, so a function set by one test would otherwise still translate keys
    // in the next.
    translate_key = nullptr;
    // Runs after the keypad and timer tests too, although only GpoWidgetTest attaches the
    // simulated chip.
    sim_gpio_detach();
  }
  // The settings have to be stored before add_widget, which reads them as it loads the widget.
  // Values are expressions, so text needs quotes of its own: "'up'" is a string, "on" a variable.
  // number is the output for a GPO and stays 0 for the other kinds.
  static Widget* place(const char* name, int kind, const char* wclass, const Settings& settings, int number = 0) {
    set(name, "class", wclass);
    for (const auto& [key, value] : settings) set(name, key, value);
    EXPECT_EQ(add_widget(name, kind, 0, number, 0), 0) << name;
    // A new widget goes to the end of the list, so the last one is the one just added.
    return widget_at(widget_count() - 1);
  }
  static Widget* keypad(const char* name, const Settings& settings) {
    return place(name, WIDGET_KIND_KEYPAD, "'keypad'", settings);
  }
  static Widget* timer(const char* name, const Settings& settings) {
    return place(name, WIDGET_KIND_TIMER, "'timer'", settings);
  }
};

// Raw codes are key values here, so tests press values directly.
int same_value(int raw) { return raw; }

TEST_F(KeypadTimerGpoTest, KeypadKeyValueFromPositionAndState) {
  struct Case {
    Settings settings;
    int key;
  };
  // A key value is the state plus the position: pressed 64 or released 128, with up 1, down 2,
  // left 4, right 8, confirm 16 and cancel 32. So released and up give 129. Without settings it is
  // pressed and confirm, 64 + 16 = 80, and unknown words fall back to the same two. Case is
  // ignored.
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
    // find answers 0 for the widget's own key and -1 for any other; one above the key stands in
    // for the others.
    EXPECT_EQ(w->wclass->find(w, &key), 0) << name;
    key = c.key + 1;
    EXPECT_EQ(w->wclass->find(w, &key), -1) << name;
  }
  // Unknown words such as 'sideways' and 'held' take their defaults without a message.
  EXPECT_TRUE(log.all().empty()) << log.joined();
}

TEST_F(KeypadTimerGpoTest, PressRunsTheBoundActionOfTheFirstWidget) {
  eval_set_number("page", 0);
  eval_set_number("other", 0);
  keypad("Next", {{"position", "'up'"}, {"expression", "page = page + 1"}});
  keypad("Same", {{"position", "'up'"}, {"expression", "other = other + 1"}});
  keypad("Back", {{"position", "'down'"}, {"expression", "page = page - 1"}});
  translate_key = same_value;

  // The return value is the translated key, whether or not a widget is bound to it.
  EXPECT_EQ(keypad_layer_press(WIDGET_KEY_PRESSED + WIDGET_KEY_UP), 65);
  EXPECT_EQ(keypad_layer_press(65), 65);
  EXPECT_EQ(number_of("page"), 2);
  // "Same" is bound to the same key but was added later, so the search ends at "Next" before
  // reaching it.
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
  // Drawing a keypad widget is what runs its action: page is 1 here, so page + 1 gives 2.
  EXPECT_EQ(next->wclass->draw(next), 2);
}

TEST_F(KeypadTimerGpoTest, PressWithoutTranslationLooksForValueZero) {
  eval_set_number("page", 0);
  keypad("Next", {{"expression", "page = page + 1"}});
  // 80 is the default key of "Next", so the widget would run if the raw code were used as it is.
  // With no translate_key the value looked up is 0, which matches nothing.
  EXPECT_EQ(keypad_layer_press(80), 0);
  EXPECT_EQ(number_of("page"), 0);
}

// A binding without an expression still owns its key (the first bound
// widget wins) and does nothing, without a word, on every press.
TEST_F(KeypadTimerGpoTest, KeypadWithoutExpressionTakesItsKeyQuietly) {
  eval_set_number("page", 0);
  keypad("Empty", {{"position", "'up'"}});
  keypad("Next", {{"position", "'up'"}, {"expression", "page = page + 1"}});
  translate_key = same_value;
  EXPECT_EQ(keypad_layer_press(65), 65);
  EXPECT_EQ(keypad_layer_press(65), 65);
  // "Next" shares the key, so a page still at 0 shows that the search stopped at "Empty".
  EXPECT_EQ(number_of("page"), 0);
  EXPECT_TRUE(log.all().empty()) << log.joined();
}

TEST_F(KeypadTimerGpoTest, TimerRunsEveryTenMillisecondsAtLeast) {
  eval_set_number("n", 0);
  eval_set_number("on", 1);
  timer("Fast", {{"expression", "n = n + 1"}, {"update", "0"}, {"active", "on"}});
  EXPECT_EQ(number_of("n"), 1);  // init runs the first step
  advance(9);
  EXPECT_EQ(number_of("n"), 1);
  // This makes 10 ms since the first step, so the second one runs; the next 10 ms bring the third.
  advance(1);
  advance(10);
  EXPECT_EQ(number_of("n"), 3);

  // Inactive: nothing runs, but the condition is still polled.
  eval_set_number("on", 0);
  // Advances in single intervals, so that each poll of the condition gets its turn.
  for (int i = 0; i < 5; ++i) advance(10);
  EXPECT_EQ(number_of("n"), 3);
  eval_set_number("on", 1);
  // One interval is enough to resume, because the timer kept running while its expression was
  // skipped.
  advance(10);
  EXPECT_EQ(number_of("n"), 4);
}

TEST_F(KeypadTimerGpoTest, TimerDefaultsAndChangedInterval) {
  eval_set_number("n", 0);
  eval_set_number("every", 1000);
  // The first step runs at load and arms the timer with the 1000 ms that "every" holds at that
  // moment.
  timer("Slow", {{"expression", "n = n + 1"}, {"update", "every"}});
  eval_set_number("every", 500);
  advance(500);  // the step in flight keeps its 1000 ms
  EXPECT_EQ(number_of("n"), 1);
  // At 1000 ms the step runs and reads the interval anew, so the following one is due at 1500 ms.
  advance(500);
  EXPECT_EQ(number_of("n"), 2);
  advance(500);  // the new interval from the next step on
  EXPECT_EQ(number_of("n"), 3);

  // A separate variable, because "Slow" is still running and goes on counting n.
  eval_set_number("m", 0);
  timer("Default", {{"expression", "m = m + 1"}});
  // Without an update setting the interval is 100 ms: nothing yet at 90, the second step at 100.
  advance(90);  // outside the timers' slack
  EXPECT_EQ(number_of("m"), 1);
  advance(10);
  EXPECT_EQ(number_of("m"), 2);
}

TEST_F(KeypadTimerGpoTest, TimerWithHugeOrNonNumericUpdateStaysSane) {
  eval_set_number("n", 0);
  timer("Huge", {{"expression", "n = n + 1"}, {"update", "10 ^ 300"}});
  timer("Text", {{"expression", "n = n + 1"}, {"update", "'soon'"}});
  // Both timers count in n, and each has run its first step at load.
  EXPECT_EQ(number_of("n"), 2);
  advance(10);  // 'soon' is 0, raised to 10 ms; 10 ^ 300 is cut to the int range
  EXPECT_EQ(number_of("n"), 3);
}

class GpoWidgetTest : public KeypadTimerGpoTest {
 protected:
  void SetUp() override {
    // The chip has to be there before gpio_layer_init runs. The inherited TearDown detaches it.
    sim_gpio_attach(0, 2);
    KeypadTimerGpoTest::SetUp();
    ASSERT_EQ(gpio_layer_init("Display:Test", "Test"), 0);
    // Drops whatever was written during setup, so the tests see only the writes of their widgets.
    sim_gpio.writes.clear();
  }
  static Widget* gpo(const char* name, const Settings& settings, int output) {
    return place(name, WIDGET_KIND_GPO, "'gpo'", settings, output);
  }
};

TEST_F(GpoWidgetTest, UpdateZeroSetsTheOutputOnceAtLoad) {
  eval_set_number("level", 3);
  eval_set_number("evaluated", 0);
  // The last part of the expression is its value, so level goes to the output while evaluated
  // counts the runs.
  gpo("Once", {{"expression", "evaluated = evaluated + 1; level"}, {"update", "0"}}, 1);
  // Each entry is a pair of output and value: output 1 was set to 3.
  EXPECT_EQ(sim_gpio.writes, (std::vector<std::pair<int, int>>{{1, 3}}));
  eval_set_number("level", 4);
  advance(1000);
  advance(1000);
  EXPECT_EQ(number_of("evaluated"), 1);
  EXPECT_EQ(sim_gpio.writes.size(), 1u);
}

TEST_F(GpoWidgetTest, RepeatsAtItsUpdateInterval) {
  eval_set_number("level", 1);
  gpo("Blink", {{"expression", "level"}, {"update", "200"}}, 0);
  eval_set_number("level", 0);
  advance(100);
  EXPECT_EQ(sim_gpio.writes.size(), 1u);
  // 200 ms after loading, the expression runs again and finds level at 0. The value differs from
  // the last one, so a second write follows.
  advance(100);
  EXPECT_EQ(sim_gpio.writes, (std::vector<std::pair<int, int>>{{0, 1}, {0, 0}}));
}

TEST_F(GpoWidgetTest, FractionalUpdateSetsOnceInsteadOfSpinning) {
  eval_set_number("evaluated", 0);
  // As a whole number of milliseconds 0.5 becomes 0, which means set once, as in the test with
  // update 0.
  gpo("Spin", {{"expression", "evaluated = evaluated + 1"}, {"update", "0.5"}}, 0);
  struct timespec delay;
  // timer_process returns -1 when no timer is waiting, so the widget left none behind.
  EXPECT_EQ(timer_process(&delay), -1);  // no zero-delay chain was started
  EXPECT_EQ(number_of("evaluated"), 1);
}

TEST_F(GpoWidgetTest, MissingExpressionWarnsAndGivesZero) {
  gpo("Dark", {}, 0);
  EXPECT_EQ(log.all(), std::vector<std::string>{"Warning: widget Widget:Dark has no expression"});
  EXPECT_TRUE(sim_gpio.writes.empty());  // 0 is what the output already has
}

}  // namespace
