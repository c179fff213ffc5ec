// Shared set-up of the keypad, timer and GPO widget tests: the keypad layer
// and the timer class started, placements of each kind, variables read back.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/keypad.h"
#include "tests/sim/sim_gpio.h"
#include "widget_class_env.h"
#include "widgets/widget_keypad.h"
#include "widgets/widget_timer.h"

using Settings = std::vector<std::pair<const char*, const char*>>;

// Gives -1 for a variable that does not exist, so a check for 0 or for a count of runs fails
// instead of passing on a misspelt name.
inline double number_of(const char* variable) {
  Variable* v = eval_find_variable(variable);
  return v != nullptr ? result_to_number(&v->value) : -1;
}

class ActionWidgetTest : public WidgetClassTest {
 protected:
  void SetUp() override {
    WidgetClassTest::SetUp();
    ASSERT_EQ(keypad_layer_init("Display:Test", "Test"), 0);
    ASSERT_EQ(widget_timer_register(), 0);
  }
  void TearDown() override {
    // The base class quits the widgets first, while the simulated GPIO is still attached.
    // translate_key is a global, so without the reset the next test would inherit this one's
    // mapping.
    WidgetClassTest::TearDown();
    translate_key = nullptr;
    sim_gpio_detach();
  }
  static Widget* place(const char* name, int kind, const char* wclass, const Settings& settings, int number = 0) {
    set(name, "class", wclass);
    // Settings are stored before add_widget, which sets the widget up from them. The values are
    // expressions, so texts carry their own inner quotes.
    for (const auto& [key, value] : settings) set(name, key, value);
    EXPECT_EQ(add_widget(name, kind, 0, number, 0), 0) << name;
    return widget_at(widget_count() - 1);
  }
  static Widget* keypad(const char* name, const Settings& settings) {
    return place(name, WIDGET_KIND_KEYPAD, "'keypad'", settings);
  }
  static Widget* timer(const char* name, const Settings& settings) {
    return place(name, WIDGET_KIND_TIMER, "'timer'", settings);
  }
};
