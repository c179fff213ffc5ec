// The text widget: a prefix, a value and a postfix in a field of fixed width.
//
// The update timer evaluates the expressions and, when something changed,
// formats the value (numbers lose decimals, then turn into asterisks, when
// they do not fit), aligns it and hands the display string to the class's
// draw operation. A marquee has a second timer that scrolls and draws.
// Keys of "Widget:" + name: prefix, expression, postfix, style, width,
// precision, align, update, speed.
#include "widgets/widget_text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/cfg.h"
#include "core/log.h"
#include "core/timer.h"
#include "eval/number_text.h"

namespace {

// Wider fields than any display has only cost memory and time on every step.
constexpr int kMaxWidth = 4096;

int text_length(Property* property) {
  std::size_t n = std::strlen(property_string(property));
  return static_cast<int>(std::min<std::size_t>(n, INT_MAX / 4));
}

// Characters left for the value between prefix and postfix.
int value_room(WidgetText* text) {
  long room = static_cast<long>(text->width) - text_length(&text->prefix) - text_length(&text->postfix);
  return static_cast<int>(std::max(room, 0L));
}

// One formatting call for the usual short number; only a number longer than
// the stack buffer (a huge value or precision) is formatted a second time.
std::string print_fixed(double number, int precision) {
  char buffer[64];
  int n = number_to_fixed(buffer, sizeof buffer, number, precision);
  if (n <= 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
  std::string printed(static_cast<std::size_t>(n), '\0');
  number_to_fixed(printed.data(), printed.size() + 1, number, precision);
  return printed;
}

// Drops decimals until the number fits the room, or gives room asterisks.
// The length is measured again after each shortening, because rounding to
// fewer decimals may carry into a new digit (99.96 becomes 100.0).
std::string fit_number(double number, int precision, int room) {
  std::string printed = print_fixed(number, precision);
  int n = static_cast<int>(printed.size());
  while (n > room && precision > 0) {
    precision -= std::min(n - room, precision);
    printed = print_fixed(number, precision);
    n = static_cast<int>(printed.size());
  }
  if (n > room) return std::string(static_cast<std::size_t>(room), '*');
  return printed;
}

std::string format_value(WidgetText* text) {
  if (text->precision == kNoPrecision) return property_string(&text->value);
  return fit_number(property_number(&text->value), text->precision, value_room(text));
}

// Spaces before the value; negative for a marquee that has moved past the
// left edge (that many characters of the value are hidden).
int marquee_fill(WidgetText* text, int room, int length) {
  int fill = room - text->scroll;
  text->scroll = text->scroll + 1 >= room + length ? 0 : text->scroll + 1;
  return fill;
}

int alignment_fill(WidgetText* text, int room, int length) {
  switch (text->align) {
    case ALIGN_CENTER: return std::max((room - length) / 2, 0);
    case ALIGN_RIGHT: return std::max(room - length, 0);
    case ALIGN_MARQUEE: return marquee_fill(text, room, length);
    default: return 0;
  }
}

void append_within(std::string& out, const char* s, std::size_t n, std::size_t width) {
  if (out.size() < width) out.append(s, std::min(n, width - out.size()));
}

void pad_to(std::string& out, long position) {
  if (position > static_cast<long>(out.size())) out.append(static_cast<std::size_t>(position) - out.size(), ' ');
}

// Prefix, fill, value, padding and postfix, never beyond width characters.
void build_display(WidgetText* text) {
  const char* prefix = property_string(&text->prefix);
  const char* postfix = property_string(&text->postfix);
  std::size_t width = static_cast<std::size_t>(text->width);
  int length = static_cast<int>(std::min<std::size_t>(text->string.size(), INT_MAX / 4));
  int fill = alignment_fill(text, value_room(text), length);

  std::string& out = text->buffer;
  out.clear();
  append_within(out, prefix, std::strlen(prefix), width);
  if (fill > 0) pad_to(out, static_cast<long>(std::min(out.size() + fill, width)));
  std::size_t skip = fill < 0 ? std::min<std::size_t>(-static_cast<long>(fill), text->string.size()) : 0;
  append_within(out, text->string.data() + skip, text->string.size() - skip, width);
  pad_to(out, static_cast<long>(width) - text_length(&text->postfix));
  append_within(out, postfix, std::strlen(postfix), width);
}

void draw(Widget* widget) {
  build_display(static_cast<WidgetText*>(widget->data));
  if (widget->wclass != nullptr && widget->wclass->draw != nullptr) widget->wclass->draw(widget);
}

void text_update(void* data) {
  Widget* widget = static_cast<Widget*>(data);
  WidgetText* text = static_cast<WidgetText*>(widget->data);
  if (text == nullptr) return;
  int changed = property_eval(&text->prefix) + property_eval(&text->postfix) + property_eval(&text->style);
  property_eval(&text->value);  // judged by its formatted text below
  std::string formatted = format_value(text);
  if (!text->has_string || formatted != text->string) {
    text->string = std::move(formatted);
    text->has_string = true;
    ++changed;
  }
  if (changed == 0) return;
  text->scroll = 0;
  if (text->align != ALIGN_MARQUEE) draw(widget);  // a marquee draws on its own step
}

void text_marquee(void* data) {
  Widget* widget = static_cast<Widget*>(data);
  if (widget->data != nullptr) draw(widget);
}

int read_alignment(const std::string& section) {
  std::string align = config_get(section.c_str(), "align", "L").value_or("L");
  switch (std::toupper(static_cast<unsigned char>(align[0]))) {
    case 'L': return ALIGN_LEFT;
    case 'C': return ALIGN_CENTER;
    case 'R': return ALIGN_RIGHT;
    case 'M': return ALIGN_MARQUEE;
  }
  log_error("widget %s has unknown alignment '%s', using 'Left'", section.c_str(), align.c_str());
  return ALIGN_LEFT;
}

void read_settings(const std::string& section, WidgetText* text) {
  const char* s = section.c_str();
  config_number(s, "width", 10, 0, kMaxWidth, &text->width);
  config_number(s, "precision", kNoPrecision, 0, 80, &text->precision);
  text->align = read_alignment(section);
  config_number(s, "update", 1000, 0, -1, &text->update);
  if (text->update > 0 && text->update < 10) text->update = 10;
  if (text->align == ALIGN_MARQUEE) config_number(s, "speed", 500, 10, -1, &text->speed);
}

int text_init(Widget* widget) {
  std::string section = widget_section(widget);
  WidgetText* text = new WidgetText;
  widget->data = text;
  property_load(section.c_str(), "prefix", nullptr, text->prefix);
  property_load(section.c_str(), "expression", "", text->value);
  property_load(section.c_str(), "postfix", nullptr, text->postfix);
  property_load(section.c_str(), "style", nullptr, text->style);
  if (!property_valid(&text->value)) log_error("Warning: widget %s has no expression", section.c_str());
  read_settings(section, text);
  text->buffer.reserve(static_cast<std::size_t>(text->width));
  // An update of 0 evaluates once, at the first timer pass.
  timer_add(text_update, widget, text->update, text->update == 0 ? 1 : 0);
  if (text->align == ALIGN_MARQUEE) timer_add(text_marquee, widget, text->speed, 0);
  return 0;
}

int text_quit(Widget* widget) {
  WidgetText* text = static_cast<WidgetText*>(widget->data);
  if (text == nullptr) return 0;
  property_free(text->prefix);
  property_free(text->postfix);
  property_free(text->value);
  property_free(text->style);
  delete text;
  widget->data = nullptr;
  return 0;
}

}  // namespace

const WidgetClass widget_text_template = {"text", WIDGET_KIND_GRID, text_init, nullptr, nullptr, text_quit};
