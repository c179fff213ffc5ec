// The keypad widget. It starts no timer: the keypad layer finds the widget
// bound to a key value and calls its draw operation, which runs the action.
// Keys of "Widget:" + name: expression, position (up, down, left, right,
// confirm, cancel; default confirm), state (pressed or released; default
// pressed). Unknown positions and states fall back to the defaults.
#include "widgets/widget_keypad.h"

#include <strings.h>

#include <string>

#include "core/cfg.h"
#include "eval/result.h"

namespace {

int state_bit(const char* section) {
  std::string state = config_get(section, "state", "pressed").value_or("pressed");
  return strcasecmp(state.c_str(), "released") == 0 ? WIDGET_KEY_RELEASED : WIDGET_KEY_PRESSED;
}

int position_bit(const char* section) {
  static const struct {
    const char* name;
    int bit;
  } positions[] = {
      {"up", WIDGET_KEY_UP},       {"down", WIDGET_KEY_DOWN},     {"left", WIDGET_KEY_LEFT},
      {"right", WIDGET_KEY_RIGHT}, {"cancel", WIDGET_KEY_CANCEL},
  };
  std::string position = config_get(section, "position", "confirm").value_or("confirm");
  for (const auto& p : positions) {
    if (strcasecmp(position.c_str(), p.name) == 0) return p.bit;
  }
  return WIDGET_KEY_CONFIRM;
}

int keypad_init(Widget* widget) {
  std::string section = widget_section(widget);
  WidgetKeypad* keypad = new WidgetKeypad;
  widget->data = keypad;
  property_load(section.c_str(), "expression", nullptr, keypad->expression);
  keypad->key = state_bit(section.c_str()) + position_bit(section.c_str());
  return 0;
}

int keypad_draw(Widget* widget) {
  WidgetKeypad* keypad = static_cast<WidgetKeypad*>(widget->data);
  if (keypad == nullptr) return 0;
  property_eval(&keypad->expression);
  return number_to_int(property_number(&keypad->expression));
}

int keypad_find(Widget* widget, void* key) {
  const WidgetKeypad* keypad = static_cast<WidgetKeypad*>(widget->data);
  if (keypad == nullptr || key == nullptr) return -1;
  return keypad->key == *static_cast<const int*>(key) ? 0 : -1;
}

int keypad_quit(Widget* widget) {
  WidgetKeypad* keypad = static_cast<WidgetKeypad*>(widget->data);
  if (keypad == nullptr) return 0;
  property_free(keypad->expression);
  delete keypad;
  widget->data = nullptr;
  return 0;
}

}  // namespace

const WidgetClass widget_keypad_template = {"keypad",    WIDGET_KIND_KEYPAD, keypad_init,
                                            keypad_draw, keypad_find,        keypad_quit};
