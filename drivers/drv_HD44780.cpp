// HD44780: character displays built on the HD44780 controller and its
// compatibles, up to four controllers on one bus.
//
// Buses: the parallel port, bit-banged with 8 data bits (RS, RW and the
// enables on control lines) or 4 data bits (the display's DB4..DB7 on the
// port's DB0..DB3, RS/RW/enables on DB4..DB6 by default), or an I2C port
// expander with a wiring of its own (drv_HD44780_i2c.h). Optional busy-flag
// polling replaces the fixed waits on the parallel port; up to eight
// outputs are latched from its data lines. The controller's instruction
// sequences live in hd44780_controller.h; this file holds the wirings.
//
// Default wiring       8 bits   4 bits   LCM-162 (fixed)
//   RS                 AUTOFD   DB4      SLCTIN
//   RW                 GND      DB5      INIT
//   ENABLE             STROBE   DB6      AUTOFD
//   ENABLE2..4         GND      GND      GND
//   BACKLIGHT/GPO/POWER GND     GND      GND
//
// Display section keys: "Model", "Bus", "Controllers", "Size", "Size1".."Size4",
// "GPOs", "Bits", "UseBusy", "Backlight" (a wired I2C backlight is on unless
// it is 0), "Brightness", "asc255bug", "Port", "Device", "Wire.<signal>",
// "Reinit" (minutes between re-initialisations, 0 = never), "Split20x1" (a
// 20x1 module addressed as 10x2) and the timings
// of "<section>.Timing".
#include "drivers/drv_HD44780.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/timer.h"
#include "drivers/drv_HD44780_i2c.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/buses/parport.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/hd44780_controller.h"
#include "core/udelay.h"
#include "eval/evaluator.h"
#include "eval/result.h"

