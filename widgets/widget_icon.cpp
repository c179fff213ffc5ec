// The icon widget: a one-cell picture read from "Bitmap.Row1" ... rows, with
// frames separated by '|', animated by a chain of one-shot timers and shown
// while "visible" is positive.
//
// Every placement of the same widget name shares the first placement's
// record; only the first one evaluates and advances the frames, the others
// just draw the shared state on their own timer chain.
// Keys of "Widget:" + name: speed (ms per frame), visible, Bitmap.Row<n>.
#include "widgets/widget_icon.h"

#include <algorithm>
#include <climits>

#include "core/cfg.h"
#include "core/format_bounded.h"
#include "core/log.h"
#include "core/timer.h"
#include "eval/result.h"

namespace {

int cell_rows = 8;  // pixel rows of a cell, from the layer that draws icons

int icon_init(Widget* widget);

// True when the widget shows the record of an earlier placement.
bool shares_parent(const Widget* widget) {
  return widget->parent != nullptr && widget->parent->wclass != nullptr && widget->parent->wclass->init == icon_init;
}

void ensure_frame(WidgetIcon* icon, int frame, int rows) {
  if (frame < icon->maps) return;
  icon->maps = frame + 1;
  icon->bitmap.resize(static_cast<std::size_t>(icon->maps) * rows, 0);
}

// '*' shifts in a lit pixel, any other character a dark one, '|' starts the
// next frame; the rightmost pixel ends in bit 0.
void read_row(const std::string& text, int row, int rows, WidgetIcon* icon) {
  int frame = 0;
  for (char c : text) {
    if (c == '|') {
      ++frame;
      continue;
    }
    ensure_frame(icon, frame, rows);
    unsigned char& byte = icon->bitmap[static_cast<std::size_t>(frame) * rows + row];
    byte = static_cast<unsigned char>(byte * 2 + (c == '*' ? 1 : 0));
  }
}

void load_bitmap(const std::string& section, WidgetIcon* icon) {
  int rows = std::max(cell_rows, 0);
  for (int r = 0; r < rows; ++r) {
    char key[15];
    format_bounded(key, sizeof key, "Bitmap.Row%d", r + 1);
    read_row(config_get(section.c_str(), key, "").value_or(""), r, rows, icon);
  }
  ensure_frame(icon, 0, rows);  // no bitmap at all: one empty frame
}

void icon_step(void* data);

// The next frame after speed milliseconds; speed 0 or below stops here.
// At least 1 ms, so that a chain of zero delays cannot keep one timer pass busy.
void schedule_next(Widget* widget, double speed) {
  if (!(speed > 0)) return;
  int delay = std::max(1, number_to_int(speed));
  timer_add(icon_step, widget, delay, 1);
}

void icon_step(void* data) {
  Widget* widget = static_cast<Widget*>(data);
  WidgetIcon* icon = static_cast<WidgetIcon*>(widget->data);
  if (icon == nullptr) return;
  if (!shares_parent(widget)) {
    property_eval(&icon->speed);
    property_eval(&icon->visible);
    icon->curmap = (icon->curmap + 1) % icon->maps;
  }
  if (widget->wclass != nullptr && widget->wclass->draw != nullptr) widget->wclass->draw(widget);
  schedule_next(widget, property_number(&icon->speed));
}

int icon_init(Widget* widget) {
  if (shares_parent(widget)) {
    widget->data = widget->parent->data;
  } else {
    std::string section = widget_section(widget);
    WidgetIcon* icon = new WidgetIcon;
    widget->data = icon;
    property_load(section.c_str(), "speed", "100", icon->speed);
    property_load(section.c_str(), "visible", "1", icon->visible);
    load_bitmap(section, icon);
    icon->ascii = -1;
    icon->prvmap = -1;
  }
  icon_step(widget);  // shown at once, while the layout loads
  return 0;
}

int icon_quit(Widget* widget) {
  WidgetIcon* icon = static_cast<WidgetIcon*>(widget->data);
  widget->data = nullptr;
  if (icon == nullptr || shares_parent(widget)) return 0;
  property_free(icon->speed);
  property_free(icon->visible);
  delete icon;
  return 0;
}

}  // namespace

const WidgetClass widget_icon_template = {"icon", WIDGET_KIND_GRID, icon_init, nullptr, nullptr, icon_quit};

void widget_icon_set_rows(int rows) { cell_rows = rows; }
