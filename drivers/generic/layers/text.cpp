// The text display layer of every character-display driver.
//
// Widgets draw into the layout framebuffer (LROWS x LCOLS, grown on demand);
// the display framebuffer (DROWS x DCOLS) mirrors what the display shows, so
// an update sends only the cells that differ. A run of changed cells bridges
// gaps of up to GOTO_COST unchanged ones, because re-sending a few characters
// is cheaper than moving the cursor. The layer also writes the splash screen
// and hands out the top user-defined characters to icons.
#include "drivers/generic/layers/text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/keypad.h"
#include "drivers/generic/drv_screen.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_icon.h"
#include "widgets/widget_text.h"

int CHARS = 0;
int CHAR0 = 0;
int ICONS = 0;
int GOTO_COST = 0;
int REWRITE_ON_DEFINE = 0;
void (*write_text)(int row, int col, const char* text, int len) = nullptr;
void (*define_char)(int ascii, const unsigned char* bitmap) = nullptr;

namespace {

// A layout larger than this many cells is refused: a widget placed at an
// absurd row or column must not make the layer allocate gigabytes.
constexpr long long kMaxLayoutCells = 1 << 18;

struct TextLayer {
  std::string section;          // display section, for the "Icons" setting
  std::string driver;           // prefixes messages
  std::vector<char> layout;     // lrows x lcols, what the widgets drew
  std::vector<char> display;    // drows x dcols, what the display shows
  int lrows = 0, lcols = 0;     // published as LROWS, LCOLS
  int drows = 0, dcols = 0;     // DROWS, DCOLS at text_layer_init
  int icons_used = 0;           // icon characters handed out so far
  long long refused_cells = 0;  // size of the last refused resize (logged once)
  // The last bitmap loaded into each user-defined character, so that a
  // display that comes back gets them again.
  std::map<int, std::vector<unsigned char>> defined;
  // A client's screen shown over the layout (drows x dcols): while it shows,
  // widgets still draw into the layout but nothing of it is sent.
  std::vector<char> screen;
  bool screen_on = false;
};

TextLayer layer;

// "Icons" as text_layer_configure read it, for the start of that section.
struct TextSettings {
  std::string section;  // drv_configured_tag of the section; empty: nothing configured
  int icons = 0;
  int status = 0;       // what reading it gave (negative: refused)
};
TextSettings settings;

// Reads "Icons" (0..chars) of section into *icons (clamped to the range
// when refused). 0, or -1 after the message.
int read_icons(const char* section, const char* driver, int chars, int* icons) {
  *icons = 0;
  int status = config_number(section, "Icons", 0, 0, chars, icons);
  const int asked = *icons;
  *icons = std::clamp(*icons, 0, std::max(chars, 0));
  if (status < 0) return -1;
  if (asked > *icons) {
    // config_number does not check a maximum of 0 (a display without user-defined characters)
    log_error("%s: %s.Icons is %d, but there are only %d user-defined characters", driver, section, asked, chars);
    return -1;
  }
  return 0;
}

void publish_layout_size() {
  LROWS = layer.lrows;
  LCOLS = layer.lcols;
}

bool inside_layout(int row, int col) { return row >= 0 && row < layer.lrows && col >= 0 && col < layer.lcols; }

bool inside_display(int row, int col) { return row >= 0 && row < layer.drows && col >= 0 && col < layer.dcols; }

// Sends one row's changed cells between columns lo and hi (exclusive), taken
// from row r of source (stride columns wide).
const char* layout_data() { return layer.layout.data(); }

void update_row_from(const char* source, int stride, int r, int lo, int hi) {
  const char* lay = source + static_cast<std::size_t>(r) * stride;
  char* dis = layer.display.data() + static_cast<std::size_t>(r) * layer.dcols;
  for (int k = lo; k < hi; ++k) {
    if (lay[k] == dis[k]) continue;
    int first = k, last = k, equal = 0;
    int k2 = k + 1;
    for (; k2 < hi; ++k2) {
      if (lay[k2] != dis[k2]) {
        last = k2;
        equal = 0;
      } else if (++equal > GOTO_COST) {
        break;
      }
    }
    std::memcpy(dis + first, lay + first, static_cast<std::size_t>(last - first + 1));
    if (write_text != nullptr) write_text(r, first, dis + first, last - first + 1);
    k = k2;  // k2 is unchanged (or the end): the scan goes on after it
  }
}

void update_row(int r, int lo, int hi) { update_row_from(layout_data(), layer.lcols, r, lo, hi); }

// Sends the changed cells of the client's screen.
void update_screen() {
  if (drv_device_away()) return;
  for (int r = 0; r < layer.drows; ++r) update_row_from(layer.screen.data(), layer.dcols, r, 0, layer.dcols);
}

void show_screen(const char* cells, int rows, int cols) {
  if (cells == nullptr) {
    if (!layer.screen_on) return;
    layer.screen_on = false;
    layer.screen = std::vector<char>();
    text_layer_update(0, 0, layer.lrows, layer.lcols);
    return;
  }
  layer.screen.assign(static_cast<std::size_t>(layer.drows) * layer.dcols, ' ');
  for (int r = 0; r < std::min(rows, layer.drows); ++r) {
    std::memcpy(layer.screen.data() + static_cast<std::size_t>(r) * layer.dcols,
                cells + static_cast<std::size_t>(r) * cols, static_cast<std::size_t>(std::clamp(cols, 0, layer.dcols)));
  }
  layer.screen_on = true;
  update_screen();
}

int clamp_int(long long value) { return static_cast<int>(std::clamp<long long>(value, -1, 1LL << 30)); }

}  // namespace