namespace {

constexpr const char* kName = "HD44780";

// Capability bits of the model table.
constexpr int kCapParport = 0x01, kCapI2c = 0x02, kCapGpo = 0x04, kCapBacklight = 0x08, kCapBrightness = 0x10,
              kCapBusy4Bit = 0x20, kCapHd66712 = 0x40, kCapLcm162 = 0x80;

struct Model {
  int type;
  const char* name;
  int capabilities;
};

constexpr Model kModels[] = {
    {1, "generic", 0x0F}, {2, "Noritake", 0x17}, {3, "Soekris", 0x21},
    {4, "HD66712", 0x4F}, {5, "LCM-162", 0x81},
};

constexpr int kBusParport = 1, kBusI2c = 2;
constexpr int kBusyFailuresMax = 20;
constexpr int64_t kBusyTimeoutUs = 10000;
constexpr int kKeypadPollMs = 10;

// The parallel port's signal timings.
struct Timings {
  int cy_ns = 0, pw_ns = 0, as_ns = 0, ah_ns = 0, gpo_st_ns = 0, gpo_pw_ns = 0;
  int power_ms = 0;
};

struct Lines {
  uint8_t rs = 0, rw = 0, enable[4] = {}, backlight = 0, gpo = 0, power = 0;
};

// How one bus starts and stops; the controller talks through its record.
struct BusOps {
  int (*configure)(const char* section);  // reads the bus's keys, opens nothing
  int (*start)(const char* section);
  void (*stop)();
  const Hd44780Bus* bus;
};

struct HdState {
  std::string section;
  int model = 0, capabilities = 0;
  int bus = 0;
  const BusOps* ops = nullptr;
  int bits = 8;
  Hd44780 ctl;                    // the controllers: bus, geometry, waits, user characters
  Lines lines;
  Timings t;
  bool bus_open = false;          // the bus started; quit must stop it
  int use_busy = 0, busy_failures = 0;
  uint8_t gpo_latch = 0;
  int rows = 0, cols = 0;         // the whole display, over every controller
  int gpos = 0;                   // outputs behind the latch
  uint8_t keypad = 0;
  int brightness = -1;            // last level set, -1 never
  int backlight_setting = -1;     // "Backlight" to set at the start, -1 none
  int brightness_setting = -1;    // "Brightness" to set at the start, -1 none
  int light = 1;                  // I2C: the backlight's level from the first byte
  int reinit_minutes = 0;         // "Reinit", 0 never
  int full_block = 255;           // code of a full cell, -1 none ("asc255bug")
};

HdState lcd;

const Model& model() { return kModels[lcd.model]; }

uint8_t enables_of(uint8_t controllers) {
  uint8_t mask = 0;
  for (int n = 0; n < 4; ++n)
    if (controllers & (1u << n)) mask |= lcd.lines.enable[n];
  return mask;
}

uint8_t all_enables() { return enables_of(0x0F); }

// --- Parallel port, both widths ---------------------------------------------

// Turns the data lines to input and raises the enable of one controller
// for reading its busy flag.
void begin_read(uint8_t enable) {
  parport_direction(1);
  if (lcd.bits == 8)
    parport_control(lcd.lines.rw | lcd.lines.rs, lcd.lines.rw);
  else
    parport_data(lcd.lines.rw);
  ndelay(lcd.t.as_ns);
  // The enable cycle also holds from a write pulse that just ended.
  int rest = lcd.t.cy_ns - lcd.t.pw_ns - lcd.t.as_ns;
  if (rest > 0) ndelay(static_cast<uint32_t>(rest));
  if (lcd.bits == 8)
    parport_control(enable, enable);
  else
    parport_data(enable | lcd.lines.rw);
}

void end_read(uint8_t enable) {
  if (lcd.bits == 8) {
    parport_control(enable, 0);
    ndelay(lcd.t.ah_ns);
    parport_control(lcd.lines.rs | lcd.lines.rw, 0);
  } else {
    parport_data(lcd.lines.rw);
    ndelay(lcd.t.ah_ns);
    parport_data(0);
  }
  parport_direction(0);
}

// Reads until the busy bit clears: five reads back to back, then until
// kBusyTimeoutUs have passed. True when the controller became ready.
bool poll_ready(uint8_t busy_bit, uint8_t& value) {
  int64_t deadline = 0;
  for (int reads = 1;; ++reads) {
    value = parport_read();
    if ((value & busy_bit) == 0) return true;
    if (reads == 5) deadline = clock_now_us() + kBusyTimeoutUs;
    if (reads > 5 && clock_now_us() >= deadline) return false;
  }
}

// Waits for the busy flag of each controller of the mask; after
// kBusyFailuresMax timeouts in a row busy checking goes off for good.
void busy_wait(uint8_t controllers) {
  const uint8_t busy_bit = lcd.bits == 8 ? 0x80 : 0x08;
  for (int n = 3; n >= 0; --n) {
    if ((controllers & (1u << n)) == 0) continue;
    begin_read(lcd.lines.enable[n]);
    uint8_t value = 0;
    if (poll_ready(busy_bit, value)) {
      lcd.busy_failures = 0;
    } else {
      log_error("%s: timeout waiting for busy flag on controller %x (0x%02x)", kName, 1u << n, value);
      if (++lcd.busy_failures >= kBusyFailuresMax) {
        log_error("%s: too many busy flag failures, turning off busy flag checking.", kName);
        lcd.use_busy = 0;
      }
    }
    end_read(lcd.lines.enable[n]);
  }
}

void command8(uint8_t controllers, uint8_t cmd, int wait_us) {
  if (lcd.use_busy) busy_wait(controllers);
  parport_data(cmd);
  parport_control(lcd.lines.rs | lcd.lines.rw, 0);
  ndelay(lcd.t.as_ns);
  parport_toggle(enables_of(controllers), 1, lcd.t.pw_ns);
  if (!lcd.use_busy) udelay(wait_us);
}

// RS is raised again after every busy-wait (which leaves it low), also when
// that wait has just turned busy checking off.
void data8(uint8_t controllers, const char* bytes, int len, int wait_us) {
  bool rs_high = false;
  for (int i = 0; i < len; ++i) {
    if (lcd.use_busy) {
      busy_wait(controllers);
      rs_high = false;
    }
    if (!rs_high) {
      parport_control(lcd.lines.rs | lcd.lines.rw, lcd.lines.rs);
      ndelay(lcd.t.as_ns);
      rs_high = true;
    }
    parport_data(static_cast<uint8_t>(bytes[i]));
    parport_toggle(enables_of(controllers), 1, lcd.t.pw_ns);
    if (!lcd.use_busy) udelay(wait_us);
  }
}

void nibble4(uint8_t controllers, uint8_t value) {
  parport_data(value);
  ndelay(lcd.t.as_ns);
  parport_data(value | enables_of(controllers));
  ndelay(lcd.t.pw_ns);
  parport_data(value);
}

void byte4(uint8_t controllers, uint8_t byte, uint8_t rs) {
  nibble4(controllers, static_cast<uint8_t>((byte >> 4) | rs));
  int gap = lcd.t.cy_ns - lcd.t.as_ns - lcd.t.pw_ns;
  if (gap > 0) ndelay(static_cast<uint32_t>(gap));
  nibble4(controllers, static_cast<uint8_t>((byte & 0x0F) | rs));
}

void command4(uint8_t controllers, uint8_t cmd, int wait_us) {
  if (lcd.use_busy) busy_wait(controllers);
  byte4(controllers, cmd, 0);
  if (!lcd.use_busy) udelay(wait_us);
}

void data4(uint8_t controllers, const char* bytes, int len, int wait_us) {
  for (int i = 0; i < len; ++i) {
    if (lcd.use_busy) busy_wait(controllers);
    byte4(controllers, static_cast<uint8_t>(bytes[i]), lcd.lines.rs);
    if (!lcd.use_busy) udelay(wait_us);
  }
}

void parport_command(uint8_t controllers, uint8_t cmd, int wait_us) {
  (lcd.bits == 8 ? command8 : command4)(controllers, cmd, wait_us);
}

void parport_write(uint8_t controllers, const char* bytes, int len, int wait_us) {
  (lcd.bits == 8 ? data8 : data4)(controllers, bytes, len, wait_us);
}

int parport_wire(bool fixed) {
  const bool eight = lcd.bits == 8;
  auto control = [fixed](const char* signal, const char* def) {
    return fixed ? parport_hardwire_ctrl(signal, def) : parport_wire_ctrl(signal, def);
  };
  auto signal = [&](const char* name, const char* def8, const char* def4, const char* fixed_line) {
    if (fixed) return parport_hardwire_ctrl(name, fixed_line);
    return eight ? parport_wire_ctrl(name, def8) : parport_wire_data(name, def4);
  };
  Lines& l = lcd.lines;
  l.rs = signal("RS", "AUTOFD", "DB4", "SLCTIN");
  l.rw = signal("RW", "GND", "DB5", "INIT");
  l.enable[0] = signal("ENABLE", "STROBE", "DB6", "AUTOFD");
  l.enable[1] = signal("ENABLE2", "GND", "GND", "GND");
  l.enable[2] = signal("ENABLE3", "GND", "GND", "GND");
  l.enable[3] = signal("ENABLE4", "GND", "GND", "GND");
  l.backlight = control("BACKLIGHT", "GND");
  l.gpo = control("GPO", "GND");
  l.power = control("POWER", "GND");
  for (uint8_t mask : {l.rs, l.rw, l.enable[0], l.enable[1], l.enable[2], l.enable[3], l.backlight, l.gpo, l.power})
    if (mask == kParportBadWire) return -1;
  if (l.backlight == 0) lcd.capabilities &= ~kCapBacklight;
  if (l.gpo == 0) lcd.capabilities &= ~kCapGpo;
  return 0;
}

void read_timings(bool parallel) {
  const char* s = lcd.section.c_str();
  Timings& t = lcd.t;
  if (parallel) {
    t.cy_ns = timing(kName, s, "CY", 1000, "ns");
    t.pw_ns = timing(kName, s, "PW", 450, "ns");
    t.as_ns = timing(kName, s, "AS", 140, "ns");
    t.ah_ns = timing(kName, s, "AH", 20, "ns");
    if (lcd.lines.gpo != 0) {
      t.gpo_st_ns = timing(kName, s, "GPO_ST", 20, "ns");
      t.gpo_pw_ns = timing(kName, s, "GPO_PW", 230, "ns");
    }
  }
  Hd44780Timings& c = lcd.ctl.t;
  c.init1_us = timing(kName, s, "INIT1", 4100, "us");
  c.init2_us = timing(kName, s, "INIT2", 100, "us");
  // The I2C bus needs the command waits too: a transfer is shorter than
  // clearing the display.
  c.exec_us = timing(kName, s, "EXEC", 80, "us");
  c.wrcg_us = timing(kName, s, "WRCG", 120, "us");
  c.clear_us = timing(kName, s, "CLEAR", 2250, "us");
  c.home_us = timing(kName, s, "HOME", 2250, "us");
  c.onoff_us = timing(kName, s, "ONOFF", 2250, "us");
  if (parallel && lcd.lines.power != 0) t.power_ms = timing(kName, s, "POWER", 500, "ms");
}

int bits_setting(int def) {
  int bits = def;
  if (config_number(lcd.section.c_str(), "Bits", def, 4, 8, &bits) < 0) return -1;
  return bits;
}

int parport_configure_bus(const char* section) {
  int bits = bits_setting(8);
  if (bits < 0) return -1;
  if (bits != 4 && bits != 8) {
    log_error("%s: bad %s.Bits '%d' from %s, should be '4' or '8'", kName, section, bits, config_source());
    return -1;
  }
  const bool fixed = (lcd.capabilities & kCapLcm162) != 0;
  if (fixed && bits != 8) {
    log_error("%s: Model '%s' does not support %d bit mode!", kName, model().name, bits);
    bits = 8;
  }
  lcd.bits = lcd.ctl.bits = bits;
  log_info("%s: using %d bit mode", kName, bits);
  if (parport_configure(section, kName) != 0 || parport_wire(fixed) < 0) return -1;
  read_timings(true);
  int busy = 0;
  config_number(section, "UseBusy", 0, 0, 1, &busy);
  if (busy && lcd.lines.rw == 0) {
    log_error("%s: busy-flag checking is impossible with RW wired to GND!", kName);
    busy = 0;
  }
  if (busy && bits == 4 && (lcd.capabilities & kCapBusy4Bit) == 0) {
    log_error("%s: Model '%s' does not support busy-flag checking in 4 bit mode", kName, model().name);
    busy = 0;
  }
  lcd.use_busy = busy;
  log_info("%s: %susing busy-flag checking", kName, busy ? "" : "not ");
  if (!busy && fixed) log_error("%s: Model '%s' should definitely use busy-flag checking!", kName, model().name);
  return 0;
}

int parport_start(const char* section) {
  if (parport_open(section, kName) != 0) {
    log_error("%s: could not initialize parallel port!", kName);
    return -1;
  }
  const int bits = lcd.bits;
  const Lines& l = lcd.lines;
  if (bits == 8) {
    parport_control(l.rw | l.rs | all_enables() | l.backlight | l.gpo | l.power, 0);
  } else {
    parport_control(l.power | l.gpo | l.backlight, 0);
    parport_data(0);
  }
  parport_direction(0);
  if (l.power != 0) {
    parport_control(l.power, l.power);
    clock_sleep_us(static_cast<int64_t>(lcd.t.power_ms) * 1000);
  }
  // The wake-up sequence goes out with fixed waits; the busy flag is
  // polled from the set-up on.
  const int busy = lcd.use_busy;
  lcd.use_busy = 0;
  hd44780_power_on_wait();
  hd44780_wake(lcd.ctl);
  lcd.use_busy = busy;
  return 0;
}

void parport_stop() {
  const Lines& l = lcd.lines;
  if (lcd.bits == 8) {
    parport_control(l.rw | l.rs | all_enables() | l.backlight | l.gpo | l.power, 0);
  } else {
    parport_data(0);
    parport_control(l.gpo | l.backlight | l.power, 0);
  }
  parport_close();
}

const Hd44780Bus kParportWires = {parport_command, parport_write, nibble4};
const BusOps kParportBus = {parport_configure_bus, parport_start, parport_stop, &kParportWires};

// --- I2C expander, 4 bits ---------------------------------------------------

// An expander carries 4 data bits; 8 are never valid there, so 4 is the
// default.
int i2c_configure_bus(const char* section) {
  int bits = bits_setting(4);
  if (bits < 0) return -1;
  if (bits != 4) {
    log_error("%s: bad %s.Bits '%d' from %s, should be '4'", kName, section, bits, config_source());
    return -1;
  }
  lcd.bits = lcd.ctl.bits = 4;
  log_info("%s: using %d bit mode", kName, bits);
  lcd.light = 1;
  if ((lcd.capabilities & kCapBacklight) && config_number(section, "Backlight", 1, 0, 1, &lcd.light) < 0) return -1;
  if (hd44780_i2c_configure(section, kName) != 0) return -1;
  // Nothing drives an output latch on this bus.
  lcd.capabilities &= ~kCapGpo;
  if (!hd44780_i2c_has_backlight()) lcd.capabilities &= ~kCapBacklight;
  read_timings(false);
  return 0;
}

int i2c_start(const char* section) {
  if (hd44780_i2c_open(section, kName, (lcd.capabilities & kCapBacklight) && lcd.light != 0) != 0) {
    log_error("%s: could not initialize i2c attached device!", kName);
    return -1;
  }
  hd44780_power_on_wait();
  hd44780_wake(lcd.ctl);
  log_info("%s: I2C initialization done", kName);
  return 0;
}

const BusOps kI2cBus = {i2c_configure_bus, i2c_start, hd44780_i2c_close, &kHd44780I2cBus};

// --- Display operations -----------------------------------------------------

void hd_write(int row, int col, const char* text, int len) { hd44780_write(lcd.ctl, row, col, text, len); }

void hd_define_char(int code, const unsigned char* bitmap) { hd44780_define_char(lcd.ctl, code, bitmap); }

// In 4-bit mode the data lines also carry RS, RW and the enables: outputs on
// an enable's line stay low, so that no latch value can strobe a controller.
uint8_t gpo_safe_mask() { return lcd.bits == 4 ? static_cast<uint8_t>(~all_enables()) : 0xFF; }

int hd_set_gpo(int num, int value) {
  const uint8_t bit = static_cast<uint8_t>(1u << num);
  if (value > 0)
    lcd.gpo_latch |= bit;
  else
    lcd.gpo_latch &= static_cast<uint8_t>(~bit);
  const uint8_t out = lcd.gpo_latch & gpo_safe_mask();
  parport_data(out);
  ndelay(lcd.t.gpo_st_ns);
  parport_toggle(lcd.lines.gpo, 1, lcd.t.gpo_pw_ns);
  return (out & bit) ? 1 : 0;
}

int set_backlight(int value) {
  if ((lcd.capabilities & kCapBacklight) == 0) return -1;
  value = std::clamp(value, 0, 1);
  if (lcd.bus == kBusI2c)
    hd44780_i2c_backlight(value != 0);
  else
    parport_control(lcd.lines.backlight, value ? lcd.lines.backlight : 0);
  return value;
}

int set_brightness(int level) {
  if ((lcd.capabilities & kCapBrightness) == 0) return -1;
  level = std::clamp(level, 0, 3);
  const uint8_t all = hd44780_all(lcd.ctl);
  lcd.ctl.bus->command(all, hd44780_function_set(lcd.ctl), lcd.ctl.t.exec_us);
  const char data = static_cast<char>(0x30 + level);
  lcd.ctl.bus->data(all, &data, 1, lcd.ctl.t.wrcg_us);
  lcd.brightness = level;
  return level;
}

void function_backlight(Result& result, int, Result* argv[]) {
  result_set_number(result, set_backlight(static_cast<int>(result_to_number(argv[0]))));
}

void function_brightness(Result& result, int, Result* argv[]) {
  result_set_number(result, set_brightness(static_cast<int>(result_to_number(argv[0]))));
}

void keypad_poll(void*) {
  uint8_t state = parport_status() & (kParportError | kParportPaperout | kParportAck);
  if (state == lcd.keypad) return;
  lcd.keypad = state;
  int key = ((state & kParportError) ? 1 : 0) + ((state & kParportPaperout) ? 2 : 0);
  log_debug("drv_HD44780: key %d press %d", key, (state & kParportAck) ? 1 : 0);
}

// Wakes every controller from whatever state noise left it in, sets it up
// again and resends the user-defined characters and every cell.
void reinit(void*) {
  log_info("%s: re-initializing display", kName);
  const int busy = lcd.use_busy;
  lcd.use_busy = 0;
  hd44780_wake(lcd.ctl);
  lcd.use_busy = busy;
  hd44780_setup(lcd.ctl);
  if (lcd.brightness >= 0) set_brightness(lcd.brightness);
  hd44780_reload_chars(lcd.ctl);
  text_layer_redraw();
}

// --- Start and stop ---------------------------------------------------------

std::string text_setting(const char* key, const char* def) {
  std::optional<std::string> value = config_get(lcd.section.c_str(), key, def);
  return value ? *value : std::string();
}


int select_model() {
  const char* s = lcd.section.c_str();
  std::string name = text_setting("Model", "generic");
  if (name.empty()) {
    log_error("%s: empty '%s.Model' entry from %s", kName, s, config_source());
    return -1;
  }
  for (std::size_t i = 0; i < std::size(kModels); ++i) {
    if (strcasecmp(name.c_str(), kModels[i].name) == 0) {
      lcd.model = static_cast<int>(i);
      lcd.capabilities = kModels[i].capabilities;
      lcd.ctl.hd66712 = (lcd.capabilities & kCapHd66712) != 0;
      log_info("%s: using model '%s'", kName, kModels[i].name);
      return 0;
    }
  }
  log_error("%s: %s.Model '%s' is unknown from %s", kName, s, name.c_str(), config_source());
  return -1;
}

int select_bus() {
  std::string bus = text_setting("Bus", "parport");
  if (strcasecmp(bus.c_str(), "parport") == 0) {
    log_info("%s: using parallel port", kName);
    lcd.bus = kBusParport;
    lcd.ops = &kParportBus;
    lcd.ctl.bus = kParportBus.bus;
  } else if (strcasecmp(bus.c_str(), "i2c") == 0) {
    log_info("%s: using I2C bus", kName);
    lcd.bus = kBusI2c;
    lcd.ops = &kI2cBus;
    lcd.ctl.bus = kI2cBus.bus;
  } else {
    log_error("%s: bad %s.Bus '%s' from %s, should be 'parport' or 'i2c'", kName, lcd.section.c_str(), bus.c_str(),
              config_source());
    return -1;
  }
  if ((lcd.bus & lcd.capabilities) == 0) {
    log_error("%s: Model '%s' cannot be used on the %s bus!", kName, model().name, bus.c_str());
    return -1;
  }
  return 0;
}

int read_sizes() {
  const char* s = lcd.section.c_str();
  Hd44780& c = lcd.ctl;
  if (config_number(s, "Controllers", 1, 1, 4, &c.controllers) < 0) return -1;
  log_info("%s: using %d Controller(s)", kName, c.controllers);
  lcd.cols = lcd.rows = 0;
  int sized = 0, unsized = 0;
  for (int n = 0; n < c.controllers; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, "Size%d", n + 1);
    std::string value = text_setting(key, "");
    if (value.empty()) {
      ++unsized;
      continue;
    }
    if (drv_size_text(kName, s, key, value, kDrvMaxCols, kDrvMaxRows, &c.cols[n], &c.rows[n]) < 0) return -1;
    log_info("%s: Controller %d: %dx%d", kName, n + 1, c.cols[n], c.rows[n]);
    lcd.cols = std::max(lcd.cols, c.cols[n]);
    lcd.rows += c.rows[n];
    ++sized;
  }
  if (sized != 0 && unsized != 0) {
    log_error("%s: bad %s.Size* definition in %s:", kName, s, config_source());
    log_error("%s: either you specify the size for *all* controllers or for none.", kName);
    return -1;
  }
  std::string size = text_setting("Size", "");
  if (!size.empty()) {
    int cols = 0, rows = 0;
    if (drv_size_text(kName, s, "Size", size, kDrvMaxCols, kDrvMaxRows, &cols, &rows) < 0) return -1;
    if (sized == 0) {
      lcd.cols = cols;
      lcd.rows = 0;
      for (int n = 0; n < c.controllers; ++n) {
        c.cols[n] = cols;
        c.rows[n] = rows / c.controllers;
        lcd.rows += c.rows[n];
      }
    }
    if (cols != lcd.cols || rows != lcd.rows) {
      log_error("%s: bad %s.Size definition in %s:", kName, s, config_source());
      log_error("%s: Size %dx%d should be %dx%d", kName, cols, rows, lcd.cols, lcd.rows);
      return -1;
    }
  }
  // Four controllers of the largest size each are still no display.
  if (lcd.rows > kDrvMaxRows) {
    log_error("%s: bad %s.Size* definition in %s: at most %d rows", kName, s, config_source(), kDrvMaxRows);
    return -1;
  }
  // A display without rows or columns could show nothing.
  if (lcd.rows <= 0 || lcd.cols <= 0) {
    log_error("%s: no '%s.Size' entry from %s", kName, s, config_source());
    return -1;
  }
  return 0;
}

