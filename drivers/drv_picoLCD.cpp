// picoLCD: the USB character module with an HD44780-type display, contrast,
// backlight and eight outputs (LEDs). It is a HID device: every command is an
// output report written to interrupt endpoint 1.
//
//   0x81 mask             outputs          0x94                  clear
//   0x91 level            backlight        0x98 row col n text   text
//   0x92 level            contrast         0x9C code 8 rows      character
//
// Display section keys: "Size" (required), "Contrast" (0..255), "Backlight"
// (0..255, 255 full light), "Icons"; GPO widgets for the outputs.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/buses/usb.h"
#include "eval/evaluator.h"

namespace {

// Turns text, character shapes, contrast, backlight and output changes into short binary reports
// and pushes each to the USB module through one function, send. The text layer and the GPIO layer
// call in through the function pointers that start hands them, and the evaluator through the LCD::
// functions. They share the open handle, one report buffer for text and the output mask. start
// must open the module and allocate the buffer before anything is drawn, and pico_init closes the
// handle again if any step fails.
constexpr const char* kName = "picoLCD";
constexpr int kVendor = 0x04D8, kProduct = 0x0002;
constexpr int kEndpoint = 1;
constexpr int kTimeoutMs = 1000;
constexpr int kOutputs = 8;
constexpr std::size_t kBufferSize = 1024;
// A full text report is 4 header bytes plus 64 characters, 68 bytes, well inside kBufferSize.
constexpr int kMaxTextPerReport = 64;
constexpr int64_t kConfigurationSettleUs = 100;

constexpr unsigned char kReportOutputs = 0x81, kReportBacklight = 0x91, kReportContrast = 0x92;
constexpr unsigned char kReportClear = 0x94, kReportText = 0x98, kReportChar = 0x9C;

UsbOpenDevice usb;                        // the module, claimed
std::unique_ptr<unsigned char[]> buffer;  // the command buffer, kBufferSize bytes
int outputs = 0;                          // output mask, bit n = output n
int contrast = -1, backlight = -1;        // last values sent, -1 before any
std::string serial_number;                // of the module at start: a returning module must have it

// Reports are sent and forgotten, except by a module that is no longer
// there: the display is gone then.
void send(const unsigned char* report, int size) {
  usb_io_checked(usb, [&] {
    return usb_io_interrupt_write(usb.get(), kEndpoint, reinterpret_cast<const char*>(report), size, kTimeoutMs);
  });
}

void send2(unsigned char report, int value) {
  if (report == kReportContrast) contrast = value;
  if (report == kReportBacklight) backlight = value;
  const unsigned char bytes[2] = {report, static_cast<unsigned char>(value)};
  send(bytes, 2);
}

void clear() {
  const unsigned char report = kReportClear;
  send(&report, 1);
}

// Wider runs than one report carries go out as several, each at its column.
void pico_write(int row, int col, const char* text, int len) {
  // Without a buffer, or with len of 0 or less, nothing is sent. A run of 100 characters at column
  // 0 becomes 64 at column 0, then 36 at column 64.
  while (len > 0 && buffer) {
    int n = std::min(len, kMaxTextPerReport);
    unsigned char* b = buffer.get();
    b[0] = kReportText;
    b[1] = static_cast<unsigned char>(row);
    b[2] = static_cast<unsigned char>(col);
    b[3] = static_cast<unsigned char>(n);
    std::memcpy(b + 4, text, static_cast<std::size_t>(n));
    send(b, 4 + n);
    text += n, col += n, len -= n;
  }
}

void pico_define_char(int code, const unsigned char* bitmap) {
  unsigned char report[10] = {kReportChar, static_cast<unsigned char>(code)};
  // A character cell is five pixels wide, so the upper three bits of each row are dropped: 0xFF
  // goes out as 0x1F.
  for (int i = 0; i < 8; ++i) report[2 + i] = bitmap[i] & 0x1F;
  send(report, sizeof report);
}

// Clamping num keeps the shift inside the mask, so num 9 acts on output 7. With outputs at 0x05,
// num 1 and value 1 send 0x07. Returns the output's new state, 0 or 1.
int pico_set_gpo(int num, int value) {
  int bit = 1 << std::clamp(num, 0, kOutputs - 1);
  outputs = value >= 1 ? (outputs | bit) : (outputs & ~bit);
  send2(kReportOutputs, outputs);
  return (outputs & bit) != 0 ? 1 : 0;
}

// Limits the number before the cast, because converting a double beyond int's range is undefined.
// Fractions are cut toward zero: -3.7 gives -3, 1e12 gives 2147483647.
int whole(Result* arg) {
  double value = result_to_number(arg);
  return value >= 2147483647.0 ? 2147483647 : value <= -2147483647.0 ? -2147483647 : static_cast<int>(value);
}

// The result is the level actually sent, so an argument of 300 returns 255.
void fn_contrast(Result& result, int, Result* argv[]) {
  int value = std::clamp(whole(argv[0]), 0, 255);
  send2(kReportContrast, value);
  result_set_number(result, value);
}

void fn_backlight(Result& result, int, Result* argv[]) {
  int value = std::clamp(whole(argv[0]), 0, 255);
  send2(kReportBacklight, value);
  result_set_number(result, value);
}

void fn_gpo(Result& result, int, Result* argv[]) {
  result_set_number(result, pico_set_gpo(whole(argv[0]), whole(argv[1])));
}

bool module(const UsbDevice& d) { return d.vendor == kVendor && d.product == kProduct; }

// The module's serial number string ("" when it has none).
std::string read_serial(const UsbDevice& d) {
  std::unique_ptr<char[]> serial(new char[kBufferSize]());
  if (d.serial == 0 || usb_io_get_string_simple(usb.get(), d.serial, serial.get(), kBufferSize) < 0) return "";
  serial[kBufferSize - 1] = '\0';
  return serial.get();
}

// Needs the open handle. The buffers start zeroed, so a string that is not delivered is logged as
// empty.
void log_strings(const UsbDevice& d) {
  std::unique_ptr<char[]> product(new char[kBufferSize]()), maker(new char[kBufferSize]()),
      serial(new char[kBufferSize]());
  usb_io_get_string_simple(usb.get(), d.product_string, product.get(), kBufferSize);
  usb_io_get_string_simple(usb.get(), d.manufacturer, maker.get(), kBufferSize);
  usb_io_get_string_simple(usb.get(), d.serial, serial.get(), kBufferSize);
  // Whatever the device sent, the texts end inside their buffers.
  product[kBufferSize - 1] = maker[kBufferSize - 1] = serial[kBufferSize - 1] = '\0';
  log_info("%s: Manufacturer='%s' Product='%s' SerialNumber='%s'", kName, maker.get(), product.get(), serial.get());
}

// Finds, opens and claims the module; quiet while the display is gone.
int open_module(bool quiet = false) {
  UsbDevice found;
  std::string bus;
  if (!usb_io_search(kName, {"scanning for picoLCD...", "picoLCD", "picoLCD", "04d8:0002"}, module, found, bus, quiet))
    return -1;
  errno = 0;
  usb.hold(usb_io_open(found));
  if (!usb.is_open()) {
    if (!quiet) usb_io_report_unopened(kName, bus, found, errno);
    return -1;
  }
  char driver[256] = {};
  if (usb_io_get_driver(usb.get(), 0, driver, sizeof driver - 1) == 0) {
    if (!quiet) log_info("%s: interface 0 already claimed by '%s'", kName, driver);
    if (!quiet) log_info("%s: attempting to detach driver...", kName);
    if (int status = usb_io_detach_kernel_driver(usb.get(), 0); status < 0) {
      if (!quiet) log_error("%s: usb_detach_kernel_driver_np() failed!", kName);
      if (!quiet) usb_io_report_unopened(kName, bus, found, status);
      return -1;
    }
  }
  usb_io_set_configuration(usb.get(), 1);
  clock_sleep_us(kConfigurationSettleUs);
  if (int status = usb.claim(0); status < 0) {
    if (!quiet) usb_io_report_unopened(kName, bus, found, status);
    return -1;
  }
  usb_io_set_altinterface(usb.get(), 0);
  if (quiet) return serial_number.empty() || read_serial(found) == serial_number ? 0 : -1;  // another module
  log_strings(found);
  serial_number = read_serial(found);
  return 0;
}

// The module came back: contrast, backlight and outputs as before, cleared.
int pico_reopen() {
  usb.reset();
  if (open_module(true) < 0) {
    usb.reset();
    return -1;
  }
  if (contrast >= 0) send2(kReportContrast, contrast);
  if (backlight >= 0) send2(kReportBacklight, backlight);
  if (outputs != 0) send2(kReportOutputs, outputs);
  clear();
  return 0;
}

int contrast_setting = -1, backlight_setting = -1;  // to send at the start, -1 none

int start(const char* section, int quiet) {
  TextDisplay display;
  display.chars = 8;
  display.goto_cost = 2;
  display.rewrite_on_define = 1;
  display.write_text = pico_write;
  display.define_char = pico_define_char;
  display.icons = true;
  display.gpio.gpos = kOutputs;
  display.gpio.set_gpo = pico_set_gpo;
  display.rows = DROWS;
  display.cols = DCOLS;
  text_layer_describe(display);
  if (preview_active()) {
    int status = preview_text_start(section, kName, display);
    if (status == 0)
      preview_add_functions({{"LCD::contrast", 1, 0, 0, 255},
                             {"LCD::backlight", 1, 0, 0, 255},
                             {"LCD::gpo", 2, 0, 0, 1, true}});  // an output answers 1 when on
    return status;
  }
  drv_set_reopen(pico_reopen);
  if (drv_open_or_wait(open_module(), "could not find a picoLCD") < 0) return -1;
  buffer.reset(new (std::nothrow) unsigned char[kBufferSize]);
  if (!buffer) {
    log_error("%s: coommand buffer could not be allocated: malloc() failed", kName);
    return -1;
  }
  if (contrast_setting >= 0) {
    log_info("Setting contrast to %d", contrast_setting);
    send2(kReportContrast, contrast_setting);
  }
  if (backlight_setting >= 0) {
    log_info("Setting backlight to %d", backlight_setting);
    send2(kReportBacklight, backlight_setting);
  }
  clear();
  if (!quiet) drv_splash_size(kName, "statorium.org/picolcd", clear);
  if (int status = text_layer_start(section, kName, display); status != 0) return status;
  return gpio_layer_init(section, kName);
}

// A level of 0..255 into *out, -1 when absent or refused. Returns 0.
int read_level(const char* section, const char* key, int* out) {
  int value = 0, status = config_number(section, key, 0, 0, 255, &value);
  *out = status > 0 ? value : -1;  // a refused value is logged and not sent
  return 0;
}

int pico_configure(const char* section) {
  usb.reset();
  outputs = 0;
  contrast = backlight = -1;
  contrast_setting = backlight_setting = -1;
  serial_number.clear();
  if (drv_read_size(kName, section, nullptr) < 0) return -1;
  if (!preview_active() && (read_level(section, "Contrast", &contrast_setting) < 0 ||
                            read_level(section, "Backlight", &backlight_setting) < 0))
    return -1;
  if (text_layer_configure(section, kName, 8, true) < 0) return -1;
  gpio_layer_configure();
  drv_add_function("LCD::contrast", 1, fn_contrast);
  drv_add_function("LCD::backlight", 1, fn_backlight);
  drv_add_function("LCD::gpo", 2, fn_gpo);
  return 0;
}

int pico_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 759 $");
  int status = start(section, quiet);
  if (status != 0) usb.reset();  // a failed start keeps no device open
  return status;
}

int pico_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  // The farewell may call clear, which needs the open handle, so the module is closed only
  // afterwards.
  drv_farewell(quiet, clear);
  usb.reset();
  buffer.reset();
  return 0;
}

}  // namespace

extern const Driver drv_picoLCD = {kName, drv_list_generic, pico_init, pico_quit, pico_configure};
