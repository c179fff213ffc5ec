// The keypad layer: raw key code -> key value -> bound keypad widget.
#include "drivers/generic/layers/keypad.h"

#include <string>

#include "drivers/generic/drv.h"
#include "drivers/generic/drv_screen.h"
#include "widgets/widget.h"
#include "widgets/widget_keypad.h"

int (*translate_key)(int raw_key) = nullptr;

namespace {

// The display section and driver name given at init.
std::string keypad_section, keypad_driver;

}  // namespace

int keypad_layer_init(const char* section, const char* driver) {
  drv_hold(keypad_layer_quit);
  keypad_section = section != nullptr ? section : "";
  keypad_driver = driver != nullptr ? driver : "";
  return register_widget(widget_keypad_template);
}

int keypad_layer_press(int raw_key) {
  int value = translate_key != nullptr ? translate_key(raw_key) : 0;
  if (drv_screen_key(value)) return value;  // a client asked for it
  Widget* widget = find_widget(WIDGET_KIND_KEYPAD, &value);
  if (widget != nullptr && widget->wclass->draw != nullptr) widget->wclass->draw(widget);
  return value;
}

int keypad_layer_quit() { return 0; }

void keypad_layer_configure() { drv_add_widget_class(widget_keypad_template); }
