// The GPO widget. Each step evaluates the value and the update interval,
// hands the widget to the class's draw operation (the GPIO layer sets the
// output) and, while the interval is positive, schedules the next step.
// Keys of "Widget:" + name: expression, update (default 1000; 0 or less
// sets the output once).
#include "widgets/widget_gpo.h"

#include <string>

#include "core/log.h"
#include "core/timer.h"
#include "eval/result.h"

namespace {

void gpo_step(void* data) {
  Widget* widget = static_cast<Widget*>(data);
  WidgetGPO* gpo = static_cast<WidgetGPO*>(widget->data);
  if (gpo == nullptr) return;
  property_eval(&gpo->expression);
  property_eval(&gpo->update);
  if (widget->wclass != nullptr && widget->wclass->draw != nullptr) widget->wclass->draw(widget);
  // The truncated delay decides: an interval below 1 ms would otherwise make
  // a zero-delay chain that keeps the main loop from ever sleeping.
  int delay = number_to_int(property_number(&gpo->update));
  if (delay > 0) timer_add(gpo_step, widget, delay, 1);
}

int gpo_init(Widget* widget) {
  std::string section = widget_section(widget);
  WidgetGPO* gpo = new WidgetGPO;
  widget->data = gpo;
  property_load(section.c_str(), "expression", nullptr, gpo->expression);
  property_load(section.c_str(), "update", "1000", gpo->update);
  if (!property_valid(&gpo->expression)) log_error("Warning: widget %s has no expression", section.c_str());
  gpo_step(widget);
  return 0;
}

int gpo_quit(Widget* widget) {
  WidgetGPO* gpo = static_cast<WidgetGPO*>(widget->data);
  if (gpo == nullptr) return 0;
  property_free(gpo->expression);
  property_free(gpo->update);
  delete gpo;
  widget->data = nullptr;
  return 0;
}

}  // namespace

const WidgetClass widget_gpo_template = {"gpo", WIDGET_KIND_GPO, gpo_init, nullptr, nullptr, gpo_quit};
