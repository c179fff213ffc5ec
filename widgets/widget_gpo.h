// The GPO widget: drives one general purpose output of the display with the
// value of an expression. The GPIO layer registers the class with its draw
// operation, which reads the value from the record below.
#pragma once

#include "eval/property.h"
#include "widgets/widget.h"

struct WidgetGPO {
  Property expression;  // the output value
  Property update;      // milliseconds until the next evaluation (default 1000)
};

extern const WidgetClass widget_gpo_template;  // "gpo", draw left empty
