// The text widget: prefix, value and postfix in a field of fixed width,
// aligned or scrolling as a marquee.
#pragma once

#include <string>

#include "eval/property.h"
#include "widgets/widget.h"

enum TextAlign : int { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, ALIGN_MARQUEE = 3 };

inline constexpr int kNoPrecision = 0xDEAD;

struct WidgetText {
  Property prefix, postfix, value, style;
  std::string string;       // the value as last formatted (before alignment)
  bool has_string = false;
  std::string buffer;       // the display string handed to draw: width characters
  int width = 10;
  int precision = kNoPrecision;
  int align = ALIGN_LEFT;
  int update = 1000;
  int scroll = 0;
  int speed = 500;
};

extern const WidgetClass widget_text_template;  // "text", draw left empty
