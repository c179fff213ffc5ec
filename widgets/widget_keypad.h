// The keypad widget: binds one key event of the display's keypad (a position
// and a press or release) to an expression that runs when the event arrives.
#pragma once

#include "eval/property.h"
#include "widgets/widget.h"

// Key values: one position bit plus one state bit. Shared with the keypad
// layer and the drivers' key translation.
enum KeypadKey : int {
  WIDGET_KEY_UP = 1,
  WIDGET_KEY_DOWN = 2,
  WIDGET_KEY_LEFT = 4,
  WIDGET_KEY_RIGHT = 8,
  WIDGET_KEY_CONFIRM = 16,
  WIDGET_KEY_CANCEL = 32,
  WIDGET_KEY_PRESSED = 64,
  WIDGET_KEY_RELEASED = 128,
};

struct WidgetKeypad {
  Property expression;  // the action
  int key = 0;          // the key value this widget answers to
};

// "keypad": draw runs the action and returns its number truncated to an int;
// find (key: pointer to an int key value) answers 0 for the bound value.
extern const WidgetClass widget_keypad_template;
