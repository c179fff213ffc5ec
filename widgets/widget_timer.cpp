// The timer widget. Each step evaluates "update" and "active", runs the
// action when active, and schedules the next step as a one-shot timer. So a
// timer never stops: while inactive it keeps polling its condition, and both
// the delay and the condition may change from one step to the next.
// Keys of "Widget:" + name: expression, update (default 100), active
// (default 1).
#include "widgets/widget_timer.h"

#include <string>

#include "core/timer.h"
#include "eval/result.h"

namespace {

void timer_step(void* data) {
  Widget* widget = static_cast<Widget*>(data);
  WidgetTimer* timer = static_cast<WidgetTimer*>(widget->data);
  if (timer == nullptr) return;
  property_eval(&timer->update);
  property_eval(&timer->active);
  int delay = number_to_int(property_number(&timer->update));
  if (delay < kTimerMinDelay) delay = kTimerMinDelay;
  if (number_to_int(property_number(&timer->active)) > 0) property_eval(&timer->expression);
  timer_add(timer_step, widget, delay, 1);
}

int timer_init(Widget* widget) {
  std::string section = widget_section(widget);
  WidgetTimer* timer = new WidgetTimer;
  widget->data = timer;
  property_load(section.c_str(), "expression", nullptr, timer->expression);
  property_load(section.c_str(), "update", "100", timer->update);
  property_load(section.c_str(), "active", "1", timer->active);
  timer_step(widget);
  return 0;
}

// Every placement owns its own record (init makes one for each), so every
// placement frees it, also one that has a parent.
int timer_quit(Widget* widget) {
  WidgetTimer* timer = static_cast<WidgetTimer*>(widget->data);
  if (timer == nullptr) return 0;
  property_free(timer->expression);
  property_free(timer->update);
  property_free(timer->active);
  delete timer;
  widget->data = nullptr;
  return 0;
}

}  // namespace

const WidgetClass widget_timer_template = {"timer", WIDGET_KIND_TIMER, timer_init, nullptr, nullptr, timer_quit};

int widget_timer_register() { return register_widget(widget_timer_template); }
