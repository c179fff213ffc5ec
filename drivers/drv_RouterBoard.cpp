// RouterBoard: an HD44780 or HD66712 display on the general purpose I/O port
// of a RouterBoard single-board computer, written with 16-bit x86 port
// output: bits 0..7 data, 0x100 enable, 0x400 register select, and a state
// word ORed into every write (0x800 backlight, 0x1000 << n output n). The
// port number comes from the board's PCI configuration space. The driver
// waits the controller's execution times itself.
//
// The port is looked up at start, before the first write: without the I/O
// privilege the start fails with a message instead of writing nowhere.
//
// Display section keys: "Model" (HD44780 or HD66712), "Size" (required),
// "Backlight" (0..1, default 1), "GPOs" (0..4), "asc255bug" (0..1).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/hd44780_controller.h"
#include "core/port_io.h"
#include "core/udelay.h"
#include "eval/evaluator.h"

namespace {

constexpr const char* kName = "RouterBoard";
constexpr uint16_t kPciAddress = 0xCF8, kPciData = 0xCFC;
constexpr uint32_t kGpioRegister = 0x80009074;  // bus 0, device 18, function 0, register 0x74
constexpr uint16_t kEnable = 0x100, kRegisterSelect = 0x400, kBacklight = 0x800, kFirstOutput = 0x1000;
constexpr uint32_t kPulseNs = 60;

struct Model {
  const char* name;
  bool hd66712;
};
constexpr Model kModels[] = {{"HD44780", false}, {"HD66712", true}};

struct BoardState {
  const Model* model = nullptr;
  uint16_t port = 0;
  uint16_t state = 0;  // backlight and output bits
};
BoardState board;

void write_port(uint16_t value) { port_out16(static_cast<uint16_t>(board.state | value), board.port); }

void send_command(uint8_t byte, uint32_t wait_us) {
  write_port(static_cast<uint16_t>(byte | kEnable));
  ndelay(kPulseNs);
  write_port(byte);
  udelay(wait_us);
}

void send_data(uint8_t byte, uint32_t wait_us) {
  write_port(static_cast<uint16_t>(byte | kRegisterSelect | kEnable));
  ndelay(kPulseNs);
  write_port(static_cast<uint16_t>(byte | kRegisterSelect));
  udelay(wait_us);
}

// The controller on the port, 8 bits wide; the driver waits.
void bus_command(uint8_t, uint8_t code, int wait_us) { send_command(code, static_cast<uint32_t>(wait_us)); }
void bus_data(uint8_t, const char* bytes, int len, int wait_us) {
  for (int i = 0; i < len; ++i) send_data(static_cast<uint8_t>(bytes[i]), static_cast<uint32_t>(wait_us));
}
const Hd44780Bus kBus = {bus_command, bus_data, nullptr};
Hd44780 ctl = hd44780_one(&kBus, 0, 0);  // its geometry is set at start

void describe_controller() {
  ctl = hd44780_one(&kBus, DCOLS, DROWS);
  ctl.hd66712 = board.model->hd66712;
  ctl.split_16x1 = true;
  ctl.t.clear_us = ctl.t.home_us = ctl.t.onoff_us = 1680;
}

void clear_display() { send_command(kHd44780Clear, static_cast<uint32_t>(ctl.t.clear_us)); }

void board_write(int row, int col, const char* text, int len) { hd44780_write(ctl, row, col, text, len); }

void board_define_char(int code, const unsigned char* rows) { hd44780_define_char(ctl, code, rows); }

int board_set_gpo(int num, int value) {
  uint16_t bit = static_cast<uint16_t>(kFirstOutput << num);
  board.state = static_cast<uint16_t>(value > 0 ? board.state | bit : board.state & ~bit);
  write_port(0);
  return value > 0 ? 1 : 0;
}

int set_backlight(int on) {
  board.state = static_cast<uint16_t>(on ? board.state | kBacklight : board.state & ~kBacklight);
  write_port(0);
  return on;
}

void function_backlight(Result& result, int argc, Result* argv[]) {
  if (argc > 1) {
    log_error("%s::backlight(): wrong number of parameters", kName);
    result_set_string(result, "");
    return;
  }
  if (argc == 1) set_backlight(result_to_number(argv[0]) > 0 ? 1 : 0);
  result_set_number(result, (board.state & kBacklight) != 0 ? 1 : 0);
}

// The board's I/O port from its PCI configuration, with full I/O privilege.
// Gives the port privilege back after a failed start.
int drop_privilege() { return port_privilege(0); }

int find_port() {
  if (port_privilege(3) != 0) {
    log_error("%s: iopl(3) failed: %s", kName, std::strerror(errno));
    return -1;
  }
  drv_hold(drop_privilege);
  port_out32(kGpioRegister, kPciAddress);
  board.port = port_in16(kPciData);
  log_debug("drv_RouterBoard: using I/O port 0x%x", board.port);
  return 0;
}

void start_controller() {
  describe_controller();
  hd44780_power_on_wait();
  hd44780_wake(ctl);
  hd44780_setup(ctl);
}

// What the configure step read for the start.
struct BoardSettings {
  int backlight = -1;    // "Backlight" to set, -1 none
  int gpos = 0;          // "GPOs"
  int full_block = 255;  // code of a full cell, -1 none
};
BoardSettings configured;

int start_layers(const char* section) {
  if (int status = text_layer_init(section, kName); status != 0) return status;
  if (int status = text_layer_icon_init(); status != 0) return status;
  if (int status = text_layer_bar_init(0); status != 0) return status;
  const int full_block = configured.full_block;
  text_layer_bar_add_segment(0, 0, 255, 32);
  if (full_block >= 0) text_layer_bar_add_segment(255, 255, 255, full_block);
  if (int status = gpio_layer_init(section, kName); status != 0) return status;
  return text_layer_register_classes(1);
}

int board_list() { return drv_model_list(kModels); }

int board_configure(const char* section) {
  board = BoardState();
  configured = BoardSettings();
  int model = drv_model_lookup(kName, section, "HD44780", kModels);
  if (model < 0 || drv_read_size(kName, section, nullptr) < 0) return -1;
  board.model = &kModels[model];
  int backlight = 1;
  if (config_number(section, "Backlight", 1, 0, 1, &backlight) > 0) configured.backlight = backlight;
  if (config_number(section, "GPOs", 0, 0, 4, &configured.gpos) < 0) return -1;
  configured.full_block = drv_full_block(section);
  if (text_layer_configure(section, kName, 8, true) < 0) return -1;
  gpio_layer_configure();
  drv_add_function("LCD::backlight", -1, function_backlight);
  return 0;
}

int board_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  TextDisplay display;
  display.chars = 8;
  display.write_text = board_write;
  display.define_char = board_define_char;
  display.gpio.set_gpo = board_set_gpo;
  display.rows = DROWS;
  display.cols = DCOLS;
  const int gpos = configured.gpos;
  display.gpio.gpos = gpos;
  text_layer_describe(display);
  if (gpos > 0) log_info("%s: using %d GPO's", kName, gpos);
  if (preview_active()) {
    display.icons = true;
    display.full_block = configured.full_block;
    int status = preview_text_start(section, kName, display);
    // A board just started has its backlight as configured, else off.
    if (status == 0) preview_add_functions({{"LCD::backlight", -1, configured.backlight > 0 ? 1 : 0, 0, 1}});
    return status;
  }
  if (find_port() < 0) return -1;
  if (configured.backlight >= 0) set_backlight(configured.backlight);
  start_controller();
  if (!quiet) drv_splash_size(kName, nullptr, clear_display);
  return start_layers(section);
}

int board_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  gpio_layer_quit();
  drv_farewell(quiet, clear_display);
  return 0;
}

}  // namespace

extern const Driver drv_RouterBoard = {kName, board_list, board_init, board_quit, board_configure};
