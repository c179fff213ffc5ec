/*
 * Keeps the registered classes and the placed widgets, and runs the classes' operations through
 * their function pointers. Classes come first: adding a widget looks up its class in the
 * configuration, checks it against the kind of placement, fills the next record and calls init.
 * Records point into the class list, so registration is closed while widgets exist. Quitting
 * empties both stores, after which classes can be registered again.
 */
#include "widgets/widget.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/cfg.h"
#include "core/cfg_hint.h"
#include "core/log.h"
#include "core/suggest.h"

namespace {

// Classes in order of registration, and the fixed widget buffer.
std::vector<WidgetClass> classes;
// Allocated by the first add_widget; only the records below widgets_used are live.
std::unique_ptr<Widget[]> widgets;
int widgets_used = 0;

// The result points into the vector, so it holds only until the list next changes.
const WidgetClass* find_class(const std::string& name) {
  for (const WidgetClass& c : classes) {
    if (strcasecmp(c.name, name.c_str()) == 0) return &c;
  }
  return nullptr;
}

// "; did you mean 'Text'?" naming the registered classes nearest to name,
// or "".
std::string class_hint(const std::string& name) {
  std::vector<std::string> names;
  for (const WidgetClass& c : classes) names.emplace_back(c.name);
  std::vector<std::string> nearest = suggest_nearest(name, names);
  return nearest.empty() ? "" : "; did you mean " + suggest_join(nearest) + "?";
}

// Returns the earliest match, so a third placement of a name gets the first one as parent, not the
// second.
Widget* find_parent(const char* name) {
  for (int i = 0; i < widgets_used; ++i) {
    if (widgets[i].name == name) return &widgets[i];
  }
  return nullptr;
}

}  // namespace

std::string widget_section(const Widget* widget) { return "Widget:" + widget->name; }

int widget_count() { return widgets_used; }

Widget* widget_at(int index) { return index >= 0 && index < widgets_used ? &widgets[index] : nullptr; }

int register_widget(const WidgetClass& widget_class) {
  // Growing the vector may move its elements, which would leave the wclass pointers of existing
  // widgets dangling.
  if (widgets_used > 0) {
    log_error("internal error: register_widget(%s) after add_widget()", widget_class.name);
    return -1;
  }
  if (find_class(widget_class.name) != nullptr) {
    log_error("internal error: widget '%s' already exists!", widget_class.name);
    return -1;
  }
  classes.push_back(widget_class);
  return 0;
}

int add_widget(const char* name, int kind, int layer, int row, int col) {
  std::string section = std::string("Widget:") + name;
  std::optional<std::string> class_name = config_get(section.c_str(), "class", nullptr);
  if (!class_name || class_name->empty()) {
    log_error("error: widget '%s' has no class!", name);
    return -1;
  }
  RGBA fg, bg;
  // Colours are read before the class is checked, so an illegal one is reported even if the widget
  // is then rejected.
  int fg_valid = widget_color(section.c_str(), name, "foreground", &fg);
  int bg_valid = widget_color(section.c_str(), name, "background", &bg);

  const WidgetClass* wclass = find_class(*class_name);
  if (wclass == nullptr) {
    log_error("widget '%s': class '%s' not supported%s", name, class_name->c_str(), class_hint(*class_name).c_str());
    config_report_origin(section.c_str(), "class");
    return -1;
  }
  // The kind comes from the placement key: a class of kind WIDGET_KIND_TIMER under "row1.col1" is
  // refused here.
  if (wclass->kind != kind) {
    log_error("widget '%s': class '%s' not applicable", name, class_name->c_str());
    config_report_origin(section.c_str(), "class");
    return -1;
  }
  // The full size is allocated at once, so records keep their addresses while widgets are added.
  if (!widgets) widgets = std::make_unique<Widget[]>(kMaxWidgets);
  if (widgets_used >= kMaxWidgets) {
    log_error("internal error: widget buffer full!");
    return -1;
  }

  Widget& w = widgets[widgets_used];
  w = Widget{};
  w.name = name;
  w.wclass = wclass;
  // This must run before widgets_used grows; the record already bears its name and would otherwise
  // find itself as parent.
  w.parent = find_parent(name);
  w.fg_color = fg;
  w.bg_color = bg;
  w.fg_valid = fg_valid;
  w.bg_valid = bg_valid;
  w.layer = layer;
  w.row = row;
  w.col = col;
  // Counted before init runs, so lookups made from init already see this widget.
  ++widgets_used;
  if (wclass->init != nullptr) wclass->init(&w);
  return 0;
}

Widget* find_widget(int kind, void* key) {
  for (int i = 0; i < widgets_used; ++i) {
    const WidgetClass* c = widgets[i].wclass;
    if (c->kind == kind && c->find != nullptr && c->find(&widgets[i], key) == 0) return &widgets[i];
  }
  return nullptr;
}

// Quits run in order of creation while every record and class is still there, because a class's
// quit may look at its parent, as the icon's does. The stores are released only after the loop.
void widget_quit_all() {
  for (int i = 0; i < widgets_used; ++i) {
    if (widgets[i].wclass->quit != nullptr) widgets[i].wclass->quit(&widgets[i]);
  }
  widgets.reset();
  widgets_used = 0;
  classes.clear();
  classes.shrink_to_fit();
}

int color_parse(const char* text, RGBA* color) {
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 16);
  // Rejects text without any hex digit and text with something left over after the number.
  if (end == text || *end != '\0') return -1;
  // Eight characters carry their own alpha, other lengths become opaque: "ff800040" gives 255,
  // 128, 0 with alpha 64, "ff8000" the same colour with alpha 255.
  if (std::strlen(text) == 8) {
    *color = RGBA{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  } else {
    *color = RGBA{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                  static_cast<uint8_t>(value), 255};
  }
  return 0;
}

// The colour is written in any case, all zero unless a valid one was read; the return value tells
// an unset colour from a configured "00000000". A missing or empty key is silent, while an illegal
// one is logged with its origin.
int widget_color(const char* section, const char* name, const char* key, RGBA* color) {
  *color = RGBA{};
  std::optional<std::string> text = config_get(section, key, nullptr);
  if (!text || text->empty()) return 0;
  if (color_parse(text->c_str(), color) == 0) return 1;
  log_error("widget '%s': ignoring illegal %s color '%s'", name, key, text->c_str());
  config_report_origin(section, key);
  *color = RGBA{};
  return 0;
}
