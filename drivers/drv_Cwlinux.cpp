// Cwlinux: serial LCD modules that take commands framed 0xFE <letter>
// <arguments> 0xFD and show every other byte as text at the cursor.
//
// Commands (each followed by a 20 us pause for the module's controller):
//   0xFE 'X' 0xFD              clear (the module needs 500 ms afterwards)
//   0xFE 'G' col row 0xFD      cursor to the zero-based column and row
//   0xFE 'D' 0xFD              line wrap off
//   0xFE 'R' 0xFD              scrolling off
//   0xFE 'K' 0xFD              cursor off
//   0xFE 'B' 0xFD / 'F'        backlight on / off
//   0xFE 'A' level 0xFD        brightness level
//   0xFE 'N' code ... 0xFD     user-defined character: 8 rows of 5 pixels
//                              (CW1602) or 6 columns of 8 pixels (CW12232)
//
// Display section keys: "Model" (CW1602 or CW12232, required), "Port",
// "Speed" (default 19200), "Brightness" (0 .. 8, applied when present),
// "Icons".
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "eval/evaluator.h"

namespace {

constexpr const char* kName = "Cwlinux";
constexpr const char* kVendorAddress = "www.cwlinux.com";
constexpr int64_t kCommandPause_us = 20;
constexpr int64_t kClearPause_us = 500000;
constexpr int64_t kSplash_us = 3000000;
constexpr unsigned char kFrameStart = 0xFE;
constexpr unsigned char kFrameEnd = 0xFD;
constexpr int kBacklightOff = 0;
constexpr int kBacklightOn = 8;

// How a model takes user-defined characters.
enum CharFormat { kRowBytes = 1, kColumnBytes = 2 };

struct CwlinuxModel {
  int type;
  const char* name;
  int rows, cols, xres, gpos;
  CharFormat format;
};

constexpr CwlinuxModel kModels[] = {
    {1, "CW1602", 2, 16, 5, 0, kRowBytes},
    {2, "CW12232", 4, 20, 6, 0, kColumnBytes},
};

struct CwlinuxState {
  const CwlinuxModel* model = nullptr;
  int brightness = kBacklightOn;  // the level last set, returned by queries
  bool open = false;              // the port is ours (start got that far)
  int level = kBacklightOn;       // "Brightness" to set at the start
};
CwlinuxState cw;

void send_command(const std::string& frame) {
  serial_write(frame.data(), static_cast<int>(frame.size()));
  clock_sleep_us(kCommandPause_us);
}

void send_simple(char letter) { send_command({static_cast<char>(kFrameStart), letter, static_cast<char>(kFrameEnd)}); }

void clear_display() {
  send_simple('X');
  if (!drv_device_away()) clock_sleep_us(kClearPause_us);  // a module that is gone clears nothing
}

void cw_write(int row, int col, const char* text, int len) {
  send_command({static_cast<char>(kFrameStart), 'G', static_cast<char>(col), static_cast<char>(row),
                static_cast<char>(kFrameEnd)});
  serial_write(text, len);
}

// Column byte i holds pixel (5 - i) of every row, row j in bit j.
std::string column_bytes(const unsigned char* bitmap) {
  std::string columns(6, '\0');
  for (int i = 0; i < 6; ++i) {
    unsigned char column = 0;
    for (int j = 0; j < 8; ++j)
      if (bitmap[j] & (1 << (5 - i))) column |= static_cast<unsigned char>(1 << j);
    columns[static_cast<std::size_t>(i)] = static_cast<char>(column);
  }
  return columns;
}

void cw_define_char(int code, const unsigned char* bitmap) {
  std::string frame = {static_cast<char>(kFrameStart), 'N', static_cast<char>(code)};
  if (cw.model->format == kColumnBytes) {
    frame += column_bytes(bitmap);
  } else {
    for (int j = 0; j < 8; ++j) frame += static_cast<char>(bitmap[j] & 0x1F);
  }
  frame += static_cast<char>(kFrameEnd);
  send_command(frame);
}

int cw_set_gpo(int, int) {
  log_error("%s: GPO's not yet implemented!", kName);
  return 0;
}

// -1 asks for the level; others are clamped to 0 .. 255 and set: 0 turns
// the backlight off, 8 on, anything else is sent as a brightness level.
int set_brightness(int level) {
  if (level == -1) return cw.brightness;
  level = std::clamp(level, 0, 255);
  if (level == kBacklightOff) {
    send_simple('F');
  } else if (level == kBacklightOn) {
    send_simple('B');
  } else {
    send_command({static_cast<char>(kFrameStart), 'A', static_cast<char>(level), static_cast<char>(kFrameEnd)});
  }
  cw.brightness = level;
  return level;
}

// LCD::brightness() queries, LCD::brightness(level) sets.
void brightness_function(Result& result, int argc, Result* argv[]) {
  drv_setting_function(result, argc, argv, set_brightness, "Cwlinux.brightness");
}

int cw_list() { return drv_model_list(kModels); }

// Cursor, wrap and scrolling off (the layer places every run itself), the
// backlight on, then the brightness level when it is another.
void start_modes(int level) {
  clear_display();
  send_simple('D');
  send_simple('R');
  send_simple('K');
  send_simple('B');
  cw.brightness = kBacklightOn;
  if (level != kBacklightOn) set_brightness(level);
}

void start_module() { start_modes(cw.level); }

// The module came back: modes, backlight and brightness as before.
int cw_reopen() {
  if (serial_reopen() < 0) return -1;
  start_modes(cw.brightness);
  return 0;
}

// Everything of the start after the port is open. 0 or -1.
int start_display(const char* section, int quiet) {
  TextDisplay display;
  display.rows = cw.model->rows;
  display.cols = cw.model->cols;
  display.xres = cw.model->xres;
  display.yres = 8;
  display.chars = 16;
  display.char0 = 1;
  display.goto_cost = 3;
  display.rewrite_on_define = 1;
  display.write_text = cw_write;
  display.define_char = cw_define_char;
  display.icons = true;
  display.gpio.gpos = cw.model->gpos;
  display.gpio.set_gpo = cw_set_gpo;
  text_layer_describe(display);
  if (preview_active()) {
    int status = preview_text_start(section, kName, display);
    // a module just started is lit as configured
    if (status == 0) preview_add_functions({{"LCD::brightness", -1, cw.level, 0, 255}});
    return status;
  }
  start_module();
  if (!quiet) {
    char line[32];
    std::snprintf(line, sizeof line, "%s %s", kName, cw.model->name);
    text_layer_greet(line, kVendorAddress);
    clock_sleep_us(kSplash_us);
    clear_display();
  }
  if (text_layer_start(section, kName, display) < 0) return -1;
  return gpio_layer_init(section, kName) < 0 ? -1 : 0;
}

int cw_configure(const char* section) {
  cw = CwlinuxState();
  int model = drv_model_lookup(kName, section, "", kModels);
  if (model < 0) return -1;
  cw.model = &kModels[model];
  if (!preview_active() && serial_configure(section, kName) < 0) return -1;
  if (config_number(section, "Brightness", 0, 0, 8, &cw.level) <= 0) cw.level = kBacklightOn;
  if (text_layer_configure(section, kName, 16, true) < 0) return -1;
  gpio_layer_configure();
  drv_add_function("LCD::brightness", -1, brightness_function);
  return 0;
}

// The port is the serial layer's hold: a start that fails once it is open
// gives it back, so that no lock file outlives the program.
int cw_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  if (preview_active()) return start_display(section, quiet);
  if (serial_open(section, kName, 0) < 0) return -1;
  cw.open = true;
  drv_set_reopen(cw_reopen);
  if (start_display(section, quiet) == 0) return 0;
  cw.open = false;
  return -1;
}

int cw_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  gpio_layer_quit();
  if (!cw.open) return 0;
  drv_farewell(quiet, clear_display);
  serial_close();
  cw.open = false;
  return 0;
}

}  // namespace

extern const Driver drv_Cwlinux = {kName, cw_list, cw_init, cw_quit, cw_configure};