// "Split20x1": whether a 20x1 module is addressed as two lines of ten
// characters (0x00..0x09, then 0x40..0x49) or as one line of 20.
int read_split() {
  int split = 0;
  if (config_number(lcd.section.c_str(), "Split20x1", 0, 0, 1, &split) < 0) return -1;
  lcd.ctl.split_20x1 = split == 1;
  return 0;
}

int read_gpos() {
  int gpos = 0;
  if (config_number(lcd.section.c_str(), "GPOs", 0, 0, 8, &gpos) < 0) return -1;
  if (gpos > 0 && (lcd.capabilities & kCapGpo) == 0) {
    log_error("%s: Model '%s' does not support GPO's!", kName, model().name);
    gpos = 0;
  }
  lcd.gpos = gpos;
  if (gpos > 0) log_info("%s: using %d GPO's", kName, gpos);
  return 0;
}

// The outputs need a latch line; without one (or on I2C) there are none.
void check_gpos() {
  if (lcd.gpos > 0 && (lcd.capabilities & kCapGpo) == 0) {
    log_error("%s: no GPO latch wired, running without GPO's", kName);
    lcd.gpos = 0;
  }
}

// "Backlight", "Brightness" and "Reinit" into the record. 0 or -1.
int read_settings() {
  const char* s = lcd.section.c_str();
  int value = 0;
  if ((lcd.capabilities & kCapBacklight) && config_number(s, "Backlight", 0, 0, 1, &value) == 1)
    lcd.backlight_setting = value;
  if ((lcd.capabilities & kCapBrightness) && config_number(s, "Brightness", 0, 0, 3, &value) == 1)
    lcd.brightness_setting = value;
  if (config_number(s, "Reinit", 0, 0, 10080, &lcd.reinit_minutes) < 0) return -1;
  return 0;
}

