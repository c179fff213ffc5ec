// serdisplib: every graphic display the serdisplib library knows. The
// library opens the connection, knows the models and keeps its own image;
// this driver hands it the colour of each changed pixel and asks for one
// update per blitted rectangle.
//
// Built against the library when the build finds it, else against the
// stand-in of drivers/generic/serdisp_standin.h, which writes the picture
// to a file.
//
// Display section keys: "Port" (the connection string, required), "Model"
// (required), "Options", "Font" (only "6x8"), and "Contrast" (0..10),
// "Backlight" (0..1), "Reverse" (0..1), "Rotate" (0..3) applied at start
// when present. Functions: LCD::contrast, LCD::backlight, LCD::reverse,
// LCD::rotate.
#ifdef STATORIUM_HAVE_SERDISPLIB
#include <serdisplib/serdisp.h>
#else
#include "drivers/generic/serdisp_standin.h"
#endif

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/graphic.h"
#include "drivers/generic/picture/preview.h"
#include "eval/evaluator.h"
#include "eval/result.h"

namespace {

constexpr const char* kName = "serdisplib";

using Connection = decltype(SDCONN_open(""));
using Display = decltype(serdisp_init(Connection{}, "", ""));

// The library's feature numbers and the ranges this driver allows.
struct Feature {
  int number;
  const char* key;
  const char* function;
  int max;
};
constexpr Feature kContrast = {1, "Contrast", "LCD::contrast", 10};
constexpr Feature kReverse = {2, "Reverse", "LCD::reverse", 1};
constexpr Feature kBacklight = {3, "Backlight", "LCD::backlight", 1};
constexpr Feature kRotate = {4, "Rotate", "LCD::rotate", 3};

Display display = nullptr;

int serdisplib_list() {
  std::printf("any");
  return 0;
}

void serdisplib_blit(int row, int col, int height, int width) {
  for (int y = row; y < row + height; ++y) {
    for (int x = col; x < col + width; ++x) {
      RGBA p = graphic_layer_rgb(y, x);
      long colour = 0xFF000000L + p.R * 65536L + p.G * 256L + p.B;
      serdisp_setcolour(display, x, y, colour);
    }
  }
  serdisp_update(display);
}

// Sets a feature from its one argument, truncated and clamped; returns it.
template <const Feature& F>
void feature_function(Result& result, int argc, Result* argv[]) {
  int value = std::clamp(number_to_int(result_to_number(argv[0])), 0, F.max);
  serdisp_feature(display, F.number, value);
  result_set_number(result, value);
}

constexpr const Feature* kFeatures[] = {&kContrast, &kBacklight, &kReverse, &kRotate};

// What the configure step read: the connection, the model and its options,
// and each feature's value (-1 when not configured).
struct SerdisplibSettings {
  std::string port, model, options;
  int values[std::size(kFeatures)] = {-1, -1, -1, -1};
};
SerdisplibSettings configured;

int read_settings(const char* section) {
  configured = SerdisplibSettings();
  configured.port = config_get(section, "Port", "").value_or("");
  if (configured.port.empty()) {
    log_error("%s: no '%s.Port' entry from %s", kName, section, config_source());
    return -1;
  }
  configured.model = config_get(section, "Model", "").value_or("");
  if (configured.model.empty()) {
    log_error("%s: no '%s.Model' entry from %s", kName, section, config_source());
    return -1;
  }
  configured.options = config_get(section, "Options", "").value_or("");
  for (std::size_t i = 0; i < std::size(kFeatures); ++i) {
    int value = 0;
    if (config_number(section, kFeatures[i]->key, 0, 0, kFeatures[i]->max, &value) != 0) configured.values[i] = value;
  }
  return 0;
}

void apply_configured() {
  for (std::size_t i = 0; i < std::size(kFeatures); ++i) {
    if (configured.values[i] >= 0) serdisp_feature(display, kFeatures[i]->number, configured.values[i]);
  }
}

// Opens connection and display. 0, or -1 after the message.
int open_display() {
  const std::string& port = configured.port;
  Connection connection = SDCONN_open(port.c_str());
  if (connection == nullptr) {
    log_error("%s: open(%s) failed: %s", kName, port.c_str(), sd_errormsg);
    return -1;
  }
  const std::string& model = configured.model;
  const std::string& options = configured.options;
  log_info("%s: using model '%s'", kName, model.c_str());
  log_info("%s: using options '%s'", kName, options.c_str());
  display = serdisp_init(connection, model.c_str(), options.c_str());
  if (display == nullptr) {
    log_error("%s: init(%s, %s, %s) failed: %s", kName, port.c_str(), model.c_str(), options.c_str(), sd_errormsg);
    SDCONN_close(connection);
    return -1;
  }
  return 0;
}

int close_display() {
  if (display != nullptr) serdisp_quit(display);
  display = nullptr;
  return 0;
}

int serdisplib_configure(const char* section) {
  // The library knows the model's size; the picture mode opens no library
  // display and takes it from "Size" (pixels) instead.
  if (preview_active() && drv_read_size(kName, section, nullptr) < 0) return -1;
  if (graphic_read_font(kName, section, true) < 0) return -1;
  if (!preview_active() && read_settings(section) < 0) return -1;
  if (graphic_layer_configure(section, kName) < 0) return -1;
  drv_add_function(kContrast.function, 1, feature_function<kContrast>);
  drv_add_function(kBacklight.function, 1, feature_function<kBacklight>);
  drv_add_function(kReverse.function, 1, feature_function<kReverse>);
  drv_add_function(kRotate.function, 1, feature_function<kRotate>);
  return 0;
}

int serdisplib_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  log_info("%s: header  version %d.%d", kName, STATORIUM_SERDISP_HEADER_MAJOR, STATORIUM_SERDISP_HEADER_MINOR);
  long version = serdisp_getversioncode();
  log_info("%s: library version %d.%d", kName, static_cast<int>(version >> 8 & 0xFF), static_cast<int>(version & 0xFF));
  if (preview_active()) {
    GraphicDisplay shown;
    shown.rows = DROWS;
    shown.cols = DCOLS;
    int status = preview_graphic_start(section, kName, shown);
    if (status == 0) {
      for (const Feature* f : {&kContrast, &kBacklight, &kReverse, &kRotate})
        preview_add_functions({{f->function, 1, 0, 0, f->max}});
    }
    return status;
  }
  if (open_display() < 0) return -1;
  drv_hold(close_display);
  GraphicDisplay record;
  record.rows = serdisp_getheight(display);
  record.cols = serdisp_getwidth(display);
  record.blit = serdisplib_blit;
  log_info("%s: display size %dx%d", kName, record.cols, record.rows);
  graphic_layer_describe(record);
  serdisp_clear(display);
  apply_configured();
  if (int status = graphic_layer_start(section, kName, record); status != 0) return status;
  graphic_layer_splash(kName, quiet);
  return 0;
}

int serdisplib_quit(int quiet) {
  if (display == nullptr) return 0;  // the start failed: nothing to shut down
  log_info("%s: shutting down.", kName);
  graphic_layer_farewell(quiet);
  close_display();
  return 0;
}

}  // namespace

extern const Driver drv_serdisplib = {kName, serdisplib_list, serdisplib_init, serdisplib_quit, serdisplib_configure};
