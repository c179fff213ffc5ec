// M50530: character displays on the M50530 controller, wired to a parallel
// port with an 8-bit data path and the signals EX (enable), RW, IOC1 and
// IOC2 (which select an instruction, data or address transfer). The
// controller shares 256 words of RAM between display memory and character
// generator; the split follows the display size. Optional busy-flag polling
// and up to eight outputs latched from the data lines.
//
// User-defined characters start at code 248. The controller would have room
// for up to 12 of them, but codes above 255 cannot pass through the one-byte
// cells of the text layer, so at most 8 (codes 248 .. 255) are used.
//
// Display section keys: "Model" (generic), "Size" (required, at most 256
// cells), "Font" (5x7 or 5x11), "DUTY" (0..2, default 2), "GPOs" (0..8),
// "UseBusy" (0..1), "Port", "Wire.RW" (GND), "Wire.EX" (STROBE), "Wire.IOC1"
// (SLCTIN), "Wire.IOC2" (AUTOFD), "Wire.GPO" (GND), and the timings SU, W,
// D, H, GPO_ST, GPO_PW (ns), EXEC, CLEAR, INIT (us) in "<section>.Timing".
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/buses/parport.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "core/udelay.h"

namespace {

constexpr const char* kName = "M50530";
constexpr int kChar0 = 248;
constexpr int kMaxUserChars = 256 - kChar0;
constexpr uint8_t kBusyMask = 0x88;
constexpr int kBusyReadsBeforeDeadline = 5;
constexpr int64_t kBusyDeadlineUs = 10000;
constexpr int kBusyFailuresAllowed = 19;

enum class Kind { kInstruction, kData, kAddress };

struct Timings {
  int su = 0, w = 0, d = 0, h = 0, gpo_st = 0, gpo_pw = 0;  // ns
  int exec = 0, clear = 0, init = 0;                        // us
};

struct M50530State {
  int words = 256;   // DDRAM words; CGRAM follows them
  int ram_bits = 0;  // function-mode RAM field
  int duty = 2;
  int font_rows = 7;  // YRES: 7 or 11
  bool busy = false;
  int busy_failures = 0;
  uint8_t rw = 0, ex = 0, ioc1 = 0, ioc2 = 0, gpo = 0;
  uint8_t latch = 0;
  Timings t;
};
M50530State m;

// Polls the busy flags; after 20 timeouts in a row polling is given up.
void wait_while_busy() {
  parport_direction(1);
  parport_control(m.rw | m.ioc1 | m.ioc2, m.rw);
  ndelay(static_cast<uint32_t>(m.t.su));
  uint8_t value = 0;
  int64_t deadline = 0;
  for (int reads = 1;; ++reads) {
    parport_control(m.ex, m.ex);
    ndelay(static_cast<uint32_t>(m.t.d));
    value = parport_read();
    parport_control(m.ex, 0);
    if ((value & kBusyMask) == 0) {
      m.busy_failures = 0;
      break;
    }
    if (reads == kBusyReadsBeforeDeadline) deadline = clock_now_us() + kBusyDeadlineUs;
    if (reads >= kBusyReadsBeforeDeadline && clock_now_us() >= deadline) {
      log_error("%s: timeout waiting for busy flag (0x%02x)", kName, value);
      if (++m.busy_failures > kBusyFailuresAllowed) {
        log_error("%s: too many busy flag failures, turning off busy flag checking.", kName);
        m.busy = false;
      }
      break;
    }
  }
  parport_control(m.rw, 0);
  ndelay(static_cast<uint32_t>(m.t.h));
  parport_direction(0);
}

void transfer(uint8_t byte, Kind kind, int wait_us) {
  if (m.busy) wait_while_busy();
  parport_data(byte);
  uint8_t ioc = kind == Kind::kInstruction ? 0 : kind == Kind::kData ? m.ioc2 : static_cast<uint8_t>(m.ioc1 | m.ioc2);
  parport_control(m.ioc1 | m.ioc2 | m.rw, ioc);
  ndelay(static_cast<uint32_t>(m.t.su));
  parport_toggle(m.ex, 1, static_cast<unsigned>(m.t.w));
  if (m.busy) ndelay(static_cast<uint32_t>(m.t.h));
  else udelay(static_cast<uint32_t>(wait_us));
}

void clear_display() { transfer(0x01, Kind::kInstruction, m.t.clear); }

// DDRAM address of a cell: the first four rows one line of words each, the
// others in the second half of those lines.
int cell_address(int row, int col) {
  int line = m.words >> m.duty;
  return row < 4 ? col + row * line : col + line * (row - 4) + line / 2;
}

void m50530_write(int row, int col, const char* text, int len) {
  transfer(static_cast<uint8_t>(cell_address(row, col)), Kind::kAddress, m.t.exec);
  for (int i = 0; i < len; ++i) transfer(static_cast<uint8_t>(text[i]), Kind::kData, m.t.exec);
}

void m50530_define_char(int code, const unsigned char* rows) {
  int per_char = m.font_rows == 7 ? 8 : 16;
  transfer(static_cast<uint8_t>(m.words + (code - kChar0) * per_char), Kind::kAddress, m.t.exec);
  for (int r = 0; r < m.font_rows; ++r) transfer(rows[r] & 0x3F, Kind::kData, m.t.exec);
}

int m50530_set_gpo(int num, int value) {
  int result = value > 0 ? 1 : 0;
  if (result) m.latch = static_cast<uint8_t>(m.latch | (1 << num));
  else m.latch = static_cast<uint8_t>(m.latch & ~(1 << num));
  parport_data(m.latch);
  ndelay(static_cast<uint32_t>(m.t.gpo_st));
  parport_toggle(m.gpo, 1, static_cast<unsigned>(m.t.gpo_pw));
  return result;
}

int read_model(const char* section) {
  const char* const generic = "generic";
  return drv_model_lookup(kName, section, generic, &generic, 1) < 0 ? -1 : 0;
}

int read_font(const char* section, TextDisplay& display) {
  std::string font = config_get(section, "Font", "5x7").value_or("");
  if (font.empty()) {
    log_error("%s: empty '%s.Font' entry from %s", kName, section, config_source());
    return -1;
  }
  if (font != "5x7" && font != "5x11") {
    log_error("%s: bad '%s.Font' entry '%s' from %s", kName, section, font.c_str(), config_source());
    log_error("%s: should be '5x7' or '5x11'", kName);
    return -1;
  }
  display.xres = 5;
  display.yres = m.font_rows = font == "5x7" ? 7 : 11;
  return 0;
}

// The RAM split: the smallest DDRAM that holds the display, the rest CGRAM.
int split_ram(const char* section, TextDisplay& display) {
  long long cells = static_cast<long long>(display.cols) * display.rows;
  if (cells > 256) {
    log_error("%s: %s.Size '%dx%d' is too big, would require %lld bytes", kName, section, display.cols, display.rows,
              cells);
    return -1;
  }
  m.words = cells > 224 ? 256 : cells > 192 ? 224 : cells > 160 ? 192 : 160;
  m.ram_bits = (256 - m.words) / 32;
  int per_char = m.font_rows == 7 ? 8 : 16;
  int room = (256 - m.words) / per_char;
  display.chars = room < kMaxUserChars ? room : kMaxUserChars;
  log_info("%s: using %d words DDRAM / %d words CGRAM (%d user chars)", kName, m.words, 256 - m.words, display.chars);
  return 0;
}

int read_settings(const char* section, TextDisplay& display) {
  if (read_model(section) < 0 || drv_read_size(kName, section, nullptr) < 0) return -1;
  display.rows = DROWS;
  display.cols = DCOLS;
  if (read_font(section, display) < 0) return -1;
  if (split_ram(section, display) < 0) return -1;
  if (config_number(section, "DUTY", 2, 0, 2, &m.duty) < 0) return -1;
  log_info("%s: using duty %d: 1/%d, %d lines x %d words", kName, m.duty, (display.yres + 1) << m.duty, 1 << m.duty,
           m.words >> m.duty);
  int gpos = 0;
  if (config_number(section, "GPOs", 0, 0, 8, &gpos) < 0) return -1;
  display.gpio.gpos = gpos;
  if (gpos > 0) log_info("%s: controlling %d GPO's", kName, gpos);
  return 0;
}

// The port and its wiring into the record. 0 or -1.
int configure_port(const char* section) {
  if (parport_configure(section, kName) != 0) return -1;
  m.rw = parport_wire_ctrl("RW", "GND");
  m.ex = parport_wire_ctrl("EX", "STROBE");
  m.ioc1 = parport_wire_ctrl("IOC1", "SLCTIN");
  m.ioc2 = parport_wire_ctrl("IOC2", "AUTOFD");
  m.gpo = parport_wire_ctrl("GPO", "GND");
  for (uint8_t mask : {m.rw, m.ex, m.ioc1, m.ioc2, m.gpo}) {
    if (mask == kParportBadWire) return -1;
  }
  return 0;
}

int open_port(const char* section) {
  if (parport_open(section, kName) != 0) {
    log_error("%s: could not initialize parallel port!", kName);
    return -1;
  }
  return 0;
}

void read_timings(const char* section) {
  m.t.su = timing(kName, section, "SU", 200, "ns");
  m.t.w = timing(kName, section, "W", 500, "ns");
  m.t.d = timing(kName, section, "D", 300, "ns");
  m.t.h = timing(kName, section, "H", 100, "ns");
  m.t.gpo_st = m.gpo != 0 ? timing(kName, section, "GPO_ST", 20, "ns") : 0;
  m.t.gpo_pw = m.gpo != 0 ? timing(kName, section, "GPO_PW", 230, "ns") : 0;
  m.t.exec = timing(kName, section, "EXEC", 20, "us");
  m.t.clear = timing(kName, section, "CLEAR", 1250, "us");
  m.t.init = timing(kName, section, "INIT", 2000, "us");
}

void read_busy_setting(const char* section) {
  int busy = 0;
  config_number(section, "UseBusy", 0, 0, 1, &busy);
  if (busy && m.rw == 0) {
    log_error("%s: busy-flag checking is impossible with RW wired to GND!", kName);
    busy = 0;
  }
  m.busy = busy != 0;
  log_info("%s: %susing busy-flag checking", kName, m.busy ? "" : "not ");
}

void start_controller() {
  parport_control(m.ex | m.rw | m.ioc1 | m.ioc2 | m.gpo, 0);
  udelay(static_cast<uint32_t>(m.t.init));
  parport_direction(0);
  uint8_t mode = static_cast<uint8_t>(0xE0 | m.ram_bits | (m.duty * 4) | (m.font_rows == 7 ? 0x10 : 0));
  log_debug("drv_M50530: SET FUNCTION MODE 0x%02x", mode);
  for (uint8_t instruction : {mode, uint8_t{0x20}, uint8_t{0x50}, uint8_t{0x30}}) {
    transfer(instruction, Kind::kInstruction, m.t.exec);
  }
  clear_display();
}

// The display record that configure made for the start.
TextDisplay record;

int m50530_configure(const char* section) {
  m = M50530State();
  record = TextDisplay();
  record.char0 = kChar0;
  record.goto_cost = 1;
  record.write_text = m50530_write;
  record.define_char = m50530_define_char;
  record.icons = true;
  record.gpio.set_gpo = m50530_set_gpo;
  if (read_settings(section, record) < 0) return -1;
  if (!preview_active()) {
    if (configure_port(section) < 0) return -1;
    read_timings(section);
    read_busy_setting(section);
  }
  if (text_layer_configure(section, kName, record.chars, true) < 0) return -1;
  gpio_layer_configure();
  return 0;
}

int m50530_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  const TextDisplay& display = record;
  text_layer_describe(display);
  if (preview_active()) return preview_text_start(section, kName, display);
  if (open_port(section) < 0) return -1;
  start_controller();
  if (!quiet) drv_splash_size(kName, nullptr, clear_display);
  return drv_start_text_gpio(section, kName, display, false, nullptr);
}

int m50530_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  gpio_layer_quit();
  drv_farewell(quiet, clear_display);
  parport_control(m.ex | m.rw | m.ioc1 | m.ioc2 | m.gpo, 0);
  parport_close();
  return 0;
}

}  // namespace

extern const Driver drv_M50530 = {kName, drv_list_generic, m50530_init, m50530_quit, m50530_configure};
