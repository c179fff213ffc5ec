// MilfordInstruments: serial LCD modules with an HD44780 controller. The
// byte 0xFE announces one HD44780 instruction; every other byte is data.
//
// Instructions used:
//   0xFE 0x01                 clear
//   0xFE 0x0C                 display on, cursor off
//   0xFE 0x80 + address       display RAM address (row 1 at 0x40, rows 2
//                             and 3 continue rows 0 and 1 after 20 cells)
//   0xFE 0x40 + code * 8      character RAM address, then 8 pixel rows
//
// Display section keys: "Model" (MI216, MI220, MI240 or MI420, required),
// "Port", "Speed" (default 19200), "Icons".
#include <string>

#include "core/clock.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"

namespace {

constexpr const char* kName = "MilfordInstruments";
constexpr int64_t kSplash_us = 3000000;
constexpr char kInstruction = static_cast<char>(0xFE);
constexpr unsigned char kClear = 0x01;
constexpr unsigned char kDisplayOnCursorOff = 0x0C;
constexpr unsigned char kSetDisplayAddress = 0x80;
constexpr unsigned char kSetCharAddress = 0x40;

struct MilfordModel {
  int type;
  const char* name;
  int rows, cols;
};

constexpr MilfordModel kModels[] = {
    {216, "MI216", 2, 16}, {220, "MI220", 2, 20}, {240, "MI240", 2, 40}, {420, "MI420", 4, 20},
};

struct MilfordState {
  const MilfordModel* model = nullptr;
  bool open = false;  // the port is ours (start got that far)
};
MilfordState mi;

void send_instruction(unsigned char code) {
  const char bytes[2] = {kInstruction, static_cast<char>(code)};
  serial_write(bytes, 2);
}

void clear_display() { send_instruction(kClear); }

void mi_write(int row, int col, const char* text, int len) {
  int address = kSetDisplayAddress + ((row & 1) ? 0x40 : 0) + ((row & 2) ? 20 : 0) + col;
  std::string bytes = {kInstruction, static_cast<char>(address)};
  bytes.append(text, static_cast<std::size_t>(len));
  serial_write(bytes.data(), static_cast<int>(bytes.size()));
}

// The controller has eight characters, codes 0 .. 7.
void mi_define_char(int code, const unsigned char* bitmap) {
  if (code < 0 || code > 7) return;
  std::string bytes = {kInstruction, static_cast<char>(kSetCharAddress + code * 8)};
  for (int j = 0; j < 8; ++j) bytes += static_cast<char>(bitmap[j] & 0x1F);
  serial_write(bytes.data(), static_cast<int>(bytes.size()));
}

int mi_list() { return drv_model_list(kModels); }

// The module came back: cleared, display on and cursor off as at start.
int mi_reopen() {
  if (serial_reopen() < 0) return -1;
  clear_display();
  send_instruction(kDisplayOnCursorOff);
  return 0;
}

// Everything of the start after the port is open. 0 or -1.
int start_display(const char* section, int quiet) {
  TextDisplay display;
  display.rows = mi.model->rows;
  display.cols = mi.model->cols;
  display.xres = 5;
  display.yres = 8;
  display.chars = 8;
  display.char0 = 0;
  display.goto_cost = 4;
  display.write_text = mi_write;
  display.define_char = mi_define_char;
  display.icons = true;
  display.full_block = 255;
  text_layer_describe(display);
  if (preview_active()) return preview_text_start(section, kName, display);
  clear_display();
  send_instruction(kDisplayOnCursorOff);
  if (!quiet) {
    text_layer_greet(mi.model->name, "Milford Instruments");
    clock_sleep_us(kSplash_us);
    clear_display();
  }
  return text_layer_start(section, kName, display) < 0 ? -1 : 0;
}

int mi_configure(const char* section) {
  mi = MilfordState();
  int model = drv_model_lookup(kName, section, "", kModels);
  if (model < 0) return -1;
  mi.model = &kModels[model];
  if (!preview_active() && serial_configure(section, kName) < 0) return -1;
  return text_layer_configure(section, kName, 8, true);
}

// The port is the serial layer's hold: a start that fails once it is open
// gives it back, so that no lock file outlives the program.
int mi_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  if (preview_active()) return start_display(section, quiet);
  if (serial_open(section, kName, 0) < 0) return -1;
  mi.open = true;
  drv_set_reopen(mi_reopen);
  if (start_display(section, quiet) == 0) return 0;
  mi.open = false;
  return -1;
}

int mi_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  if (!mi.open) return 0;
  drv_farewell(quiet, clear_display);
  serial_close();
  mi.open = false;
  return 0;
}

}  // namespace

extern const Driver drv_MilfordInstruments = {kName, mi_list, mi_init, mi_quit, mi_configure};
