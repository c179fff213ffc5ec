// TREFON: the TREFON USB character display (8x1, 16x2 or 20x4). Every update
// is one 64-byte bulk packet to endpoint 2: 0x02, items, 0xFF, zero padding.
// Items: 0x06 and one HD44780 command; 0x02, a count n and n data bytes;
// 0x01 and the backlight state.
//
// Display section keys: "Size" (required: 8x1, 16x2 or 20x4), "Backlight",
// "asc255bug", "Icons".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/buses/usb.h"
#include "eval/evaluator.h"

namespace {

constexpr const char* kName = "TREFON";
constexpr int kVendor = 0xFFF0, kProduct = 0xFFFE;
constexpr int kEndpoint = 2;
constexpr int kPacketSize = 64;
constexpr int kTimeoutMs = 2000;
constexpr unsigned char kStart = 0x02, kEnd = 0xFF;
constexpr unsigned char kItemCommand = 0x06, kItemData = 0x02, kItemBacklight = 0x01;
constexpr int kCgramSlots = 8;  // codes 8..15 show slots 0..7

UsbOpenDevice usb;  // the display, interface 0 claimed
int backlight = -1;  // last backlight state sent, -1 before any

// Sends the items as one packet. Transfer results are not checked (the
// display has no way to report what it did with a packet), except for a
// device that is no longer there.
void send(const unsigned char* items, int size) {
  unsigned char packet[kPacketSize] = {kStart};
  size = std::min(size, kPacketSize - 2);
  std::memcpy(packet + 1, items, static_cast<std::size_t>(size));
  packet[1 + size] = kEnd;
  usb_io_checked(usb, [&] {
    return usb_io_bulk_write(usb.get(), kEndpoint, reinterpret_cast<const char*>(packet), kPacketSize, kTimeoutMs);
  });
}

void clear() {
  const unsigned char items[] = {kItemCommand, 0x01};
  send(items, sizeof items);
}

void set_backlight(int on) {
  backlight = on;
  const unsigned char items[] = {kItemBacklight, static_cast<unsigned char>(on)};
  send(items, sizeof items);
}

// The display address of a row, or -1 for a size the display does not come in.
int row_base(int row) {
  if ((DCOLS == 8 && DROWS == 1) || (DCOLS == 16 && DROWS == 2)) return row * 64;
  if (DCOLS == 20 && DROWS == 4) return row * 32;
  return -1;
}

void trefon_write(int row, int col, const char* text, int len) {
  int base = row_base(row);
  if (base < 0 || row >= DROWS) {
    log_error("%s: internal error: DCOLS=%d DROWS=%d", kName, DCOLS, DROWS);
    return;
  }
  len = std::min(len, kPacketSize - 7);
  unsigned char items[kPacketSize] = {kItemCommand, static_cast<unsigned char>(0x80 + base + col), kItemData,
                                      static_cast<unsigned char>(len)};
  std::memcpy(items + 4, text, static_cast<std::size_t>(len));
  send(items, 4 + len);
}

// The controller has eight character slots; the codes 1..8 handed out here
// are defined in slot (code AND 7), where code 8 shows slot 0. Without the
// AND, code 8 would address 0x40 + 64, the display memory.
void trefon_define_char(int code, const unsigned char* bitmap) {
  unsigned char items[4 + 8] = {kItemCommand, static_cast<unsigned char>(0x40 + (code % kCgramSlots) * 8), kItemData,
                                8};
  for (int i = 0; i < 8; ++i) items[4 + i] = bitmap[i] & 0x1F;
  send(items, sizeof items);
}

void fn_backlight(Result& result, int, Result* argv[]) {
  int value = result_to_number(argv[0]) >= 1 ? 1 : 0;
  set_backlight(value);
  result_set_number(result, value);
}

// Reads "Size" (one of the three the display comes in) into the record.
// 0, or -1 after the message.
int read_size(const char* section, TextDisplay& display) {
  std::optional<std::string> size = config_get(section, "Size", nullptr);
  if (!size || size->empty()) {
    log_error("%s: no '%s.Size' entry from %s", kName, section, config_source());
    return -1;
  }
  int cols = 0, rows = 0;
  bool parsed = drv_parse_size(*size, &cols, &rows);
  if (!parsed || !((cols == 8 && rows == 1) || (cols == 16 && rows == 2) || (cols == 20 && rows == 4))) {
    log_error("%s: bad %s.Size '%s' (only 8x1/16x2/20x4) from %s", kName, section, size->c_str(), config_source());
    return -1;
  }
  display.cols = cols;
  display.rows = rows;
  return 0;
}

bool display_device(const UsbDevice& d) { return d.vendor == kVendor && d.product == kProduct; }

// Finds the display, sets its configuration and claims it; quiet while
// the display is gone.
int open_display(bool quiet = false) {
  UsbDevice found;
  std::string bus;
  if (!usb_io_search(kName, {"scanning USB for TREFON LCD...", "TREFON USB LCD", "TREFON USB LCD", "fff0:fffe"},
                     display_device, found, bus, quiet))
    return -1;
  return usb_io_open_claimed(usb, found, bus, 0, kName, quiet, 1);
}

// The display came back: its backlight as before, cleared.
int trefon_reopen() {
  usb.reset();
  if (open_display(true) < 0) return -1;
  if (backlight >= 0) set_backlight(backlight);
  clear();
  return 0;
}

// The display record and the backlight that configure read for the start.
TextDisplay record;
int backlight_setting = -1;

int trefon_configure(const char* section) {
  usb.reset();
  backlight = -1;
  backlight_setting = -1;
  record = TextDisplay();
  record.chars = 8;
  record.char0 = 1;
  record.goto_cost = 64;
  record.write_text = trefon_write;
  record.define_char = trefon_define_char;
  record.icons = true;
  if (read_size(section, record) < 0) return -1;
  record.full_block = drv_full_block(section);
  int value = 1;
  if (!preview_active() && config_number(section, "Backlight", 1, 0, 1, &value) > 0) backlight_setting = value;
  if (text_layer_configure(section, kName, record.chars, true) < 0) return -1;
  drv_add_function("LCD::backlight", 1, fn_backlight);
  return 0;
}

int start(const char* section, int quiet) {
  const TextDisplay& display = record;
  text_layer_describe(display);
  if (preview_active()) {
    int status = preview_text_start(section, kName, display);
    if (status == 0) preview_add_functions({{"LCD::backlight", 1, 1, 0, 1}});
    return status;
  }
  drv_set_reopen(trefon_reopen);
  if (drv_open_or_wait(open_display(), "could not find a TREFON USB LCD") < 0) return -1;
  if (backlight_setting >= 0) set_backlight(backlight_setting);
  clear();
  if (!quiet) drv_splash_size(kName, "statorium.org/trefon", clear);
  return text_layer_start(section, kName, display);
}

int trefon_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  int status = start(section, quiet);
  if (status != 0) usb.reset();  // a failed start keeps no device open
  return status;
}

int trefon_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  drv_farewell(quiet, clear);
  log_debug("drv_Trefon: closing USB connection");
  usb.reset();
  return 0;
}

}  // namespace

extern const Driver drv_TREFON = {kName, drv_list_generic, trefon_init, trefon_quit, trefon_configure};