int text_layer_init(const char* section, const char* driver) {
  drv_hold(text_layer_quit);
  layer.section = section != nullptr ? section : "";
  layer.driver = driver != nullptr ? driver : "";
  layer.drows = std::max(DROWS, 0);
  layer.dcols = std::max(DCOLS, 0);
  try {
    std::size_t cells = static_cast<std::size_t>(layer.drows) * static_cast<std::size_t>(layer.dcols);
    layer.layout.assign(cells, ' ');
    layer.display.assign(cells, ' ');
  } catch (const std::bad_alloc&) {
    layer.layout.clear();
    layer.display.clear();
    layer.drows = layer.dcols = layer.lrows = layer.lcols = 0;
    publish_layout_size();
    log_error("%s: framebuffer could not be allocated: malloc() failed", layer.driver.c_str());
    return -1;
  }
  layer.lrows = layer.drows;
  layer.lcols = layer.dcols;
  publish_layout_size();
  drv_register_functions();
  drv_set_redraw(text_layer_restore);
  drv_screen_offer(show_screen, -1);
  return 0;
}

void text_layer_resize(int rows, int cols) {
  if (rows <= layer.lrows && cols <= layer.lcols) return;
  int new_rows = std::max(rows, layer.lrows);
  int new_cols = std::max(cols, layer.lcols);
  long long cells = static_cast<long long>(new_rows) * new_cols;
  if (cells > kMaxLayoutCells) {
    if (cells != layer.refused_cells) {
      log_error("%s: layout of %d rows and %d columns is too large, keeping %dx%d", layer.driver.c_str(), new_rows,
                new_cols, layer.lrows, layer.lcols);
      layer.refused_cells = cells;
    }
    return;
  }
  std::vector<char> grown(static_cast<std::size_t>(cells), ' ');
  for (int r = 0; r < layer.lrows; ++r) {
    std::memcpy(grown.data() + static_cast<std::size_t>(r) * new_cols,
                layer.layout.data() + static_cast<std::size_t>(r) * layer.lcols, static_cast<std::size_t>(layer.lcols));
  }
  layer.layout.swap(grown);
  layer.lrows = new_rows;
  layer.lcols = new_cols;
  publish_layout_size();
  text_layer_bar_resize(new_rows, new_cols);
}

void text_layer_update(int row, int col, int height, int width) {
  if (drv_device_away() || layer.screen_on) return;  // the redraw after the return sends it all
  long long row_end = std::min<long long>(static_cast<long long>(row) + height, std::min(layer.lrows, layer.drows));
  int lo = std::max(col, 0);
  int hi = static_cast<int>(std::min<long long>(static_cast<long long>(col) + width, std::min(layer.lcols, layer.dcols)));
  for (int r = std::max(row, 0); r < row_end; ++r) update_row(r, lo, hi);
}

