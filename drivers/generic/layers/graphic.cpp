// The graphic display layer: three layers of RGBA pixels, grown on demand,
// composed pixel by pixel when the driver reads them, and the splash screen.
// The widget renderers live in graphic_draw.cpp.
//
// No composed image is kept: each read blends the three layers again, and
// the driver reads only the rectangles that blit reports.
// Keys of the display section: foreground, background, basecolor, inverted.
#include "drivers/generic/layers/graphic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/format_bounded.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/graphic_state.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_icon.h"
#include "widgets/widget_text.h"

// Keeps three equally sized RGBA pixel layers in the shared "graphic" state and blends them only
// when a pixel is asked for. The path starts in graphic_layer_describe, whose published sizes
// graphic_layer_init needs to allocate the layers, apply the colours, register the widget classes
// and clear. Renderers then write pixels and call graphic_layer_blit, which clips the area and
// calls the driver's hook; the driver reads the result back through graphic_layer_rgb, _gray or
// _black. Settings read early by graphic_layer_configure are used once by the next init of that
// section.
void (*blit)(int row, int col, int height, int width) = nullptr;

namespace {

// Layers larger than this many pixels are refused: a widget at an absurd
// row or column must not make the layer allocate gigabytes.
constexpr long long kMaxLayerPixels = 1LL << 21;

constexpr RGBA kBlackOpaque = {0, 0, 0, 255};
constexpr RGBA kWhiteOpaque = {255, 255, 255, 255};

// LROWS and LCOLS mirror the layer size, so this has to follow every change of graphic.lrows or
// graphic.lcols, as in grow_layers and graphic_layer_quit_layers.
void publish_layout_size() {
  LROWS = graphic.lrows;
  LCOLS = graphic.lcols;
}

// Reads one colour key of section; an unparsable value keeps the built-in
// colour.
RGBA read_color(const char* section, const char* driver, const char* key, const char* def, RGBA builtin) {
  std::optional<std::string> text = config_get(section, key, def);
  RGBA color = builtin;
  // Only a successful parse returns color; the failure path returns builtin, so whatever a failed
  // parse left in color has no effect.
  if (text && color_parse(text->c_str(), &color) == 0) return color;
  log_error("%s: ignoring illegal color '%s'", driver, text ? text->c_str() : "");
  return builtin;
}

// The colours and "inverted" of a display section.
struct GraphicSettings {
  std::string section;  // drv_configured_tag of the section; empty: nothing configured
  RGBA fg, bg, base;
  bool inverted = false;
};
// Filled by read_settings and taken over by graphic_layer_init, which then clears the section tag
// so that a later start reads the configuration again.
GraphicSettings settings;

void read_settings(const char* section, const char* driver) {
  settings.fg = read_color(section, driver, "foreground", "000000ff", kBlackOpaque);
  settings.bg = read_color(section, driver, "background", "ffffff00", kWhiteOpaque);
  settings.base = read_color(section, driver, "basecolor", "ffffff", kWhiteOpaque);
  // The base lies under everything, so an alpha given in "basecolor" is dropped.
  settings.base.A = 255;
  int inverted = 0;
  config_number(section, "inverted", 0, 0, 1, &inverted);
  settings.inverted = inverted == 1;
  settings.section = drv_configured_tag(section);
}

// New layers of rows x cols: layer 0 filled with the background, the others
// transparent, the old pixels copied to the same positions. False without
// memory (the layers stay as they were).
bool grow_layers(int rows, int cols) {
  // Needs rows >= lrows and cols >= lcols, or the copy would run past the new vectors. The new
  // layers are complete before the first swap, so running out of memory halfway leaves the old
  // ones untouched.
  try {
    std::vector<RGBA> grown[kLayers];
    for (int l = 0; l < kLayers; ++l) {
      grown[l].assign(static_cast<std::size_t>(rows) * cols, l == 0 ? graphic.bg : NO_COL);
      for (int r = 0; r < graphic.lrows; ++r) {
        // Rows are copied singly because the stride changes: growing from 3 to 5 columns moves the
        // start of row 1 from index 3 to index 5.
        std::copy_n(graphic.layers[l].begin() + static_cast<std::ptrdiff_t>(r) * graphic.lcols, graphic.lcols,
                    grown[l].begin() + static_cast<std::ptrdiff_t>(r) * cols);
      }
    }
    for (int l = 0; l < kLayers; ++l) graphic.layers[l].swap(grown[l]);
  } catch (const std::bad_alloc&) {
    return false;
  }
  graphic.lrows = rows;
  graphic.lcols = cols;
  publish_layout_size();
  return true;
}

// Clips one direction: the clipped start and length (length 0: nothing).
void clip(int start, int length, int limit, int* out_start, int* out_length) {
  // The sum is taken in 64 bits so a large start plus length cannot overflow. Start -3 and length
  // 10 with limit 8 give end 7, hence start 0 and length 7.
  long long end = static_cast<long long>(start) + length;
  if (start > limit || end < 0 || length <= 0) {
    *out_start = *out_length = 0;
    return;
  }
  *out_start = std::max(start, 0);
  *out_length = static_cast<int>(std::min<long long>(limit, end) - *out_start);
}

// Copies the shared templates and sets this layer's draw functions in the copies, leaving the
// templates unchanged. Stops at the first class that is refused.
int register_classes() {
  WidgetClass text = widget_text_template;
  text.draw = graphic_layer_draw;
  // The icon renderer steps through a bitmap in frames of YRES row bytes, so the icon code is told
  // the cell height first.
  widget_icon_set_rows(YRES);
  WidgetClass icon = widget_icon_template;
  icon.draw = graphic_layer_icon_draw;
  WidgetClass bar = widget_bar_template;
  bar.draw = graphic_layer_bar_draw;
  for (const WidgetClass* c : {&text, &icon, &bar}) {
    if (register_widget(*c) < 0) return -1;
  }
  return 0;
}

}  // namespace

