// The HD44780 driver's I2C wiring: nibbles as expander bytes, one transfer
// each.
#include "drivers/drv_HD44780_i2c.h"

#include <bit>
#include <cstdint>
#include <iterator>
#include <string>

#include "core/log.h"
#include "drivers/generic/buses/i2c.h"
#include "core/udelay.h"

namespace {

// One expander line per signal (0: not wired).
struct Wiring {
  uint8_t rs = 0, rw = 0, enable[2] = {}, gpo = 0, backlight = 0;
  uint8_t db[4] = {};       // the display's DB4 .. DB7
  uint8_t active_low = 0;   // lines whose level is the inverse of their signal
};

struct Backpack {
  std::string driver;
  Wiring w;
  bool light = false;     // the backlight signal
  uint8_t lines = 0;      // the byte last put on the expander
  bool settled = false;   // lines holds what the expander shows
};

Backpack pack;

// The expander byte for a nibble with RS and the enables of the controller
// mask; the backlight's level goes with every byte.
uint8_t byte_of(uint8_t nibble, bool rs, uint8_t controllers) {
  uint8_t v = 0;
  for (int i = 0; i < 4; ++i)
    if (nibble & (1u << i)) v |= pack.w.db[i];
  if (rs) v |= pack.w.rs;
  for (int n = 0; n < 2; ++n)
    if (controllers & (1u << n)) v |= pack.w.enable[n];
  if (pack.light) v |= pack.w.backlight;
  return v ^ pack.w.active_low;
}

void put(uint8_t value) {
  i2c_data(value);
  pack.lines = value;
  pack.settled = true;
}

// An enable pulse with the nibble on the data lines. RS and RW must be
// steady before the enable rises: a byte that changes them goes first. The
// data need only be steady when it falls, so they change with the rise.
void pulse(uint8_t controllers, uint8_t nibble, bool rs) {
  const uint8_t rest = byte_of(nibble, rs, 0);
  if (!pack.settled || ((rest ^ pack.lines) & (pack.w.rs | pack.w.rw)) != 0) put(rest);
  put(byte_of(nibble, rs, controllers));
  put(rest);
}

void send_byte(uint8_t controllers, uint8_t byte, bool rs) {
  pulse(controllers, static_cast<uint8_t>(byte >> 4), rs);
  pulse(controllers, static_cast<uint8_t>(byte & 0x0F), rs);
}

void i2c_nibble(uint8_t controllers, uint8_t value) { pulse(controllers, value, false); }

// Commands wait their execution time (clear and home take longer than the
// transfers); a data byte's four transfers take longer than its execution.
void i2c_command(uint8_t controllers, uint8_t code, int wait_us) {
  send_byte(controllers, code, false);
  udelay(static_cast<uint32_t>(wait_us));
}

void i2c_write(uint8_t controllers, const char* bytes, int len, int) {
  for (int i = 0; i < len; ++i) send_byte(controllers, static_cast<uint8_t>(bytes[i]), true);
}

struct Signal {
  const char* name;
  const char* def;
  uint8_t* mask;
};

// Reads every wire; two signals on one line are refused. 0 or -1.
int read_wiring() {
  Wiring& w = pack.w;
  const Signal signals[] = {
      {"RS", "DB4", &w.rs},        {"RW", "DB5", &w.rw},       {"ENABLE", "DB6", &w.enable[0]},
      {"ENABLE2", "GND", &w.enable[1]}, {"GPO", "GND", &w.gpo}, {"BACKLIGHT", "GND", &w.backlight},
      {"DB4", "DB0", &w.db[0]},    {"DB5", "DB1", &w.db[1]},   {"DB6", "DB2", &w.db[2]},
      {"DB7", "DB3", &w.db[3]},
  };
  for (const Signal& s : signals) {
    bool low = false;
    *s.mask = i2c_wire(s.name, s.def, &low);
    if (*s.mask == kI2cBadWire) return -1;
    if (low) w.active_low |= *s.mask;
  }
  for (const Signal& a : signals) {
    for (const Signal* b = &a + 1; b != std::end(signals); ++b) {
      if (*a.mask == 0 || *a.mask != *b->mask) continue;
      int line = std::countr_zero(*a.mask);
      log_error("%s: Wire.%s and Wire.%s are both on i2c line DB%d", pack.driver.c_str(), a.name, b->name, line);
      return -1;
    }
  }
  return 0;
}

}  // namespace

const Hd44780Bus kHd44780I2cBus = {i2c_command, i2c_write, i2c_nibble};

int hd44780_i2c_configure(const char* section, const char* driver) {
  pack = Backpack{};
  pack.driver = driver;
  if (i2c_configure(section, driver) != 0) return -1;
  return read_wiring();
}

int hd44780_i2c_open(const char* section, const char* driver, bool light) {
  if (pack.driver != driver && hd44780_i2c_configure(section, driver) < 0) return -1;
  if (i2c_open(section, driver) != 0) return -1;
  pack.lines = 0;
  pack.settled = false;
  pack.light = light && pack.w.backlight != 0;
  put(byte_of(0, false, 0));
  return 0;
}

bool hd44780_i2c_has_backlight() { return pack.w.backlight != 0; }

void hd44780_i2c_backlight(bool on) {
  pack.light = on;
  put(static_cast<uint8_t>((pack.lines & ~pack.w.backlight) | ((on ? pack.w.backlight : 0) ^
                                                               (pack.w.active_low & pack.w.backlight))));
}

void hd44780_i2c_close() {
  pack.light = false;
  put(byte_of(0, false, 0));
  i2c_close();
}
