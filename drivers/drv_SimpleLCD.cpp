// SimpleLCD: a plain serial text terminal as a character display, in one of
// two modes:
//
// - VT100: every run of text is placed with ESC '[' row ';' col col 'H'
//   (1-based, the column always two digits); ESC '[' '2' 'J' clears.
// - dumb: the terminal knows only carriage return and line feed. The driver
//   keeps a copy of the screen; a change on the last row rewrites that row
//   after a carriage return, a change anywhere else sends the whole screen
//   again, one "\r\n" and row after the other, so that the terminal's last
//   DROWS lines show it.
//
// Text only: a terminal has no user-defined characters.
//
// Display section keys: "Size" (columns x rows, required), "Port", "Speed"
// (default 19200), "Model" ("vt100" in any case for the VT100 mode, anything
// else is the dumb mode; default "generic"), "Options" (0 .. 65535, extra
// serial control flags, default 0).
#include <strings.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "widgets/widget_text.h"

namespace {

constexpr const char* kName = "SimpleLCD";
constexpr char kErase[] = "\x1b[2J";

struct SimpleState {
  bool vt100 = false;
  std::string screen;  // dumb mode: DROWS x DCOLS, what the terminal shows
  bool open = false;   // the port is ours (start got that far)
};
SimpleState simple;

void send(const std::string& bytes) { serial_write(bytes.data(), static_cast<int>(bytes.size())); }

void clear_display() {
  if (simple.vt100) {
    send(kErase);
    return;
  }
  std::string lines;
  for (int r = 0; r < DROWS; ++r) lines += "\r\n";
  send(lines);
  simple.screen.assign(simple.screen.size(), ' ');
}

void vt100_write(int row, int col, const char* text, int len) {
  char position[32];
  int n = std::snprintf(position, sizeof position, "\x1b[%d;%02dH", row + 1, col + 1);
  std::string bytes(position, static_cast<std::size_t>(n));
  bytes.append(text, static_cast<std::size_t>(len));
  send(bytes);
}

std::string screen_row(int row) {
  return simple.screen.substr(static_cast<std::size_t>(row) * static_cast<std::size_t>(DCOLS),
                              static_cast<std::size_t>(DCOLS));
}

void dumb_write(int row, int col, const char* text, int len) {
  if (row < 0 || row >= DROWS || col < 0 || col >= DCOLS) return;
  if (len > DCOLS - col) len = DCOLS - col;
  simple.screen.replace(static_cast<std::size_t>(row) * static_cast<std::size_t>(DCOLS) + static_cast<std::size_t>(col),
                        static_cast<std::size_t>(len), text, static_cast<std::size_t>(len));
  if (row == DROWS - 1) {
    send("\r" + screen_row(row));
    return;
  }
  std::string all;
  for (int r = 0; r < DROWS; ++r) all += "\r\n" + screen_row(r);
  send(all);
}

int simple_list() {
  std::printf("generic vt100");
  return 0;
}

// The screen copy of the dumb mode. 0, or -1 when it cannot be had.
int allocate_screen() {
  try {
    simple.screen.assign(static_cast<std::size_t>(DROWS) * static_cast<std::size_t>(DCOLS), ' ');
  } catch (const std::bad_alloc&) {
    log_error("%s: screen of %dx%d could not be allocated", kName, DCOLS, DROWS);
    return -1;
  } catch (const std::length_error&) {
    log_error("%s: screen of %dx%d could not be allocated", kName, DCOLS, DROWS);
    return -1;
  }
  return 0;
}

// The terminal came back: cleared as at start.
int simple_reopen() {
  if (serial_reopen() < 0) return -1;
  clear_display();
  return 0;
}

// Everything of the start after the port is open. 0 or -1.
int start_display(const char* section, int quiet) {
  if (!simple.vt100 && allocate_screen() < 0) return -1;
  TextDisplay display;
  display.rows = DROWS;
  display.cols = DCOLS;
  display.xres = 5;
  display.yres = 8;
  display.goto_cost = -1;
  display.write_text = simple.vt100 ? vt100_write : dumb_write;
  text_layer_describe(display);
  if (preview_active()) return preview_text_start(section, kName, display);
  clear_display();
  if (!quiet) drv_splash_size(kName, nullptr, clear_display);
  if (text_layer_init(section, kName) < 0) return -1;
  WidgetClass text = widget_text_template;
  text.draw = text_layer_draw;
  return register_widget(text) < 0 ? -1 : 0;
}

int options = 0;  // "Options": control flags of the line

int simple_configure(const char* section) {
  simple = SimpleState();
  std::optional<std::string> model = config_get(section, "Model", "generic");
  simple.vt100 = model && strcasecmp(model->c_str(), "vt100") == 0;
  options = 0;
  config_number(section, "Options", 0, 0, 65535, &options);
  if (drv_read_size(kName, section, nullptr) < 0) return -1;
  drv_add_widget_class(widget_text_template);  // text only: no bars, no icons
  return preview_active() ? 0 : serial_configure(section, kName);
}

// The port is the serial layer's hold: a start that fails once it is open
// gives it back, so that no lock file outlives the program.
int simple_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  if (preview_active()) return start_display(section, quiet);
  if (serial_open(section, kName, static_cast<unsigned int>(options)) < 0) return -1;
  simple.open = true;
  drv_set_reopen(simple_reopen);
  if (start_display(section, quiet) == 0) return 0;
  simple = SimpleState();
  return -1;
}

int simple_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  if (simple.open) {
    drv_farewell(quiet, clear_display);
    serial_close();
  }
  simple = SimpleState();
  return 0;
}

}  // namespace

extern const Driver drv_SimpleLCD = {kName, simple_list, simple_init, simple_quit, simple_configure};
