// USBLCD: the USBLCD adapter, driven with a byte stream: display data bytes
// as they are, a command as 0x00 and the command byte, a data byte 0x00 as
// 0x00 0x00. The stream goes out either as libusb bulk transfers to endpoint
// 1 or through the usblcd kernel driver's device file.
//
// Display section keys: "Size" (required), "Port" (required: "libusb" or a
// device path, "/dev/" put in front of a bare name), "asc255bug", "Icons".
#include <fcntl.h>
#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/log.h"
#include "core/device_io.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/hd44780_controller.h"
#include "drivers/generic/buses/usb.h"

namespace {

constexpr const char* kName = "USBLCD";
constexpr int kVendorA = 0x10D2, kVendorB = 0x1212, kProduct = 0x0001;
constexpr int kEndpoint = 1;
constexpr int kTimeoutMs = 1000;
constexpr std::size_t kBufferSize = 1024;
constexpr unsigned long kGetHardwareVersion = 1, kGetDriverVersion = 2;  // the kernel driver's requests
constexpr std::size_t kVersionSize = 128;
constexpr unsigned char kEscape = 0x00;

struct Usblcd {
  UsbOpenDevice usb;                        // with libusb: the adapter, interface 0 claimed
  DeviceFd file;                            // with the kernel driver: its device file
  std::string path;                         // that file's path
  bool via_libusb = false;                  // "Port" is libusb
  std::unique_ptr<unsigned char[]> buffer;  // the collected stream, kBufferSize bytes
  std::size_t used = 0;
};

Usblcd lcd;

// Errors of the kernel driver's file for an adapter that was pulled out.
bool file_lost(int error) { return error == ENODEV || error == EIO || error == ENXIO || error == ESHUTDOWN; }

// Writes the collected bytes out in one transfer; results are not checked,
// except for an adapter that is no longer there.
void flush() {
  if (lcd.used == 0) return;
  const char* bytes = reinterpret_cast<const char*>(lcd.buffer.get());
  if (lcd.via_libusb) {
    usb_io_checked(lcd.usb, [&] {
      return usb_io_bulk_write(lcd.usb.get(), kEndpoint, bytes, static_cast<int>(lcd.used), kTimeoutMs);
    });
  } else if (lcd.file.is_open() && !drv_device_away()) {
    ssize_t written = device_write(lcd.file.get(), bytes, lcd.used);
    if (written < 0 && file_lost(errno)) {
      int error = errno;
      lcd.file.reset();
      drv_gone(std::strerror(error));
    }
  }
  lcd.used = 0;
}

void put(unsigned char byte) {
  if (!lcd.buffer) return;
  if (lcd.used == kBufferSize) flush();
  lcd.buffer[lcd.used++] = byte;
}

// A pair of bytes stays in one transfer, so that an escape is never split.
void put_pair(unsigned char first, unsigned char second) {
  if (lcd.used + 2 > kBufferSize) flush();
  put(first);
  put(second);
}

void command(int c) { put_pair(kEscape, static_cast<unsigned char>(c)); }

void data(unsigned char d) {
  if (d == kEscape) {
    put_pair(kEscape, kEscape);
  } else {
    put(d);
  }
}

// The controller behind the adapter, which waits its execution times.
void bus_command(uint8_t, uint8_t code, int) { command(code); }
void bus_data(uint8_t, const char* bytes, int len, int) {
  for (int i = 0; i < len; ++i) data(static_cast<unsigned char>(bytes[i]));
}
const Hd44780Bus kBus = {bus_command, bus_data, nullptr};
Hd44780 ctl = hd44780_one(&kBus, 0, 0);  // its geometry is set at start

void clear() {
  hd44780_clear(ctl);
  flush();
}

void usblcd_write(int row, int col, const char* text, int len) {
  hd44780_write(ctl, row, col, text, len);
  flush();
}

void usblcd_define_char(int code, const unsigned char* bitmap) {
  hd44780_define_char(ctl, code, bitmap);
  flush();
}

bool adapter(const UsbDevice& d) { return (d.vendor == kVendorA || d.vendor == kVendorB) && d.product == kProduct; }

// Finds, opens and claims the adapter; quiet while the display is gone.
int open_libusb(bool quiet = false) {
  if (!quiet) log_info("%s: scanning for USBLCD...", kName);
  usb_io_scan();
  UsbDevice found;
  std::string bus;
  if (!usb_io_find(adapter, found, bus)) {
    if (!quiet) usb_io_report_missing(kName, "USBLCD", "10d2:0001 (or -d 1212:0001)");
    return -1;
  }
  int r = found.release;
  if (!quiet)
    log_info("%s: found USBLCD V%1d%1d.%1d%1d on bus %s device %s", kName, (r >> 12) & 15, (r >> 8) & 15,
             (r >> 4) & 15, r & 15, bus.c_str(), found.name.c_str());
  if (usb_io_open_claimed(lcd.usb, found, bus, 0, kName, quiet) < 0) {
    if (!quiet) log_error("%s: maybe you have the usblcd module loaded?", kName);
    return -1;
  }
  return 0;
}

// Asks the kernel driver for a version text and checks its major number;
// quiet while the display is gone.
int check_version(unsigned long request, const char* what, bool quiet = false) {
  char text[kVersionSize] = {};
  if (device_request(lcd.file.get(), request, text) < 0) {
    if (!quiet) log_error("%s: ioctl() failed, could not get %s Version!", kName, what);
    return -1;
  }
  text[kVersionSize - 1] = '\0';
  if (quiet) return 0;
  log_info("%s: %s Version: %s", kName, what, text);
  int major = 0, minor = 0;
  int parsed = request == kGetDriverVersion ? std::sscanf(text, "USBLCD Driver Version %d.%d", &major, &minor)
                                            : std::sscanf(text, "%d.%d", &major, &minor);
  if (parsed != 2) {
    log_error("%s: could not read %s Version!", kName, what);
    return -1;
  }
  if (major != 1) {
    log_error("%s: %s Version %d not supported!", kName, what, major);
    return -1;
  }
  return 0;
}

int open_file(bool quiet = false) {
  lcd.file.reset(device_open(lcd.path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!lcd.file.is_open()) {
    if (!quiet) log_error("%s: open(%s) failed: %s", kName, lcd.path.c_str(), std::strerror(errno));
    return -1;
  }
  if (check_version(kGetDriverVersion, "Driver", quiet) < 0) return -1;
  return check_version(kGetHardwareVersion, "Hardware", quiet);
}

// What the configure step read for the start.
struct UsblcdSettings {
  bool via_libusb = false;  // "Port" 'libusb'
  std::string path;         // else the device file
  int full_block = 255;     // code of a full cell, -1 none
};
UsblcdSettings configured;

// "Port": libusb or a device file. 0 or -1 after the message.
int read_port(const char* section) {
  std::optional<std::string> port = config_get(section, "Port", nullptr);
  if (!port || port->empty()) {
    log_error("%s: no '%s.Port' entry from %s", kName, section, config_source());
    return -1;
  }
  configured.via_libusb = strcasecmp(port->c_str(), "libusb") == 0;
  if (!configured.via_libusb) configured.path = (*port)[0] == '/' ? *port : "/dev/" + *port;
  return 0;
}

int open_port() {
  if (configured.via_libusb) {
    log_debug("drv_USBLCD: using libusb");
    lcd.via_libusb = true;
    return drv_open_or_wait(open_libusb(), "could not find a USBLCD");
  }
  log_debug("drv_USBLCD: using device %s ", configured.path.c_str());
  lcd.path = configured.path;
  return drv_open_or_wait(open_file(), "its device file could not be opened");
}

// The controller's start sequence.
void start_controller() {
  command(kHd44780AdapterFunctionSet);
  hd44780_display_on(ctl);
  clear();
}

// The adapter came back, through libusb or its device file again.
int usblcd_reopen() {
  lcd.usb.reset();
  lcd.file.reset();
  lcd.used = 0;
  if ((lcd.via_libusb ? open_libusb(true) : open_file(true)) < 0) {
    lcd.file.reset();
    return -1;
  }
  start_controller();
  return 0;
}

int start(const char* section, int quiet) {
  TextDisplay display;
  display.chars = 8;
  display.goto_cost = 2;
  display.write_text = usblcd_write;
  display.define_char = usblcd_define_char;
  display.icons = true;
  display.full_block = configured.full_block;
  display.rows = DROWS;
  display.cols = DCOLS;
  text_layer_describe(display);
  if (preview_active()) return preview_text_start(section, kName, display);
  drv_set_reopen(usblcd_reopen);
  if (open_port() < 0) return -1;
  lcd.buffer.reset(new (std::nothrow) unsigned char[kBufferSize]);
  if (!lcd.buffer) {
    log_error("%s: coommand buffer could not be allocated: malloc() failed", kName);
    return -1;
  }
  ctl = hd44780_one(&kBus, DCOLS, DROWS);
  start_controller();
  if (!quiet) drv_splash_size(kName, "statorium.org/usblcd", clear);
  return text_layer_start(section, kName, display);
}

void release() {
  lcd.usb.reset();
  lcd.file.reset();
  lcd.buffer.reset();
  lcd.used = 0;
  lcd.via_libusb = false;
}

int usblcd_configure(const char* section) {
  configured = UsblcdSettings();
  if (drv_read_size(kName, section, nullptr) < 0) return -1;
  if (!preview_active() && read_port(section) < 0) return -1;
  configured.full_block = drv_full_block(section);
  return text_layer_configure(section, kName, 8, true);
}

int usblcd_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  release();
  int status = start(section, quiet);
  if (status != 0) release();  // a failed start keeps nothing open
  return status;
}

int usblcd_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  flush();
  text_layer_quit();
  drv_farewell(quiet, clear);
  if (lcd.file.is_open()) log_debug("drv_USBLCD: closing port %s", lcd.path.c_str());
  release();
  return 0;
}

}  // namespace

extern const Driver drv_USBLCD = {kName, drv_list_generic, usblcd_init, usblcd_quit, usblcd_configure};
