// BWCT: HD44780-type character displays behind the BWCT USB adapter. Every
// byte is one vendor control request, wIndex naming the adapter's interface:
//
//   1  reset    2  command byte (wValue)    3  data byte    4  contrast
//
// Display section keys: "Size" (required), "Contrast", "asc255bug", "Icons".
#include <algorithm>
#include <cstdint>

#include "core/cfg.h"
#include "core/flags.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/hd44780_controller.h"
#include "drivers/generic/buses/usb.h"
#include "eval/evaluator.h"

namespace {

constexpr const char* kName = "BWCT";
constexpr int kVendor = 0x03DA;
constexpr int kPlainProduct = 0x0002;  // its first interface is the display
constexpr int kVendorClass = 0xFF, kLcdSubclass = 0x01;
constexpr int kTypeOut = 0x40;
constexpr int kTimeoutMs = 1000;
constexpr int kMaxErrors = 20;  // consecutive failed requests before giving up
constexpr int kReset = 1, kCommand = 2, kData = 3, kContrast = 4;

UsbOpenDevice usb;   // the adapter, its display interface claimed
int interface = -1;  // the display interface's number
int errors = 0;      // consecutive failed requests

int contrast = -1;    // last contrast sent, -1 before any

int send(int request, int value) {
  if (errors > kMaxErrors || drv_device_away()) return -1;
  int status = usb_io_checked(usb, [&] {
    return usb_io_control_msg(usb.get(), kTypeOut, request, value, interface, nullptr, 0, kTimeoutMs);
  });
  if (status >= 0) {
    errors = 0;
    return 0;
  }
  if (drv_is_gone()) return -1;  // the outage has its own message
  log_error("%s: USB request failed!", kName);
  if (++errors > kMaxErrors) {
    log_error("%s: too many USB errors, aborting.", kName);
    stop_request = -1;
  }
  return -1;
}

// The controller behind the adapter, which waits its execution times.
void bus_command(uint8_t, uint8_t code, int) { send(kCommand, code); }
void bus_data(uint8_t, const char* bytes, int len, int) {
  for (int i = 0; i < len; ++i) send(kData, static_cast<unsigned char>(bytes[i]));
}
const Hd44780Bus kBus = {bus_command, bus_data, nullptr};
Hd44780 ctl = hd44780_one(&kBus, 0, 0);  // its geometry is set at start

void clear() { hd44780_clear(ctl); }

void bwct_write(int row, int col, const char* text, int len) { hd44780_write(ctl, row, col, text, len); }

void bwct_define_char(int code, const unsigned char* bitmap) { hd44780_define_char(ctl, code, bitmap); }

void fn_contrast(Result& result, int, Result* argv[]) {
  double value = std::clamp(result_to_number(argv[0]), 0.0, 255.0);
  contrast = static_cast<int>(value);
  send(kContrast, contrast);
  result_set_number(result, static_cast<int>(value));
}

// The display interface of an adapter, or -1.
int display_interface(const UsbDevice& d) {
  for (const UsbConfig& config : d.configs) {
    for (const UsbInterface& settings : config) {
      if (settings.empty()) continue;
      if (d.product == kPlainProduct) return settings[0].interface_number;
      for (const UsbAltSetting& alt : settings) {
        if (alt.interface_class == kVendorClass && alt.interface_subclass == kLcdSubclass) {
          return alt.interface_number;
        }
      }
    }
  }
  return -1;
}

bool adapter(const UsbDevice& d) { return d.vendor == kVendor && display_interface(d) >= 0; }

// Finds, opens and claims the adapter; quiet while the display is gone.
int open_adapter(bool quiet = false) {
  UsbDevice found;
  std::string bus;
  if (!usb_io_search(kName, {"scanning USB for BWCT LCD...", "BWCT USB LCD", "BWCT USB LCD", "03da:"}, adapter, found,
                     bus, quiet))
    return -1;
  interface = display_interface(found);
  return usb_io_open_claimed(usb, found, bus, interface, kName, quiet);
}

// The controller's start sequence, with the contrast when one was set.
void start_controller() {
  send(kReset, 0);
  bus_command(1, kHd44780AdapterFunctionSet, 0);
  hd44780_display_on(ctl);
  if (contrast >= 0) send(kContrast, contrast);
  clear();
}

// The adapter came back: started as at start.
int bwct_reopen() {
  usb.reset();
  if (open_adapter(true) < 0) return -1;
  errors = 0;
  start_controller();
  return 0;
}

int full_block = 255;  // code of a full cell, -1 none ("asc255bug")

int start(const char* section, int quiet) {
  TextDisplay display;
  display.chars = 8;
  display.goto_cost = 2;
  display.write_text = bwct_write;
  display.define_char = bwct_define_char;
  display.icons = true;
  display.full_block = full_block;
  display.rows = DROWS;
  display.cols = DCOLS;
  text_layer_describe(display);
  if (preview_active()) {
    int status = preview_text_start(section, kName, display);
    if (status == 0) preview_add_functions({{"LCD::contrast", 1, 0, 0, 255}});
    return status;
  }
  drv_set_reopen(bwct_reopen);
  if (drv_open_or_wait(open_adapter(), "could not find a BWCT USB LCD") < 0) return -1;
  ctl = hd44780_one(&kBus, DCOLS, DROWS);
  start_controller();
  if (!quiet) drv_splash_size(kName, "statorium.org/bwct", clear);
  return text_layer_start(section, kName, display);
}

int bwct_configure(const char* section) {
  usb.reset();
  interface = -1;
  errors = 0;
  contrast = -1;
  if (drv_read_size(kName, section, nullptr) < 0) return -1;
  int value = 0;
  if (config_number(section, "Contrast", 0, 0, 255, &value) > 0) contrast = value;  // a refused one is not sent
  full_block = drv_full_block(section);
  if (text_layer_configure(section, kName, 8, true) < 0) return -1;
  drv_add_function("LCD::contrast", 1, fn_contrast);
  return 0;
}

int bwct_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  int status = start(section, quiet);
  if (status != 0) {
    usb.reset();  // a failed start keeps no device open, and a later quit sends nothing
    errors = kMaxErrors + 1;
  }
  return status;
}

int bwct_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  drv_farewell(quiet, clear);
  log_debug("drv_BWCT: closing USB connection");
  usb.reset();
  return 0;
}

}  // namespace

extern const Driver drv_BWCT = {kName, drv_list_generic, bwct_init, bwct_quit, bwct_configure};
