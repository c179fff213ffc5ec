// The HD44780 controller: instruction sequences over a driver's bus record.
#include "drivers/generic/hd44780_controller.h"

#include <algorithm>
#include <cstring>

#include "core/clock.h"
#include "core/udelay.h"

namespace {

void command(const Hd44780& c, uint8_t controllers, uint8_t code, int wait_us) {
  c.bus->command(controllers, code, wait_us);
}

// Sets the address and writes one run that stays on a display line.
void write_run(const Hd44780& c, int n, int row, int col, const char* text, int len) {
  const uint8_t controller = static_cast<uint8_t>(1u << n);
  command(c, controller, static_cast<uint8_t>(kHd44780SetDdram | (hd44780_row_address(c, n, row) + col)), c.t.exec_us);
  c.bus->data(controller, text, len, c.t.exec_us);
}

// The width of each half of a one-line module addressed as two lines (its
// right half is line two), or 0 for a module addressed as it is laid out.
int split_half(const Hd44780& c, int n) {
  if (c.rows[n] != 1) return 0;
  if (c.split_16x1 && c.cols[n] == 16) return 8;
  if (c.split_20x1 && c.cols[n] == 20) return 10;
  return 0;
}

void load_glyph(const Hd44780& c, int code) {
  char rows[8];
  for (int i = 0; i < 8; ++i) rows[i] = static_cast<char>(c.glyphs[code][i] & 0x1F);
  command(c, hd44780_all(c), static_cast<uint8_t>(kHd44780SetCgram | (code * 8)), c.t.exec_us);
  c.bus->data(hd44780_all(c), rows, 8, c.t.wrcg_us);
}

}  // namespace

Hd44780 hd44780_one(const Hd44780Bus* bus, int cols, int rows) {
  Hd44780 c;
  c.bus = bus;
  c.cols[0] = cols;
  c.rows[0] = rows;
  return c;
}

uint8_t hd44780_all(const Hd44780& c) { return static_cast<uint8_t>((1u << c.controllers) - 1); }

uint8_t hd44780_function_set(const Hd44780& c) { return c.bits == 8 ? kHd44780FunctionSet8 : kHd44780FunctionSet4; }

void hd44780_power_on_wait() { clock_sleep_us(kHd44780PowerOnUs); }

// A controller waiting for its low nibble takes the first 8-bit wake-up as
// one and the next two as 8-bit mode; the nibbles do the same in 4-bit mode.
void hd44780_wake(const Hd44780& c) {
  const uint8_t all = hd44780_all(c);
  if (c.bits == 8) {
    command(c, all, kHd44780Wake8, c.t.init1_us);
    command(c, all, kHd44780Wake8, c.t.init2_us);
    command(c, all, kHd44780Wake8, c.t.init2_us);
  } else {
    const uint8_t nibbles[4] = {0x03, 0x03, 0x03, 0x02};
    const int waits[4] = {c.t.init1_us, c.t.init2_us, c.t.init1_us, c.t.init2_us};
    for (int i = 0; i < 4; ++i) {
      c.bus->nibble(all, nibbles[i]);
      udelay(static_cast<uint32_t>(waits[i]));
    }
  }
  command(c, all, hd44780_function_set(c), c.t.exec_us);
}

void hd44780_display_on(const Hd44780& c) {
  const uint8_t all = hd44780_all(c);
  command(c, all, kHd44780DisplayOff, c.t.exec_us);
  command(c, all, kHd44780DisplayOn, c.t.onoff_us);
  command(c, all, kHd44780EntryIncrement, c.t.exec_us);
  int rows = 0;
  for (int n = 0; n < c.controllers; ++n) rows += c.rows[n];
  if (c.hd66712 && rows > 2) {
    command(c, all, hd44780_function_set(c) | kHd44780ExtendedRegister, c.t.exec_us);
    command(c, all, kHd44780FourLines, c.t.exec_us);
    command(c, all, hd44780_function_set(c), c.t.exec_us);
  }
}

void hd44780_clear(const Hd44780& c) {
  command(c, hd44780_all(c), kHd44780Clear, c.t.clear_us);
  command(c, hd44780_all(c), kHd44780Home, c.t.home_us);
}

void hd44780_setup(const Hd44780& c) {
  hd44780_display_on(c);
  hd44780_clear(c);
}

int hd44780_row_address(const Hd44780& c, int n, int row) {
  if (c.hd66712) return row * 0x20;
  return (row % 2) * 0x40 + (row / 2) * c.cols[n];
}

void hd44780_write(const Hd44780& c, int row, int col, const char* text, int len) {
  int n = 0;
  while (n < c.controllers && row >= c.rows[n]) row -= c.rows[n++];
  if (n >= c.controllers || col >= c.cols[n] || col < 0) return;
  len = std::min(len, c.cols[n] - col);
  if (len <= 0) return;
  if (int half = split_half(c, n); half > 0) {
    // A run across the middle is split there.
    if (col < half) {
      int left = std::min(len, half - col);
      write_run(c, n, 0, col, text, left);
      if (left < len) write_run(c, n, 1, 0, text + left, len - left);
    } else {
      write_run(c, n, 1, col - half, text, len);
    }
    return;
  }
  write_run(c, n, row, col, text, len);
}

void hd44780_define_char(Hd44780& c, int code, const unsigned char* bitmap) {
  if (code < 0 || code > 7) return;
  std::memcpy(c.glyphs[code], bitmap, 8);
  c.defined |= static_cast<uint8_t>(1u << code);
  load_glyph(c, code);
}

void hd44780_reload_chars(const Hd44780& c) {
  for (int code = 0; code < 8; ++code)
    if (c.defined & (1u << code)) load_glyph(c, code);
}