void initial_settings() {
  // A backlight line on the expander has its level since the first byte.
  if (lcd.backlight_setting >= 0) {
    log_info("%s: backlight %s", kName, lcd.backlight_setting ? "enabled" : "disabled");
    set_backlight(lcd.backlight_setting);
  }
  if (lcd.brightness_setting >= 0) {
    log_info("%s: brightness level %d", kName, lcd.brightness_setting);
    set_brightness(lcd.brightness_setting);
  }
}

int start_timers() {
  if (lcd.capabilities & kCapLcm162) {
    if (timer_add(keypad_poll, nullptr, kKeypadPollMs, 0) < 0) return -1;
    drv_hold_timer(keypad_poll, nullptr);
  }
  if (lcd.reinit_minutes > 0) {
    log_info("%s: re-initializing every %d minutes", kName, lcd.reinit_minutes);
    if (timer_add(reinit, nullptr, lcd.reinit_minutes * 60000, 0) < 0) return -1;
    drv_hold_timer(reinit, nullptr);
  }
  return 0;
}

TextDisplay display_record(int full_block) {
  TextDisplay display;
  display.rows = lcd.rows;
  display.cols = lcd.cols;
  display.xres = 5;
  display.yres = 8;
  display.chars = 8;
  display.char0 = 0;
  display.goto_cost = 1;
  display.write_text = hd_write;
  display.define_char = hd_define_char;
  display.icons = true;
  display.full_block = full_block;
  display.gpio.gpos = lcd.gpos;
  display.gpio.set_gpo = hd_set_gpo;
  return display;
}

