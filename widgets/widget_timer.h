// The timer widget: runs an expression periodically, for its side effects,
// while a condition holds. The program registers its class right after the
// driver has started.
#pragma once

#include "eval/property.h"
#include "widgets/widget.h"

struct WidgetTimer {
  Property expression;  // the action; its value is not used
  Property update;      // milliseconds until the next step (default 100)
  Property active;      // the action runs while this is greater than 0 (default 1)
};

// Shortest delay between two steps, in milliseconds.
inline constexpr int kTimerMinDelay = 10;

extern const WidgetClass widget_timer_template;  // "timer", no draw

// Registers a copy of the "timer" template. Returns what register_widget returns.
int widget_timer_register();
