// LCDTerm: an HD44780 display behind a serial adapter. Each HD44780
// instruction is sent as 0x12 and the instruction, each data byte as 0x14
// and the byte (one two-byte write each); the single byte 0x03 clears.
//
// Display RAM addresses: row r starts at (r % 2) * 64 + (r / 2) * 20, or
// (r / 2) * 16 on a 16x4 display, as the controller's two 40-character lines
// are folded onto four rows.
//
// Display section keys: "Size" (columns x rows, required), "Port", "Speed"
// (default 19200), "Icons", "asc255bug" (1 when character 255 is not a full
// block, default 0).

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/hd44780_controller.h"

namespace {

constexpr const char* kName = "LCDTerm";
// Second splash line: what the adapter is.
constexpr const char* kAdapterText = "HD44780 via RS-232";
constexpr char kInstructionPrefix = 0x12;
constexpr char kDataPrefix = 0x14;
constexpr char kClearByte = 0x03;

bool port_open = false;  // the port is ours (start got that far)

void send_instruction(unsigned char code) {
  const char bytes[2] = {kInstructionPrefix, static_cast<char>(code)};
  serial_write(bytes, 2);
}

void send_data(unsigned char byte) {
  const char bytes[2] = {kDataPrefix, static_cast<char>(byte)};
  serial_write(bytes, 2);
}

void clear_display() { serial_write(&kClearByte, 1); }

// The controller behind the adapter, which waits its execution times.
void bus_command(uint8_t, uint8_t code, int) { send_instruction(code); }
void bus_data(uint8_t, const char* bytes, int len, int) {
  for (int i = 0; i < len; ++i) send_data(static_cast<unsigned char>(bytes[i]));
}
const Hd44780Bus kBus = {bus_command, bus_data, nullptr};
Hd44780 ctl = hd44780_one(&kBus, 0, 0);  // its geometry is set at start

void lt_write(int row, int col, const char* text, int len) { hd44780_write(ctl, row, col, text, len); }

void lt_define_char(int code, const unsigned char* bitmap) { hd44780_define_char(ctl, code, bitmap); }

// The controller's start sequence.
void start_controller() {
  send_instruction(kHd44780AdapterFunctionSet);
  hd44780_display_on(ctl);
  clear_display();
}

// The adapter came back: its controller started again.
int lt_reopen() {
  if (serial_reopen() < 0) return -1;
  start_controller();
  return 0;
}

// Everything of the start after the port is open. 0 or -1.
int full_block = 255;  // code of a full cell, -1 none ("asc255bug")

int start_display(const char* section, int quiet) {
  TextDisplay display;
  display.rows = DROWS;
  display.cols = DCOLS;
  display.xres = 5;
  display.yres = 8;
  display.chars = 8;
  display.char0 = 0;
  display.goto_cost = 2;
  display.write_text = lt_write;
  display.define_char = lt_define_char;
  display.icons = true;
  display.full_block = full_block;
  text_layer_describe(display);
  if (preview_active()) return preview_text_start(section, kName, display);
  ctl = hd44780_one(&kBus, DCOLS, DROWS);
  start_controller();
  if (!quiet) drv_splash_size(kName, kAdapterText, clear_display);
  return text_layer_start(section, kName, display) < 0 ? -1 : 0;
}

int lt_configure(const char* section) {
  if (drv_read_size(kName, section, nullptr) < 0) return -1;
  if (!preview_active() && serial_configure(section, kName) < 0) return -1;
  full_block = drv_full_block(section);
  return text_layer_configure(section, kName, 8, true);
}

// The port is the serial layer's hold: a start that fails once it is open
// gives it back, so that no lock file outlives the program.
int lt_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  port_open = false;
  if (preview_active()) return start_display(section, quiet);
  if (serial_open(section, kName, 0) < 0) return -1;
  port_open = true;
  drv_set_reopen(lt_reopen);
  if (start_display(section, quiet) == 0) return 0;
  port_open = false;
  return -1;
}

int lt_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  if (!port_open) return 0;
  drv_farewell(quiet, clear_display);
  serial_close();
  port_open = false;
  return 0;
}

}  // namespace

extern const Driver drv_LCDTerm = {kName, drv_list_generic, lt_init, lt_quit, lt_configure};
