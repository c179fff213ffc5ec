// The keypad layer: turns the raw key codes a driver reads into keypad
// widget actions. The driver's translate_key maps a raw code to a key value
// (widgets/widget_keypad.h); the keypad widget bound to that value runs.
#pragma once

// Published from the driver's TextDisplay record (its translate_key);
// absent means every key value is 0.
extern int (*translate_key)(int raw_key);

// Stores the names and registers the "keypad" widget class. Returns 0, or -1
// when the class could not be registered.
int keypad_layer_init(const char* section, const char* driver);
// The layer's part of the configure step of a driver with keys: names the
// keypad widget class.
void keypad_layer_configure();

// Runs the keypad widget bound to the translated value, if there is one, and
// returns the value.
int keypad_layer_press(int raw_key);

// Nothing to release; returns 0.
int keypad_layer_quit();
