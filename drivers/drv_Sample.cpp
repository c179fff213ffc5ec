// Sample: a template driver for an imaginary character display driven over
// a serial line and a parallel port at the same time, with a small command
// set of its own. It shows how a driver uses both port layers, the GPIO
// layer, icons and bars, and an expression function of its own.
//
// Commands (single bytes): 0x00 start, 0x01 clear, 0x02 row column + the
// characters as a second transfer, 0x03 code + 8 matrix rows, 0x04 contrast,
// 0x42 output number + 0/1. Every transfer goes to the serial line in one
// write and then byte by byte over the parallel port (RS high, EX pulsed).
//
// Display section keys: "Size" (required), "Contrast" (0..255), "Port"
// (read by both port layers), "Speed", "Wire.EX" (STROBE), "Wire.RS" (INIT).

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/buses/parport.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "core/udelay.h"
#include "eval/evaluator.h"
#include "eval/result.h"

namespace {

constexpr const char* kName = "Sample";
constexpr uint32_t kSetupNs = 200, kStrobeNs = 500, kByteWaitNs = 100000;

struct SampleState {
  uint8_t ex = 0, rs = 0;  // control-line masks of the display signals
  int contrast = -1;       // "Contrast" to send at the start, -1 none
};
SampleState sample;

void transfer(const unsigned char* bytes, int length) {
  serial_write(reinterpret_cast<const char*>(bytes), length);
  for (int i = 0; i < length; ++i) {
    parport_data(bytes[i]);
    parport_control(sample.rs, sample.rs);
    ndelay(kSetupNs);
    parport_toggle(sample.ex, 1, kStrobeNs);
    ndelay(kByteWaitNs);
  }
}

void send_clear() {
  const unsigned char command = 0x01;
  transfer(&command, 1);
}

int send_contrast(int value) {
  value = value < 0 ? 0 : value > 255 ? 255 : value;
  const unsigned char command[2] = {0x04, static_cast<unsigned char>(value)};
  transfer(command, 2);
  return value;
}

void sample_write(int row, int col, const char* text, int len) {
  const unsigned char command[3] = {0x02, static_cast<unsigned char>(row), static_cast<unsigned char>(col)};
  transfer(command, 3);
  transfer(reinterpret_cast<const unsigned char*>(text), len);
}

void sample_define_char(int code, const unsigned char* matrix) {
  unsigned char command[10] = {0x03, static_cast<unsigned char>(code)};
  for (int r = 0; r < 8; ++r) command[2 + r] = matrix[r];
  transfer(command, 10);
}

int sample_set_gpo(int num, int value) {
  const int state = value > 0 ? 1 : 0;
  const unsigned char command[3] = {0x42, static_cast<unsigned char>(num), static_cast<unsigned char>(state)};
  transfer(command, 3);
  return state;
}

void function_contrast(Result& result, int, Result* argv[]) {
  result_set_number(result, send_contrast(result_to_int(argv[0])));
}

// The configure step: every key of the display section into the record,
// the functions to register named; nothing is opened.
int sample_configure(const char* section) {
  sample = SampleState();
  if (drv_read_size(kName, section, nullptr) < 0) return -1;
  if (!preview_active()) {
    if (serial_configure(section, kName) < 0 || parport_configure(section, kName) < 0) return -1;
    sample.ex = parport_wire_ctrl("EX", "STROBE");
    sample.rs = parport_wire_ctrl("RS", "INIT");
    if (sample.ex == kParportBadWire || sample.rs == kParportBadWire) return -1;
    int contrast = 0;
    // A refused value is logged and not sent.
    if (config_number(section, "Contrast", 0, 0, 255, &contrast) > 0) sample.contrast = contrast;
  }
  if (text_layer_configure(section, kName, 8, true) < 0) return -1;
  gpio_layer_configure();
  drv_add_function("LCD::contrast", 1, function_contrast);
  return 0;
}

// Opens the serial line, then the parallel port. What opened is held by
// the port layers, so a failed start gives it back.
int open_ports(const char* section) {
  if (serial_open(section, kName, 0) < 0) return -1;
  if (parport_open(section, kName) != 0) {
    log_error("%s: could not initialize parallel port!", kName);
    return -1;
  }
  parport_control(sample.ex | sample.rs, 0);
  parport_direction(0);
  return 0;
}

int sample_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 733 $");
  TextDisplay display;
  display.chars = 8;
  display.goto_cost = 2;
  display.write_text = sample_write;
  display.define_char = sample_define_char;
  display.icons = true;
  display.rows = DROWS;
  display.cols = DCOLS;
  display.gpio.gpos = 8;
  display.gpio.set_gpo = sample_set_gpo;
  text_layer_describe(display);
  if (preview_active()) {
    int status = preview_text_start(section, kName, display);
    int contrast = 0;  // a module just started has its configured contrast
    config_number(section, "Contrast", 0, 0, 255, &contrast);
    if (status == 0) preview_add_functions({{"LCD::contrast", 1, contrast, 0, 255}});
    return status;
  }
  if (open_ports(section) < 0) return -1;
  const unsigned char start = 0x00;
  transfer(&start, 1);
  if (sample.contrast >= 0) send_contrast(sample.contrast);
  send_clear();
  if (!quiet) drv_splash_size(kName, "statorium.org", send_clear);
  if (int status = text_layer_start(section, kName, display); status != 0) return status;
  return gpio_layer_init(section, kName);
}

int sample_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  gpio_layer_quit();
  drv_farewell(quiet, send_clear);
  log_debug("drv_Sample: closing connection");
  parport_close();
  serial_close();
  return 0;
}

}  // namespace

extern const Driver drv_Sample = {kName, drv_list_generic, sample_init, sample_quit, sample_configure};
