// The bar widget: one value, or two side by side, scaled to fractions of the
// bar's length and handed to the class's draw operation on every tick.
//
// Without "min" or "max" the range starts at 0 and only widens, so the scale
// never shrinks while the program runs. The fractions are not clamped here;
// the draw operation does that.
// Keys of "Widget:" + name: expression, expression2, min, max, length,
// direction, style, update, barcolor0, barcolor1.
#include "widgets/widget_bar.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/cfg.h"
#include "core/log.h"
#include "core/timer.h"

namespace {

double eval_number(Property* property) {
  property_eval(property);
  return property_number(property);
}

// A value that is not a number would give no usable bar length.
double scaled(double value, double low, double high) {
  double fraction = (value - low) / (high - low);
  return std::isnan(fraction) ? 0 : fraction;
}

void bar_update(void* data) {
  Widget* widget = static_cast<Widget*>(data);
  WidgetBar* bar = static_cast<WidgetBar*>(widget->data);
  if (bar == nullptr) return;
  double a = eval_number(&bar->value1);
  double b = property_valid(&bar->value2) ? eval_number(&bar->value2) : a;
  bar->low = property_valid(&bar->min) ? eval_number(&bar->min) : std::min({bar->low, a, b});
  bar->high = property_valid(&bar->max) ? eval_number(&bar->max) : std::max({bar->high, a, b});
  if (bar->high > bar->low) {
    bar->fraction1 = scaled(a, bar->low, bar->high);
    bar->fraction2 = scaled(b, bar->low, bar->high);
  } else {
    bar->fraction1 = bar->fraction2 = 0;
  }
  if (widget->wclass != nullptr && widget->wclass->draw != nullptr) widget->wclass->draw(widget);
}

int read_direction(const std::string& section, const Widget* widget) {
  std::string direction = config_get(section.c_str(), "direction", "E").value_or("E");
  switch (std::toupper(static_cast<unsigned char>(direction[0]))) {
    case 'E': return DIR_EAST;
    case 'W': return DIR_WEST;
    case 'N': return DIR_NORTH;
    case 'S': return DIR_SOUTH;
  }
  log_error("widget %s has unknown direction '%s', using 'East'", widget->name.c_str(), direction.c_str());
  return DIR_EAST;
}

int read_style(const std::string& section, const Widget* widget, int direction) {
  std::string style = config_get(section.c_str(), "style", "0").value_or("0");
  if (std::toupper(static_cast<unsigned char>(style[0])) != 'H') return STYLE_SOLID;
  if (direction == DIR_NORTH || direction == DIR_SOUTH) {
    log_error("widget %s with style \"hollow\" not implemented", widget->name.c_str());
    return STYLE_SOLID;
  }
  return STYLE_HOLLOW;
}

int bar_init(Widget* widget) {
  std::string section = widget_section(widget);
  const char* s = section.c_str();
  WidgetBar* bar = new WidgetBar;
  widget->data = bar;
  property_load(s, "expression", nullptr, bar->value1);
  property_load(s, "expression2", nullptr, bar->value2);
  property_load(s, "min", nullptr, bar->min);
  property_load(s, "max", nullptr, bar->max);
  if (!property_valid(&bar->value1)) log_error("Warning: widget %s has no expression", s);
  config_number(s, "length", 1, 0, -1, &bar->length);
  bar->direction = read_direction(section, widget);
  bar->style = read_style(section, widget, bar->direction);
  config_number(s, "update", 1000, 10, -1, &bar->update);
  bar->color_valid[0] = widget_color(s, widget->name.c_str(), "barcolor0", &bar->color[0]);
  bar->color_valid[1] = widget_color(s, widget->name.c_str(), "barcolor1", &bar->color[1]);
  timer_add(bar_update, widget, bar->update, 0);
  return 0;
}

int bar_quit(Widget* widget) {
  WidgetBar* bar = static_cast<WidgetBar*>(widget->data);
  if (bar == nullptr) return 0;
  property_free(bar->value1);
  property_free(bar->value2);
  property_free(bar->min);
  property_free(bar->max);
  delete bar;
  widget->data = nullptr;
  return 0;
}

}  // namespace

const WidgetClass widget_bar_template = {"bar", WIDGET_KIND_GRID, bar_init, nullptr, nullptr, bar_quit};