int text_layer_draw(Widget* widget) {
  const WidgetText* text = static_cast<const WidgetText*>(widget->data);
  if (text == nullptr) return -1;
  const std::string& shown = text->buffer;
  int n = static_cast<int>(std::min<std::size_t>(shown.size(), 1 << 20));
  text_layer_resize(clamp_int(static_cast<long long>(widget->row) + 1), clamp_int(static_cast<long long>(widget->col) + n));
  for (int i = 0; i < n; ++i) {
    long long c = static_cast<long long>(widget->col) + i;
    if (c >= layer.lcols) break;
    if (!inside_layout(widget->row, static_cast<int>(c))) continue;
    layer.layout[static_cast<std::size_t>(widget->row) * layer.lcols + c] = shown[i];
  }
  text_layer_update(widget->row, widget->col, 1, n);
  return 0;
}

namespace {

constexpr const char* kBanners[] = {"* Statorium 0.10.1 *", "Statorium 0.10.1", "* Statorium *", "Statorium", "Statium"};
constexpr const char* kAddresses[] = {"https://statorium.org", "statorium.org"};

// The first candidate that fits the width, or null.
template <std::size_t N>
const char* first_fitting(const char* const (&candidates)[N], int width) {
  for (const char* text : candidates) {
    if (static_cast<long long>(std::strlen(text)) <= width) return text;
  }
  return nullptr;
}

const char* fitting(const char* text, int width) {
  return text != nullptr && static_cast<long long>(std::strlen(text)) <= width ? text : nullptr;
}

}  // namespace

// Written straight to the display (it may come before text_layer_init), so
// it takes the size as the driver has set it now.
int text_layer_greet(const char* line1, const char* line2) {
  if (drv_device_away()) return 0;  // nothing shows: nobody waits for it
  int rows = DROWS, cols = DCOLS;
  const char* lines[4] = {
      first_fitting(kBanners, cols),
      rows > 1 ? first_fitting(kAddresses, cols) : nullptr,
      rows > 2 ? fitting(line1, cols) : nullptr,
      rows > 3 ? fitting(line2, cols) : nullptr,
  };
  int shown = 0;
  for (int row = 0; row < 4 && row < rows; ++row) {
    if (lines[row] == nullptr) continue;
    int len = static_cast<int>(std::strlen(lines[row]));
    if (write_text != nullptr) write_text(row, (cols - len) / 2, lines[row], len);
    shown = 1;
  }
  return shown;
}

int text_layer_configure(const char* section, const char* driver, int chars, bool icons_shown) {
  settings = TextSettings();
  drv_add_widget_class(widget_text_template);
  drv_add_widget_class(widget_bar_template);
  if (icons_shown) drv_add_widget_class(widget_icon_template);
  if (icons_shown) {
    settings.status = read_icons(section, driver, chars, &settings.icons);
    if (settings.status < 0) return -1;
  }
  settings.section = drv_configured_tag(section);
  return 0;
}

int text_layer_icon_init() {
  int icons = settings.icons;
  int status = settings.section == drv_configured_tag(layer.section.c_str())
                   ? settings.status
                   : read_icons(layer.section.c_str(), layer.driver.c_str(), CHARS, &icons);
  settings.section.clear();
  ICONS = std::clamp(icons, 0, std::max(CHARS, 0));
  if (status < 0) return -1;
  if (ICONS > 0) {
    log_info("%s: reserving %d of %d user-defined characters for icons", layer.driver.c_str(), ICONS, CHARS);
  }
  return 0;
}

namespace {

// Gives the icon the next free code from the top; false when none is left.
bool assign_icon_code(const Widget* widget, WidgetIcon* icon) {
  if (icon->ascii != -1) return icon->ascii >= 0;
  if (layer.icons_used >= ICONS) {
    log_error("cannot process icon '%s': out of icons", widget->name.c_str());
    icon->ascii = -2;
    return false;
  }
  icon->ascii = CHAR0 + CHARS - 1 - layer.icons_used++;
  return true;
}

// Loads the current frame; a frame missing from the bitmap loads blank.
void load_icon_frame(WidgetIcon* icon) {
  std::vector<unsigned char> frame(static_cast<std::size_t>(std::max(YRES, 0)), 0);
  std::size_t start = static_cast<std::size_t>(std::max(icon->curmap, 0)) * frame.size();
  for (std::size_t r = 0; r < frame.size() && start + r < icon->bitmap.size(); ++r) frame[r] = icon->bitmap[start + r];
  text_layer_define(icon->ascii, frame.data());
}

}  // namespace

