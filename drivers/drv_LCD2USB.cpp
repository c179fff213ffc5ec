// LCD2USB: HD44780-type character displays (one or two controllers) behind
// the LCD2USB adapter, with contrast, backlight brightness and two buttons.
// Everything is a vendor control request on the default pipe:
//
//   0x00 in   echo of wValue         0x60 out  contrast (wValue)
//   0x20 out  1..4 command bytes     0x68 out  brightness (wValue)
//   0x40 out  1..4 data bytes        0x80 in   firmware version
//   0x88 in   button state           0x90 in   installed controllers
//
// Command and data requests add the controller bits (0x08, 0x10) and the
// byte count minus one; the bytes travel in wValue and wIndex, low first.
//
// Display section keys: "Size" (required), "Bus", "Device", "Contrast",
// "Brightness", "asc255bug", "Icons"; keypad widgets for the buttons.
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/flags.h"
#include "core/log.h"
#include "core/timer.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/layers/keypad.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/hd44780_controller.h"
#include "drivers/generic/buses/usb.h"
#include "eval/evaluator.h"
#include "widgets/widget_keypad.h"

namespace {

constexpr const char* kName = "LCD2USB";
constexpr int kVendor = 0x0403, kProduct = 0xC630;
constexpr int kTypeOut = 0x40, kTypeIn = 0xC0;  // vendor request to and from the device
constexpr int kTimeoutMs = 1000;

constexpr int kEcho = 0x00, kCommand = 0x20, kData = 0x40, kContrast = 0x60, kBrightness = 0x68;
constexpr int kGetVersion = 0x80, kGetKeys = 0x88, kGetControllers = 0x90;
constexpr int kCtrl0 = 0x08, kCtrl1 = 0x10, kBothCtrls = 0x18;

constexpr int kEchoTransfers = 100;
constexpr int kButtonPollMs = 100;

UsbOpenDevice usb;  // the adapter, claimed

struct Lcd2usb {
  std::string bus, device_name;  // "Bus" and "Device", kept for finding it again
  bool gave_up = false;          // the start failed or the driver stopped: send nothing more
  int contrast = -1, brightness = -1;  // last values sent, -1 before any
  int controllers = 0;           // installed controller mask (kCtrl0, kCtrl1)
  int buttons = 0;               // last button state, two bits
  int pending = -1;              // queued request type, or -1
  unsigned char queue[4] = {};
  int queued = 0;
};

Lcd2usb lcd;

bool adapter(const UsbDevice& d) {
  return d.vendor == kVendor && d.product == kProduct && (lcd.device_name.empty() || d.name == lcd.device_name);
}

constexpr int kNotFound = -1, kNotOpened = -2;

// Finds, opens and claims the adapter: 0, kNotFound, or kNotOpened after
// naming the node and the reason. quiet (while the display is gone) logs
// nothing at all.
int find_adapter(bool quiet = false) {
  if (!quiet) {
    log_info("%s: scanning USB for LCD2USB interface ...", kName);
    if (!lcd.bus.empty()) log_info("%s: scanning for bus id: %s", kName, lcd.bus.c_str());
    if (!lcd.device_name.empty()) log_info("%s: scanning for device id: %s", kName, lcd.device_name.c_str());
  }
  usb_io_scan();
  UsbDevice found;
  std::string bus;
  if (!usb_io_find(adapter, found, bus, lcd.bus)) return kNotFound;
  if (!quiet) log_info("%s: found LCD2USB interface on bus %s device %s", kName, bus.c_str(), found.name.c_str());
  return usb_io_open_claimed(usb, found, bus, 0, kName, quiet) == 0 ? 0 : kNotOpened;
}

int send_request(int request, int value, int index) {
  return usb_io_control_msg(usb.get(), kTypeOut, request, value, index, nullptr, 0, kTimeoutMs);
}

// A command request, sent once more when it fails (a failure that a retry
// clears is no outage). When the second fails too the display is gone, and
// the driver framework looks for it again: its return starts the adapter as
// at start and redraws the whole screen (a reconnect that sent only this
// request would leave a new adapter blank).
int send(int request, int value, int index) {
  if (lcd.gave_up) return -1;
  auto transfer = [&] { return send_request(request, value, index); };
  int status = usb_io_checked(usb, transfer);
  if (status < 0 && !drv_device_away()) status = usb_io_checked(usb, transfer);
  if (status >= 0) return 0;
  if (!drv_device_away()) {
    usb.reset();
    drv_gone(std::strerror(-status));
  }
  return -1;
}

// A two-byte read as a little-endian number, or -1. A lost adapter makes
// the display gone as a command request does.
int receive(int request, int value) {
  unsigned char buffer[2] = {};
  if (lcd.gave_up) return -1;
  int n = usb_io_checked(usb, [&] {
    return usb_io_control_msg(usb.get(), kTypeIn, request, value, 0, reinterpret_cast<char*>(buffer), 2, kTimeoutMs);
  });
  if (n < 0) {
    if (!drv_is_gone()) log_error("%s: USB request failed!", kName);
    return -1;
  }
  return buffer[0] + 256 * buffer[1];
}

void flush() {
  if (lcd.pending >= 0 && lcd.controllers != 0) {
    send(lcd.pending + lcd.queued - 1, lcd.queue[0] + 256 * lcd.queue[1], lcd.queue[2] + 256 * lcd.queue[3]);
  }
  lcd.pending = -1;
  lcd.queued = 0;
}

void enqueue(int type, unsigned char byte) {
  if (lcd.pending >= 0 && lcd.pending != type) flush();
  lcd.pending = type;
  lcd.queue[lcd.queued++] = byte;
  if (lcd.queued == 4) flush();
}

void command(int ctrls, unsigned char c) { enqueue(kCommand + (ctrls & lcd.controllers), c); }
void data(int ctrls, unsigned char d) { enqueue(kData + (ctrls & lcd.controllers), d); }

// The controllers behind the adapter, which waits their execution times:
// controller n of a mask is the adapter's kCtrl0 << n.
int adapter_controllers(uint8_t controllers) { return (controllers & 3) * kCtrl0; }
void bus_command(uint8_t controllers, uint8_t code, int) { command(adapter_controllers(controllers), code); }
void bus_data(uint8_t controllers, const char* bytes, int len, int) {
  for (int i = 0; i < len; ++i) data(adapter_controllers(controllers), static_cast<unsigned char>(bytes[i]));
}
const Hd44780Bus kBus = {bus_command, bus_data, nullptr};
Hd44780 ctl = hd44780_one(&kBus, 0, 0);  // its geometry is set at start

// Both controllers take clears and characters (an absent one is masked
// out); a display of more than two rows and 20 columns has its rows 3 and
// 4 on the second controller.
void describe_controllers() {
  ctl = hd44780_one(&kBus, DCOLS, DROWS);
  ctl.controllers = 2;
  ctl.cols[1] = DCOLS;
  if (DROWS >= 3 && DCOLS > 20) {
    ctl.rows[0] = 2;
    ctl.rows[1] = DROWS - 2;
  }
}

void clear() { hd44780_clear(ctl); }

void lcd2usb_write(int row, int col, const char* text, int len) {
  hd44780_write(ctl, row, col, text, len);
  flush();
}

void lcd2usb_define_char(int code, const unsigned char* bitmap) {
  hd44780_define_char(ctl, code, bitmap);
  flush();
}

int lcd2usb_translate_key(int code) {
  int value = (code & 0x80) != 0 ? WIDGET_KEY_PRESSED : WIDGET_KEY_RELEASED;
  if ((code & 0x7F) == 0) return value + WIDGET_KEY_UP;
  if ((code & 0x7F) == 1) return value + WIDGET_KEY_DOWN;
  return value;
}

void poll_buttons(void*) {
  if (lcd.gave_up || drv_device_away()) return;  // nothing to ask: no message every 100 ms
  int state = receive(kGetKeys, 0);
  if (state < 0 && drv_is_gone()) return;  // the outage has its own message
  if (state < 0) {
    log_error("%s: unable to read button state", kName);
    state = 0;
  }
  for (int button = 0; button < 2; ++button) {
    int mask = 1 << button;
    if (((state ^ lcd.buttons) & mask) != 0) keypad_layer_press(button | ((state & mask) != 0 ? 0x80 : 0));
  }
  lcd.buttons = state & 3;
}

void echo_test() {
  int errors = 0;
  for (int i = 0; i < kEchoTransfers; ++i) {
    int word = std::rand() & 0xFFFF;
    int answer = receive(kEcho, word);
    if (answer < 0) return;  // already logged
    if (answer != word) ++errors;
  }
  if (errors != 0) {
    log_error("%s: ERROR, %d out of %d echo transfers failed!", kName, errors, kEchoTransfers);
  } else {
    log_info("%s: echo test successful", kName);
  }
}

int read_controllers(bool quiet = false) {
  int bits = receive(kGetControllers, 0);
  if (bits < 0) {
    if (!quiet) log_error("%s: unable to read installed controllers", kName);
    bits = 0;
  }
  if (quiet) {
  } else if ((bits & 3) != 0) {
    log_info("%s: installed controllers: %s%s", kName, (bits & 1) != 0 ? "CTRL0" : "", (bits & 2) != 0 ? " CTRL1" : "");
  } else {
    log_error("%s: no controllers found", kName);
  }
  lcd.controllers = (bits & 3) * 8;
  return lcd.controllers != 0 ? 0 : -1;
}

int clamp_byte(Result* arg) {
  double value = result_to_number(arg);
  if (value < 0) return 0;
  return value > 255 ? 255 : static_cast<int>(value);
}

void set_contrast(int value) {
  lcd.contrast = value;
  send(kContrast, value, 0);
}

void set_brightness(int value) {
  lcd.brightness = value;
  send(kBrightness, value, 0);
}

void fn_contrast(Result& result, int, Result* argv[]) {
  int value = clamp_byte(argv[0]);
  set_contrast(value);
  result_set_number(result, value);
}

void fn_brightness(Result& result, int, Result* argv[]) {
  int value = clamp_byte(argv[0]);
  set_brightness(value);
  result_set_number(result, value);
}

std::string setting(const char* section, const char* key) {
  std::optional<std::string> value = config_get(section, key, nullptr);
  return value ? *value : std::string();
}

// The adapter came back (the same vendor and product, on the configured
// bus and device number when they are set): its controllers, contrast and
// brightness as at start, the display cleared.
int lcd2usb_reopen() {
  usb.reset();
  if (find_adapter(true) < 0) return -1;
  lcd.pending = -1;
  lcd.queued = 0;
  if (read_controllers(true) < 0) {
    usb.reset();
    return -1;
  }
  if (lcd.contrast >= 0) set_contrast(lcd.contrast);
  if (lcd.brightness >= 0) set_brightness(lcd.brightness);
  clear();
  flush();
  return 0;
}

// What the configure step read for the start.
struct Lcd2usbSettings {
  std::string bus, device;        // "Bus" and "Device": which adapter
  int contrast = -1, brightness = -1;  // to set at the start, -1 none
  int full_block = 255;           // code of a full cell, -1 none
};
Lcd2usbSettings configured;

TextDisplay describe() {
  TextDisplay display;
  display.chars = 8;
  display.goto_cost = 2;
  display.write_text = lcd2usb_write;
  display.define_char = lcd2usb_define_char;
  display.icons = true;
  display.rows = DROWS;
  display.cols = DCOLS;
  display.translate_key = lcd2usb_translate_key;
  return display;
}

// The button poll, the layers and functions, also for a start without the adapter (a
// restart while it is away).
int start_layers(const char* section) {
  timer_add(poll_buttons, nullptr, kButtonPollMs, 0);
  drv_hold_timer(poll_buttons, nullptr);
  TextDisplay display = describe();
  display.full_block = configured.full_block;
  if (int status = text_layer_start(section, kName, display); status != 0) return status;
  return keypad_layer_init(section, kName);
}

// A level of 0..255 into *out, -1 when absent or refused. Returns 0.
int read_level(const char* section, const char* key, int* out) {
  int value = 0, status = config_number(section, key, 0, 0, 255, &value);
  *out = status > 0 ? value : -1;  // a refused value is logged and not sent
  return 0;
}

int lcd2usb_configure(const char* section) {
  configured = Lcd2usbSettings();
  if (drv_read_size(kName, section, nullptr) < 0) return -1;
  configured.full_block = drv_full_block(section);
  if (!preview_active()) {
    configured.bus = setting(section, "Bus");
    configured.device = setting(section, "Device");
    if (read_level(section, "Contrast", &configured.contrast) < 0 ||
        read_level(section, "Brightness", &configured.brightness) < 0)
      return -1;
  }
  if (text_layer_configure(section, kName, 8, true) < 0) return -1;
  keypad_layer_configure();
  drv_add_function("LCD::contrast", 1, fn_contrast);
  drv_add_function("LCD::brightness", 1, fn_brightness);
  return 0;
}

int start(const char* section, int quiet) {
  text_layer_describe(describe());
  if (preview_active()) {
    TextDisplay display = describe();
    display.full_block = configured.full_block;
    int status = preview_text_start(section, kName, display);
    return status == 0 ? keypad_layer_init(section, kName) : status;
  }
  describe_controllers();

  lcd.bus = configured.bus;
  lcd.device_name = configured.device;
  drv_set_reopen(lcd2usb_reopen);
  int found = find_adapter();
  if (drv_open_or_wait(found, "could not find a LCD2USB USB LCD") < 0) {
    if (found == kNotFound) usb_io_report_missing(kName, "LCD2USB USB LCD", "0403:c630");
    return -1;
  }
  if (drv_is_gone()) return start_layers(section);
  echo_test();
  int version = receive(kGetVersion, 0);
  if (version < 0) {
    log_error("%s: unable to read firmware version", kName);
  } else {
    log_info("%s: firmware version %d.%02d", kName, version & 0xFF, version >> 8);
  }
  if (read_controllers() < 0) return -1;

  if (configured.contrast >= 0) set_contrast(configured.contrast);
  if (configured.brightness >= 0) set_brightness(configured.brightness);
  clear();
  if (!quiet) drv_splash_size(kName, "statorium.org/lcd2usb", clear);
  return start_layers(section);
}

int lcd2usb_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  usb.reset();
  lcd = Lcd2usb();
  int status = start(section, quiet);
  if (status != 0) {
    // A failed start keeps no device open; a later quit sends nothing.
    usb.reset();
    lcd.gave_up = true;
  }
  return status;
}

int lcd2usb_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  keypad_layer_quit();
  clear();
  if (!quiet) text_layer_greet("That's all, folks!", nullptr);
  flush();  // the clear goes out before the device is closed, also without a farewell
  log_debug("drv_LCD2USB: closing USB connection");
  usb.reset();
  lcd = Lcd2usb();
  return 0;
}

}  // namespace

extern const Driver drv_LCD2USB = {kName, drv_list_generic, lcd2usb_init, lcd2usb_quit, lcd2usb_configure};