GraphicLayer graphic;

void graphic_layer_describe(const GraphicDisplay& display) {
  DROWS = display.rows;
  DCOLS = display.cols;
  XRES = display.xres;
  YRES = display.yres;
  blit = display.blit;
  gpio_layer_describe(display.gpio);
}

int graphic_layer_start(const char* section, const char* driver, const GraphicDisplay& display) {
  graphic_layer_describe(display);
  return graphic_layer_init(section, driver);
}

int graphic_layer_configure(const char* section, const char* driver) {
  read_settings(section, driver);
  // The plain templates are enough here, as the classes with draw functions are registered by
  // graphic_layer_init.
  for (const WidgetClass* c : {&widget_text_template, &widget_icon_template, &widget_bar_template})
    drv_add_widget_class(*c);
  return 0;
}

int graphic_layer_init(const char* section, const char* driver) {
  drv_hold(graphic_layer_quit);
  // Drops the layers of an earlier start, so grow_layers begins at 0 x 0 and copies no old pixels.
  graphic_layer_quit_layers();
  graphic.section = section != nullptr ? section : "";
  graphic.driver = driver != nullptr ? driver : "";
  // Set before grow_layers, which fills layer 0 with graphic.bg; the configured colours replace
  // these further down.
  graphic.fg = kBlackOpaque;
  graphic.bg = RGBA{255, 255, 255, 0};
  // Negative sizes count as 0, and the product is formed in 64 bits. A display of 2048 x 1024
  // pixels is exactly at the limit and still accepted.
  if (static_cast<long long>(std::max(DROWS, 0)) * std::max(DCOLS, 0) > kMaxLayerPixels ||
      !grow_layers(std::max(DROWS, 0), std::max(DCOLS, 0))) {
    log_error("%s: framebuffer could not be allocated: malloc() failed", graphic.driver.c_str());
    return -1;
  }
  drv_register_functions();
  drv_set_redraw(graphic_layer_redraw);
  // Settings that the configure step read for this same section are reused; for another section,
  // or with none read, they are read now.
  if (settings.section != drv_configured_tag(graphic.section.c_str()))
    read_settings(graphic.section.c_str(), graphic.driver.c_str());
  settings.section.clear();
  graphic.fg = settings.fg;
  graphic.bg = settings.bg;
  graphic.base = settings.base;
  graphic.inverted = settings.inverted;
  if (register_classes() < 0) return -1;
  // Comes after the colours are in place, because this first blit makes the driver read composed
  // pixels.
  graphic_layer_clear();
  return 0;
}

