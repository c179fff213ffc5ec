// WincorNixdorf: the BA63 and BA66 customer displays on a serial line with
// 8 data bits and odd parity, driven by ANSI-style escape sequences.
//
// Sequences used:
//   ESC '[' row ';' col col 'H'   cursor to the 1-based row and column
//                                 (column always two digits)
//   ESC '[' '2' 'J'               clear
//   ESC '[' '0' 'c'               start the self-test: the display answers
//                                 with a handshake that must be sent back
//
// The display has no user-defined characters: bars are drawn with one
// full-cell character ("BarChar").
//
// Display section keys: "Model" (BA63 or BA66, required), "Port", "Speed"
// (default 19200), "SelfTest" (0 or 1, default 0), "BarChar" (1 .. 255,
// default 42, '*').
#include <termios.h>

#include <cstdio>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"

namespace {

constexpr const char* kName = "WincorNixdorf";
constexpr int64_t kSelfTestAnswer_us = 100000;   // the display's time to answer the request
constexpr int64_t kSelfTestRun_us = 15000000;    // the self-test itself
constexpr int kHandshakeMax = 32;
constexpr unsigned int kLineFlags = CS8 | PARENB | PARODD;
constexpr char kClear[] = "\x1b[2J";
constexpr char kSelfTest[] = "\x1b[0c";

struct WincorModel {
  int type;
  const char* name;
  int rows, cols;
};

constexpr WincorModel kModels[] = {{63, "BA63", 2, 20}, {66, "BA66", 4, 20}};

struct WincorState {
  const WincorModel* model = nullptr;
  bool open = false;  // the port is ours (start got that far)
};
WincorState wn;

void send(const char* bytes) { serial_write(bytes, static_cast<int>(std::char_traits<char>::length(bytes))); }

void clear_display() { send(kClear); }

void wn_write(int row, int col, const char* text, int len) {
  char position[24];
  int n = std::snprintf(position, sizeof position, "\x1b[%d;%02dH", row + 1, col + 1);
  std::string bytes(position, static_cast<std::size_t>(n));
  bytes.append(text, static_cast<std::size_t>(len));
  serial_write(bytes.data(), static_cast<int>(bytes.size()));
}

int wn_list() { return drv_model_list(kModels); }

// The display came back: cleared as at start (the self-test stays a start
// option; it would block the program for 15 seconds).
int wn_reopen() {
  if (serial_reopen() < 0) return -1;
  clear_display();
  return 0;
}

// Asks for the self-test and sends the display's handshake back, which
// starts it; then waits until it is over. A display that does not answer
// is left alone.
void self_test() {
  log_info("%s: initiating display selftest sequence", kName);
  send(kSelfTest);
  clock_sleep_us(kSelfTestAnswer_us);
  char handshake[kHandshakeMax];
  int n = serial_read(handshake, -kHandshakeMax);
  if (n <= 0) {
    log_info("%s: selftest initiation failed", kName);
    return;
  }
  log_info("%s: waiting 15 seconds for selftest", kName);
  serial_write(handshake, n);
  clock_sleep_us(kSelfTestRun_us);
  log_info("%s: selftest finished", kName);
}

int configured_selftest = 0;   // "SelfTest"
int configured_bar_char = 42;  // "BarChar": the full cell of bars

// Everything of the start after the port is open. 0 or -1.
int start_display(const char* section, int quiet) {
  TextDisplay display;
  display.rows = wn.model->rows;
  display.cols = wn.model->cols;
  display.xres = 5;
  display.yres = 7;
  display.goto_cost = 6;
  display.write_text = wn_write;
  display.bar_single_value = 1;
  display.full_block = configured_bar_char;
  text_layer_describe(display);
  if (preview_active()) return preview_text_start(section, kName, display);
  if (configured_selftest == 1) self_test();
  clear_display();
  if (!quiet) drv_splash_size(kName, nullptr, clear_display);
  return text_layer_start(section, kName, display) < 0 ? -1 : 0;
}

int wn_configure(const char* section) {
  wn = WincorState();
  int model = drv_model_lookup(kName, section, "", kModels);
  if (model < 0) return -1;
  wn.model = &kModels[model];
  configured_selftest = 0;
  configured_bar_char = 42;
  if (!preview_active()) {
    if (serial_configure(section, kName) < 0) return -1;
    config_number(section, "SelfTest", 0, 0, 1, &configured_selftest);
  }
  config_number(section, "BarChar", 42, 1, 255, &configured_bar_char);
  return text_layer_configure(section, kName, 0, false);
}

// The port is the serial layer's hold: a start that fails once it is open
// gives it back, so that no lock file outlives the program.
int wn_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  if (preview_active()) return start_display(section, quiet);
  if (serial_open(section, kName, kLineFlags) < 0) return -1;
  wn.open = true;
  drv_set_reopen(wn_reopen);
  if (start_display(section, quiet) == 0) return 0;
  wn.open = false;
  return -1;
}

int wn_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  if (!wn.open) return 0;
  drv_farewell(quiet, clear_display);
  serial_close();
  wn.open = false;
  return 0;
}

}  // namespace

extern const Driver drv_WincorNixdorf = {kName, wn_list, wn_init, wn_quit, wn_configure};