// The picture mode's stand-ins of LCD::backlight and LCD::brightness: a
// module just started with its configured values (a backlight on the I2C
// expander is on from the start, one on the parallel port off).
void add_preview_functions() {
  const char* s = lcd.section.c_str();
  int backlight = lcd.bus == kBusI2c ? 1 : 0, brightness = 0;
  if (lcd.capabilities & kCapBacklight) {
    config_number(s, "Backlight", backlight, 0, 1, &backlight);
    preview_add_functions({{"LCD::backlight", 1, backlight, 0, 1}});
  }
  if (lcd.capabilities & kCapBrightness) {
    config_number(s, "Brightness", 0, 0, 3, &brightness);
    preview_add_functions({{"LCD::brightness", 1, brightness, 0, 3}});
  }
}

int hd_list() {
  for (const Model& m : kModels) std::printf("%s ", m.name);
  return 0;
}

// Stops the bus of a start that failed after it started.
int hd_stop_bus() {
  if (!lcd.bus_open) return 0;
  lcd.bus_open = false;
  lcd.ops->stop();
  return 0;
}

int hd_configure(const char* section) {
  lcd = HdState{};
  lcd.section = section;
  lcd.ctl.split_16x1 = true;
  if (select_model() < 0 || select_bus() < 0 || read_sizes() < 0 || read_split() < 0 || read_gpos() < 0) return -1;
  if (!preview_active() && lcd.ops->configure(section) < 0) return -1;
  check_gpos();
  if (read_settings() < 0) return -1;
  lcd.full_block = drv_full_block(section);
  if (text_layer_configure(section, kName, 8, true) < 0) return -1;
  gpio_layer_configure();
  if (lcd.capabilities & kCapBacklight) drv_add_function("LCD::backlight", 1, function_backlight);
  if (lcd.capabilities & kCapBrightness) drv_add_function("LCD::brightness", 1, function_brightness);
  return 0;
}