void graphic_layer_resize(int rows, int cols) {
  if (rows <= graphic.lrows && cols <= graphic.lcols) return;
  // Taking the larger value in both directions keeps a growth in one from shrinking the other: 64
  // x 128 asked for 32 x 200 becomes 64 x 200.
  int new_rows = std::max(rows, graphic.lrows);
  int new_cols = std::max(cols, graphic.lcols);
  long long pixels = static_cast<long long>(new_rows) * new_cols;
  if (pixels > kMaxLayerPixels || !grow_layers(new_rows, new_cols)) {
    // A widget asking for the same refused size on each draw logs it once; a different pixel count
    // is logged again and replaces the remembered one.
    if (pixels != graphic.refused_pixels) {
      log_error("%s: layout of %dx%d pixels is too large, keeping %dx%d", graphic.driver.c_str(), new_cols, new_rows,
                graphic.lcols, graphic.lrows);
      graphic.refused_pixels = pixels;
    }
  }
}

void graphic_layer_blit(int row, int col, int height, int width) {
  int y = 0, h = 0, x = 0, w = 0;
  // Clipped against the display, not the layers: layers may be larger, and what lies beyond the
  // display is stored but not sent.
  clip(row, height, DROWS, &y, &h);
  clip(col, width, DCOLS, &x, &w);
  // While the display is gone the layers keep drawing; the redraw after its
  // return sends everything.
  if (h > 0 && w > 0 && blit != nullptr && !drv_device_away()) blit(y, x, h, w);
}

int graphic_layer_clear() {
  // Layer 0 becomes transparent too, unlike in grow_layers, so after a clear only the base colour
  // shows.
  for (auto& layer : graphic.layers) std::fill(layer.begin(), layer.end(), NO_COL);
  graphic_layer_blit(0, 0, DROWS, DCOLS);
  return 0;
}

RGBA graphic_layer_pixel(int layer, int row, int col) {
  if (layer < 0 || layer >= kLayers || row < 0 || row >= graphic.lrows || col < 0 || col >= graphic.lcols) return NO_COL;
  return graphic.layers[layer][static_cast<std::size_t>(row) * graphic.lcols + col];
}

RGBA graphic_layer_rgb(int row, int col) {
  RGBA result = graphic.base;
  result.A = 255;
  // Goes from the bottom layer to the top one, so layer 0 is blended last and covers the others.
  for (int l = kLayers - 1; l >= 0; --l) {
    RGBA p = graphic_layer_pixel(l, row, col);
    if (p.A == 0) continue;
    // Alpha 255 gives exactly p and lower values mix: 200 at alpha 128 over 255 is (25600 + 32385)
    // / 255 = 227.
    result.R = static_cast<uint8_t>((p.R * p.A + result.R * (255 - p.A)) / 255);
    result.G = static_cast<uint8_t>((p.G * p.A + result.G * (255 - p.A)) / 255);
    result.B = static_cast<uint8_t>((p.B * p.A + result.B * (255 - p.A)) / 255);
  }
  // Applied after blending, so the base colour is inverted as well.
  if (graphic.inverted) {
    result.R = static_cast<uint8_t>(255 - result.R);
    result.G = static_cast<uint8_t>(255 - result.G);
    result.B = static_cast<uint8_t>(255 - result.B);
  }
  return result;
}

int graphic_layer_gray(int row, int col) {
  RGBA p = graphic_layer_rgb(row, col);
  // The weights add up to 255, so white stays 255 and the result needs no clamping. Pure red gives
  // 77, pure green 150 and pure blue 28.
  return (77 * p.R + 150 * p.G + 28 * p.B) / 255;
}

int graphic_layer_black(int row, int col) { return graphic_layer_gray(row, col) < 127 ? 1 : 0; }

namespace {

// Ordered from longest to shortest, because first_fitting takes the first that fits; with 16
// columns that is the second one.
constexpr const char* kBanners[] = {"* Statorium 0.10.1 *", "Statorium 0.10.1", "* Statorium *", "Statorium", "Statium"};
constexpr const char* kAddresses[] = {"https://statorium.org", "statorium.org"};

bool fits(const char* text, int columns) { return text != nullptr && static_cast<long long>(std::strlen(text)) <= columns; }

template <std::size_t N>
const char* first_fitting(const char* const (&candidates)[N], int columns) {
  for (const char* text : candidates) {
    if (fits(text, columns)) return text;
  }
  return nullptr;
}

}  // namespace