int text_layer_icon_draw(Widget* widget) {
  WidgetIcon* icon = static_cast<WidgetIcon*>(widget->data);
  if (icon == nullptr || !assign_icon_code(widget, icon)) return -1;
  int row = widget->row, col = widget->col;
  text_layer_resize(clamp_int(static_cast<long long>(row) + 1), clamp_int(static_cast<long long>(col) + 1));
  bool visible = property_number(&icon->visible) > 0;
  bool rewrite = false;
  if (visible && icon->curmap != icon->prvmap) {
    icon->prvmap = icon->curmap;
    load_icon_frame(icon);
    rewrite = REWRITE_ON_DEFINE != 0;
  }
  if (!inside_layout(row, col)) return 0;
  char code = visible ? static_cast<char>(icon->ascii) : ' ';
  layer.layout[static_cast<std::size_t>(row) * layer.lcols + col] = code;
  if (rewrite && inside_display(row, col)) layer.display[static_cast<std::size_t>(row) * layer.dcols + col] = static_cast<char>(~code);
  text_layer_update(row, col, 1, 1);
  return 0;
}

int text_layer_quit() {
  drv_screen_offer(nullptr, -1);
  layer.screen_on = false;
  layer.screen = std::vector<char>();
  layer.defined.clear();
  layer.layout = std::vector<char>();
  layer.display = std::vector<char>();
  layer.lrows = layer.lcols = layer.drows = layer.dcols = 0;
  publish_layout_size();
  text_layer_bar_quit();
  widget_quit_all();
  return 0;
}

const char* text_layer_layout_buffer() { return layer.layout.data(); }
char* text_layer_layout_cells() { return layer.layout.data(); }
char* text_layer_display_cells() { return layer.display.data(); }
int text_layer_display_rows() { return layer.drows; }
int text_layer_display_cols() { return layer.dcols; }

void text_layer_reset() {
  layer = TextLayer();
  drv_screen_offer(nullptr, -1);
  CHARS = CHAR0 = ICONS = GOTO_COST = REWRITE_ON_DEFINE = 0;
  write_text = nullptr;
  define_char = nullptr;
  text_layer_bar_reset();
}

int text_layer_register_classes(int with_icons) {
  WidgetClass text = widget_text_template;
  text.draw = text_layer_draw;
  if (register_widget(text) < 0) return -1;
  WidgetClass bar = widget_bar_template;
  bar.draw = text_layer_bar_draw;
  if (register_widget(bar) < 0) return -1;
  if (!with_icons) return 0;
  widget_icon_set_rows(YRES);
  WidgetClass icon = widget_icon_template;
  icon.draw = text_layer_icon_draw;
  return register_widget(icon);
}

void text_layer_describe(const TextDisplay& display) {
  DROWS = display.rows;
  DCOLS = display.cols;
  XRES = display.xres;
  YRES = display.yres;
  CHARS = display.chars;
  CHAR0 = display.char0;
  GOTO_COST = display.goto_cost;
  REWRITE_ON_DEFINE = display.rewrite_on_define;
  write_text = display.write_text;
  define_char = display.define_char;
  gpio_layer_describe(display.gpio);
  translate_key = display.translate_key;
}

int text_layer_start(const char* section, const char* driver, const TextDisplay& display) {
  text_layer_describe(display);
  if (int status = text_layer_init(section, driver); status != 0) return status;
  if (display.icons) {
    if (int status = text_layer_icon_init(); status != 0) return status;
  }
  if (int status = text_layer_bar_init(display.bar_single_value); status != 0) return status;
  text_layer_bar_add_segment(0, 0, 255, ' ');
  drv_screen_offer(show_screen, display.full_block);
  if (display.full_block >= 0) text_layer_bar_add_segment(255, 255, 255, display.full_block);
  return text_layer_register_classes(display.icons ? 1 : 0);
}

void text_layer_invalidate() {
  for (char& cell : layer.display) cell = static_cast<char>(~cell);
}

void text_layer_redraw() {
  text_layer_invalidate();
  if (layer.screen_on) update_screen();
  else text_layer_update(0, 0, layer.lrows, layer.lcols);
}

void text_layer_define(int code, const unsigned char* bitmap) {
  layer.defined[code].assign(bitmap, bitmap + std::max(YRES, 0));
  if (define_char != nullptr && !drv_device_away()) define_char(code, bitmap);
}

void text_layer_restore() {
  if (define_char != nullptr) {
    for (const auto& [code, bitmap] : layer.defined) define_char(code, bitmap.data());
  }
  text_layer_redraw();
}
