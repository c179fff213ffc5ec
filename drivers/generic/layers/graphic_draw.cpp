// The widget renderers of the graphic layer: text with the bitmap font,
// icons from their bitmaps and bars as filled pixel runs. Each one grows
// the layers to cover its area, writes only that area of its own layer and
// blits exactly that area.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/graphic.h"
#include "drivers/generic/layers/graphic_font.h"
#include "drivers/generic/layers/graphic_state.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_icon.h"
#include "widgets/widget_text.h"

namespace {

// Turns text, icon and bar widgets into pixels of one layer. Each draw function converts the
// widget's cell position to pixels with XRES and YRES, asks graphic_layer_resize for room, writes
// through set_pixel and ends with graphic_layer_blit for its area. Since growth can be refused,
// set_pixel drops what falls outside the layers. Positions are computed in 64 bits and saturated
// to int, so extreme rows or columns do not wrap around into the visible area.
int to_int(long long value) { return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)); }

// Has to pass before set_pixel is used, which indexes the layers without checking the layer
// number.
bool layer_ok(int layer) {
  if (layer >= 0 && layer < kLayers) return true;
  log_error("%s: layer %d out of bounds (0..%d)", graphic.driver.c_str(), layer, kLayers - 1);
  return false;
}

void set_pixel(int layer, long long row, long long col, RGBA color) {
  // Tested against the size the layers really have, as a refused growth or a negative position can
  // put pixels outside.
  if (row < 0 || row >= graphic.lrows || col < 0 || col >= graphic.lcols) return;
  graphic.layers[layer][static_cast<std::size_t>(row) * graphic.lcols + static_cast<std::size_t>(col)] = color;
}

// Bit XRES - 1 - column of a cell row byte; rows beyond it and bits at or
// above bit 8 are clear.
bool cell_bit(unsigned char bits, int column) {
  // With XRES 6, column 0 reads bit 5 and column 5 reads bit 0, so a normal glyph, whose leftmost
  // bit is 4, has a blank column before it.
  int bit = XRES - 1 - column;
  return bit >= 0 && bit < 8 && (bits >> bit & 1) != 0;
}

RGBA fg_of(const Widget* widget) { return widget->fg_valid ? widget->fg_color : graphic.fg; }
RGBA bg_of(const Widget* widget) { return widget->bg_valid ? widget->bg_color : graphic.bg; }

// value x length truncated towards zero, kept within 1..length.
int bar_fill(double value, int length) {
  double fill = std::trunc(value * length);
  // Written as a negated test so that NaN also ends up as 1. A value of 0 therefore still lights
  // one pixel, while length 0 gives 0 through the minimum below.
  if (!(fill >= 1)) fill = 1;
  return static_cast<int>(std::min<double>(fill, length));
}

// How many of length pixels from start lie inside limit.
int visible_run(long long start, int length, int limit) {
  // Keeps loops short for very long bars: start 120, length 24 and limit 128 give 8. A negative
  // start is not cut here; set_pixel skips those pixels.
  return static_cast<int>(std::clamp<long long>(limit - start, 0, length));
}

void draw_horizontal_bar(const Widget* widget, const WidgetBar* bar, int y, int x, int length) {
  RGBA fg = fg_of(widget), bg = bg_of(widget);
  // The upper half uses color[0] and the lower half color[1], each falling back to the foreground.
  RGBA colour0 = bar->color_valid[0] ? bar->color[0] : fg;
  RGBA colour1 = bar->color_valid[1] ? bar->color[1] : fg;
  int fill1 = bar_fill(bar->fraction1, length), fill2 = bar_fill(bar->fraction2, length);
  int columns = visible_run(x, length, graphic.lcols);
  for (int i = 0; i < YRES; ++i) {
    // With YRES 8, rows 0 to 3 show fraction1 and rows 4 to 7 show fraction2; an odd height gives
    // the extra row to the lower half.
    bool upper = i < YRES / 2;
    int fill = upper ? fill1 : fill2;
    RGBA colour = upper ? colour0 : colour1;
    for (int j = 0; j < columns; ++j) {
      // A west bar grows from its right end: with length 24 and fill 6, columns 18 to 23 are lit.
      bool lit = bar->direction == DIR_WEST ? j >= length - fill : j < fill;
      set_pixel(widget->layer, y + i, static_cast<long long>(x) + j, lit ? colour : bg);
    }
  }
  // The frame is drawn over the finished fill. An empty bar stops here, since its side columns
  // would land outside its area.
  if (bar->style != STYLE_HOLLOW || length <= 0) return;
  for (int j = 0; j < columns; ++j) {
    set_pixel(widget->layer, y, static_cast<long long>(x) + j, fg);
    set_pixel(widget->layer, y + YRES - 1, static_cast<long long>(x) + j, fg);
  }
  for (int i = 0; i < YRES; ++i) {
    set_pixel(widget->layer, y + i, x, fg);
    // Uses the full length, so a bar cut off by the layer's edge shows no right border.
    set_pixel(widget->layer, y + i, static_cast<long long>(x) + length - 1, fg);
  }
}