int graphic_layer_greet(const char* line1, const char* line2) {
  // Guards the two divisions below against a zero cell size.
  if (XRES <= 0 || YRES <= 0) return 0;
  // Partial cells are not counted: 128 x 64 pixels with 6x8 cells give 21 columns and 8 rows.
  int columns = DCOLS / XRES, rows = DROWS / YRES;
  const char* lines[4] = {
      first_fitting(kBanners, columns),
      rows >= 2 ? first_fitting(kAddresses, columns) : nullptr,
      rows >= 3 && fits(line1, columns) ? line1 : nullptr,
      rows >= 4 && fits(line2, columns) ? line2 : nullptr,
  };
  int shown = 0;
  for (int n = 0; n < 4; ++n) {
    // A text that does not fit leaves its row blank; the following ones do not move up.
    if (lines[n] == nullptr) continue;
    // Centres in whole cells: 9 characters in 21 columns start at cell 6, pixel 36 with XRES 6.
    // The difference is not negative, since only fitting texts get here.
    int x = XRES * ((columns - static_cast<int>(std::strlen(lines[n]))) / 2);
    graphic_layer_render_text(0, n * YRES, x, graphic.fg, graphic.bg, "norm", lines[n]);
    shown = 1;
  }
  return shown;
}

int graphic_read_font(const char* driver, const char* section, bool only_6x8) {
  std::string font = config_get(section, only_6x8 ? "Font" : "font", "6x8").value_or("6x8");
  if (only_6x8 && font.empty()) {
    log_error("%s: no '%s.Font' entry from %s", driver, section, config_source());
    return -1;
  }
  int xres = 0, yres = 0;
  if (std::sscanf(font.c_str(), "%dx%d", &xres, &yres) != 2 || xres < 1 || yres < 1) {
    if (only_6x8) {
      log_error("%s: bad Font '%s' from %s", driver, font.c_str(), config_source());
    } else {
      log_error("%s: bad %s.Font '%s' from %s", driver, section, font.c_str(), config_source());
    }
    return -1;
  }
  if (only_6x8 && (xres != 6 || yres != 8)) {
    log_error("%s: bad Font '%s' from %s (only 6x8 at the moment)", driver, font.c_str(), config_source());
    return -1;
  }
  // Written only after the checks, so a failure leaves the old cell size. graphic_layer_describe
  // sets both again from its record, so a driver has to pass these values on there.
  XRES = xres;
  YRES = yres;
  return 0;
}

void graphic_layer_splash(const char* driver, int quiet) {
  if (quiet || drv_device_away()) return;  // a display that is gone shows no splash to wait for
  char line[40];
  format_bounded(line, sizeof line, "%s %dx%d", driver, DCOLS, DROWS);
  // With nothing shown there is neither a wait nor a clear.
  if (graphic_layer_greet(line, nullptr) == 0) return;
  clock_sleep_us(3000000);
  graphic_layer_clear();
}

void graphic_layer_farewell(int quiet) {
  // The order matters: the greeting needs the layers, and graphic_layer_quit releases them without
  // a blit, which leaves the greeting on the display.
  graphic_layer_clear();
  if (!quiet) graphic_layer_greet("goodbye!", nullptr);
  graphic_layer_quit();
}

void graphic_layer_quit_layers() {
  // Assigning an empty vector gives the memory back, which clear() would not do.
  for (auto& layer : graphic.layers) layer = std::vector<RGBA>();
  graphic.lrows = graphic.lcols = 0;
  graphic.refused_pixels = 0;
  publish_layout_size();
}

int graphic_layer_quit() {
  graphic_layer_quit_layers();
  widget_quit_all();
  return 0;
}

void graphic_layer_reset() {
  graphic_layer_quit_layers();
  graphic = GraphicLayer();
  blit = nullptr;
}

// The layers are kept up to date while the display is away, so sending the full area is enough to
// restore it.
void graphic_layer_redraw() { graphic_layer_blit(0, 0, DROWS, DCOLS); }