int hd_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 741 $");
  if (preview_active()) {
    if (lcd.capabilities & kCapBrightness) preview_vfd();  // the Noritake modules are VFDs
    int status = preview_text_start(section, kName, display_record(lcd.full_block));
    if (status == 0) add_preview_functions();
    return status;
  }
  TextDisplay display = display_record(255);
  text_layer_describe(display);
  if (lcd.ops->start(section) < 0) {
    log_error("%s: start display failed!", kName);
    return -1;
  }
  lcd.bus_open = true;
  drv_hold(hd_stop_bus);
  hd44780_setup(lcd.ctl);
  initial_settings();
  if (start_timers() < 0) return -1;
  if (!quiet) {
    char banner[41];
    std::snprintf(banner, sizeof banner, "%s %dx%d", kName, DCOLS, DROWS);
    if (text_layer_greet(banner, nullptr)) {
      clock_sleep_us(3000000);
      lcd.ctl.bus->command(hd44780_all(lcd.ctl), kHd44780Clear, lcd.ctl.t.clear_us);
    }
  }
  if (int status = text_layer_start(section, kName, display_record(lcd.full_block)); status != 0) return status;
  return gpio_layer_init(section, kName);
}

int hd_quit(int quiet) {
  if (!lcd.bus_open) return 0;
  lcd.bus_open = false;
  log_info("%s: shutting down display.", kName);
  text_layer_quit();
  gpio_layer_quit();
  lcd.ctl.bus->command(hd44780_all(lcd.ctl), kHd44780Clear, lcd.ctl.t.clear_us);
  if (!quiet) text_layer_greet("goodbye!", nullptr);
  lcd.ops->stop();
  return 0;
}

}  // namespace

extern const Driver drv_HD44780 = {kName, hd_list, hd_init, hd_quit, hd_configure};