// Lit pixels use the foreground in both halves; the bar's own colours and its style are not
// consulted.
void draw_vertical_bar(const Widget* widget, const WidgetBar* bar, int y, int x, int length) {
  RGBA fg = fg_of(widget), bg = bg_of(widget);
  int fill1 = bar_fill(bar->fraction1, length), fill2 = bar_fill(bar->fraction2, length);
  int rows = visible_run(y, length, graphic.lrows);
  for (int i = 0; i < XRES; ++i) {
    // The left half of the cell shows fraction1, the right half fraction2.
    int fill = i < XRES / 2 ? fill1 : fill2;
    for (int j = 0; j < rows; ++j) {
      // Row 0 is the top, so a north bar lights its last rows and grows upwards; otherwise it
      // fills from the top down.
      bool lit = bar->direction == DIR_NORTH ? j >= length - fill : j < fill;
      set_pixel(widget->layer, static_cast<long long>(y) + j, x + i, lit ? fg : bg);
    }
  }
}

}  // namespace

void graphic_layer_render_text(int layer, int row, int col, RGBA fg, RGBA bg, const char* style, const char* text) {
  if (!layer_ok(layer)) return;
  // The cap of 1048576 characters keeps the length within int.
  int len = static_cast<int>(std::min<std::size_t>(std::strlen(text), 1 << 20));
  long long width = static_cast<long long>(len) * XRES;
  graphic_layer_resize(to_int(static_cast<long long>(row) + YRES), to_int(col + width));
  const unsigned char* font = graphic_font(style != nullptr && strcasestr(style, "bold") != nullptr);
  for (int k = 0; k < len; ++k) {
    long long left = col + static_cast<long long>(k) * XRES;
    // Later characters lie further right, so the first one beyond the layer ends the loop.
    if (left >= graphic.lcols) break;
    // The cast keeps codes above 127 from becoming negative indexes where char is signed.
    const unsigned char* glyph = font + static_cast<unsigned char>(text[k]) * kFontRows;
    for (int i = 0; i < YRES; ++i) {
      // The font has 8 rows: taller cells are filled up with background, lower ones lose the
      // bottom rows.
      unsigned char bits = i < kFontRows ? glyph[i] : 0;
      for (int j = 0; j < XRES; ++j) set_pixel(layer, static_cast<long long>(row) + i, left + j, cell_bit(bits, j) ? fg : bg);
    }
  }
  graphic_layer_blit(row, col, YRES, to_int(width));
}

int graphic_layer_draw(Widget* widget) {
  WidgetText* text = static_cast<WidgetText*>(widget->data);
  if (text == nullptr) return 0;
  // Row 1, column 3 with 6x8 cells becomes pixel row 8, column 18.
  int y = to_int(static_cast<long long>(widget->row) * YRES), x = to_int(static_cast<long long>(widget->col) * XRES);
  graphic_layer_render_text(widget->layer, y, x, fg_of(widget), bg_of(widget), property_string(&text->style),
                            text->buffer.c_str());
  return 0;
}

int graphic_layer_icon_draw(Widget* widget) {
  WidgetIcon* icon = static_cast<WidgetIcon*>(widget->data);
  if (!layer_ok(widget->layer) || icon == nullptr) return -1;
  int y = to_int(static_cast<long long>(widget->row) * YRES), x = to_int(static_cast<long long>(widget->col) * XRES);
  graphic_layer_resize(to_int(static_cast<long long>(y) + YRES), to_int(static_cast<long long>(x) + XRES));
  bool visible = property_number(&icon->visible) > 0;
  // Frames lie one after another, YRES bytes each: curmap 2 with YRES 8 starts at byte 16. A
  // negative curmap shows the first frame.
  std::size_t frame = static_cast<std::size_t>(std::max(icon->curmap, 0)) * static_cast<std::size_t>(std::max(YRES, 0));
  for (int i = 0; i < YRES; ++i) {
    // Rows past the end of the bitmap are drawn clear, so a short bitmap is not read beyond its
    // size.
    unsigned char bits = frame + i < icon->bitmap.size() ? icon->bitmap[frame + i] : 0;
    for (int j = 0; j < XRES; ++j) {
      // A hidden icon is painted over with the layer's background, not the widget's own, which
      // wipes what was drawn before.
      RGBA colour = !visible ? graphic.bg : cell_bit(bits, j) ? fg_of(widget) : bg_of(widget);
      set_pixel(widget->layer, static_cast<long long>(y) + i, static_cast<long long>(x) + j, colour);
    }
  }
  graphic_layer_blit(y, x, YRES, XRES);
  return 0;
}

int graphic_layer_bar_draw(Widget* widget) {
  WidgetBar* bar = static_cast<WidgetBar*>(widget->data);
  if (!layer_ok(widget->layer) || bar == nullptr) return -1;
  int y = to_int(static_cast<long long>(widget->row) * YRES), x = to_int(static_cast<long long>(widget->col) * XRES);
  // Directions other than east and west are drawn as vertical bars.
  bool horizontal = bar->direction == DIR_EAST || bar->direction == DIR_WEST;
  // The length is given in cells along the bar: 10 cells to the east are 60 pixels with XRES 6. A
  // negative length counts as 0, which draws and blits nothing.
  int length = to_int(static_cast<long long>(horizontal ? XRES : YRES) * std::max(bar->length, 0));
  int height = horizontal ? YRES : length, width = horizontal ? length : XRES;
  graphic_layer_resize(to_int(static_cast<long long>(y) + height), to_int(static_cast<long long>(x) + width));
  if (horizontal) {
    draw_horizontal_bar(widget, bar, y, x, length);
  } else {
    draw_vertical_bar(widget, bar, y, x, length);
  }
  graphic_layer_blit(y, x, height, width);
  return 0;
}
