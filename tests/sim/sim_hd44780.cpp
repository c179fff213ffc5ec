/*
 * Models up to four character LCD controllers that share one set of pins, fed by listeners on the
 * simulated parallel port or I2C lines. The listeners translate line levels into pins, and apply
 * finds the enable edges: a rising edge checks timing, a falling edge latches a byte or nibble,
 * and a complete byte runs as an instruction or as data. All state sits in one bus record, from
 * which the picture, the glyphs and the violations are read. Since reset wipes that record, it has
 * to come before power_on and the first pin change. A violation is only recorded; the byte still
 * takes effect.
 */
#include "tests/sim/sim_hd44780.h"

#include <cstring>

#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_i2c.h"
#include "tests/sim/sim_parport.h"

namespace {

// Instruction codes and their argument bits.
constexpr uint8_t kClear = 0x01, kHome = 0x02, kEntryMode = 0x04, kDisplayControl = 0x08, kShift = 0x10,
                  kFunctionSet = 0x20, kSetCgram = 0x40, kSetDdram = 0x80;
// Half the minimum, so that subtracting it from a current time cannot overflow, while the first
// edge still passes the setup checks.
constexpr int64_t kLongAgo = INT64_MIN / 2;

struct Bus {
  sim_hd44780::Options options;
  sim_hd44780::Controller controllers[4];
  sim_hd44780::Pins pins;
  int64_t control_change = kLongAgo, data_change = kLongAgo;
  int64_t power_ns = -1;  // when power came, -1: when the simulated clock started
  bool backlight = false;
  int backlight_switches = 0;
  std::vector<sim_hd44780::Violation> violations;
};

Bus bus;

void violation(int n, const char* what, int64_t ns) { bus.violations.push_back({n, what, ns}); }

// Decides only what a status read reports; latch checks for early writes itself, and only under
// kTimed.
bool busy(const sim_hd44780::Controller& c) {
  switch (bus.options.busy) {
    case sim_hd44780::Busy::kNever:
      return false;
    case sim_hd44780::Busy::kStuck:
      return true;
    default:
      return sim_clock::now_ns() < c.busy_until;
  }
}

// The next address after a DDRAM access, as the two-line layout wraps it.
int next_ddram(const sim_hd44780::Controller& c, int ac) {
  int step = c.increment ? 1 : -1;
  // Here the address simply wraps at 7 bits: 0x7F steps to 0x00, and back.
  if (!c.two_line || bus.options.hd66712) return (ac + step) & 0x7F;
  // Two lines of 40 characters leave gaps in the address space, so 0x27 is followed by 0x40 and
  // 0x67 by 0x00; counting down mirrors this.
  if (c.increment) return ac == 0x27 ? 0x40 : (ac == 0x67 ? 0x00 : (ac + 1) & 0x7F);
  return ac == 0x40 ? 0x27 : (ac == 0x00 ? 0x67 : (ac - 1) & 0x7F);
}

void write_data(sim_hd44780::Controller& c, uint8_t byte) {
  // CGRAM holds 8 characters of 8 rows, hence the 6-bit address, and only the 5 pixel bits of each
  // byte are kept.
  if (c.cgram) {
    c.cgram_data[c.ac & 0x3F] = byte & 0x1F;
    c.ac = (c.ac + (c.increment ? 1 : -1)) & 0x3F;
  } else {
    c.ddram[c.ac & 0x7F] = byte;
    c.ac = next_ddram(c, c.ac & 0x7F);
  }
}

// Runs one instruction; returns its execution time.
int64_t instruct(sim_hd44780::Controller& c, uint8_t byte) {
  const sim_hd44780::Options& o = bus.options;
  // The highest set bit names the instruction, so the tests must run from the top down: 0x38 also
  // has the bits of kShift and kDisplayControl but is a function set.
  if (byte & kSetDdram) {
    c.ac = byte & 0x7F;
    c.cgram = false;
  } else if (byte & kSetCgram) {
    c.ac = byte & 0x3F;
    c.cgram = true;
  } else if (byte & kFunctionSet) {
    bool eight = (byte & 0x10) != 0;
    if (eight != c.eight_bit) c.low_nibble = false;
    // Applies from the next latch on: after 0x20 reaches a controller in eight-bit mode, the
    // following two latches form one byte.
    c.eight_bit = eight;
    c.two_line = (byte & 0x08) != 0;
    if (o.hd66712) c.extended = (byte & 0x04) != 0;
  } else if (byte & kShift) {
    // With bit 0x08 set this would shift the display, which leaves the address and the rendered
    // picture alone.
    if ((byte & 0x08) == 0) c.ac = (c.ac + ((byte & 0x04) ? 1 : -1)) & 0x7F;
  } else if (byte & kDisplayControl) {
    // In extended mode the same code selects the four-line layout and leaves display_on untouched.
    if (o.hd66712 && c.extended)
      c.four_line = (byte & 0x01) != 0;
    else
      c.display_on = (byte & 0x04) != 0;
  } else if (byte & kEntryMode) {
    c.increment = (byte & 0x02) != 0;
  } else if (byte & kHome) {
    c.ac = 0;
    c.cgram = false;
    return o.clear_ns;
  } else if (byte & kClear) {
    // Unlike home, clear also restores counting upwards; the CGRAM bitmaps stay.
    std::memset(c.ddram, ' ', sizeof c.ddram);
    c.ac = 0;
    c.cgram = false;
    c.increment = true;
    return o.clear_ns;
  }
  return o.exec_ns;
}

void execute(sim_hd44780::Controller& c, bool data, uint8_t byte, int64_t ns) {
  c.ops.push_back({data, byte, ns});
  // On a Noritake module, data right after a function set is a brightness level from 0 to 3 and
  // must not reach the display memory. The flag is tested before it is updated below, so it covers
  // just the next byte.
  int64_t exec = data ? bus.options.data_exec_ns : instruct(c, byte);
  if (data && bus.options.noritake && c.after_function_set)
    c.brightness = byte & 0x03;
  else if (data)
    write_data(c, byte);
  c.after_function_set = !data && (byte & 0xE0) == kFunctionSet;
  c.busy_until = ns + exec;
}

void latch(int n, int64_t ns) {
  sim_hd44780::Controller& c = bus.controllers[n];
  // A first nibble does not extend busy_until, so the second may follow at once; the wait starts
  // when the whole byte has run.
  if (bus.options.busy == sim_hd44780::Busy::kTimed && ns < c.busy_until) violation(n, "busy", ns);
  const int64_t power = bus.power_ns >= 0 ? bus.power_ns : sim_clock::origin_ns();
  // Only the first latch after power-up is held to the power-on wait, counted from power_on or
  // else from the clock's origin.
  if (!c.instructed && ns - power < bus.options.power_on_ns) violation(n, "power-on", ns);
  c.instructed = true;
  uint8_t db = bus.pins.db;
  if (c.eight_bit) {
    execute(c, bus.pins.rs, db, ns);
  } else if (!c.low_nibble) {
    // Nibbles arrive on the upper four data lines, high half first: 0x40 and then 0x10 make 0x41.
    c.high = db >> 4;
    c.low_nibble = true;
  } else {
    c.low_nibble = false;
    execute(c, bus.pins.rs, static_cast<uint8_t>((c.high << 4) | (db >> 4)), ns);
  }
}

void rise(int n, int64_t ns) {
  sim_hd44780::Controller& c = bus.controllers[n];
  // A cycle runs from rise to rise; a negative rise_ns means there is no earlier pulse to measure
  // from.
  if (c.rise_ns >= 0 && ns - c.rise_ns < bus.options.cycle_ns) violation(n, "cycle", ns);
  if (ns - bus.control_change < bus.options.setup_ns) violation(n, "setup", ns);
  c.rise_ns = ns;
  c.enable = true;
}

// The pulse width is checked for reads as well, the data setup only for writes, whose byte is
// taken at this edge.
void fall(int n, int64_t ns) {
  sim_hd44780::Controller& c = bus.controllers[n];
  c.enable = false;
  if (ns - c.rise_ns < bus.options.pulse_ns) violation(n, "pulse", ns);
  if (bus.pins.rw) return;  // a read changes nothing
  if (ns - bus.data_change < bus.options.data_setup_ns) violation(n, "data setup", ns);
  latch(n, ns);
}

sim_hd44780::Pins pins_of(uint8_t lines, const sim_hd44780::Wiring& w, uint8_t db) {
  sim_hd44780::Pins p;
  p.rs = (lines & w.rs) != 0;
  p.rw = (lines & w.rw) != 0;
  for (int n = 0; n < 4; ++n)
    if (lines & w.enable[n]) p.enables |= static_cast<uint8_t>(1u << n);
  p.db = db;
  return p;
}

// The address where a row of the glass begins: on a four-row module rows 2
// and 3 show the two DDRAM lines after the module's width (0x14/0x54 on a
// 20x4, 0x10/0x50 on a 16x4, 0x0A/0x4A on a 10x4).
int row_address(int n, int row) {
  // Rows lie 0x20 apart here, so row 3 starts at 0x60.
  if (bus.options.hd66712) return row * 0x20;
  return (row % 2) * 0x40 + (row / 2) * bus.options.cols[n];
}

// The address a column of a one-line module shows: a 16x1, and a 20x1 built
// as 10x2, show line two in their right half.
int one_line_address(int n, int col) {
  int cols = bus.options.cols[n];
  int half = cols == 16 ? 8 : cols == 20 && bus.options.split_20x1 ? 10 : 0;
  if (half == 0) return col;
  // On a 16x1, column 7 shows 0x07 and column 8 shows 0x40.
  return (col < half ? 0 : 0x40) + col % half;
}

// Whether the controller's mode shows the line of this address.
bool shown(const sim_hd44780::Controller& c, int n, int row, int address) {
  if (!c.display_on) return false;
  // Until four-line mode is set, a taller HD66712 module shows just its first row, which exposes a
  // missing setup step in the picture.
  if (bus.options.hd66712 && bus.options.rows[n] > 2) return row == 0 || c.four_line;
  return c.two_line || address < 0x40;
}

std::string render_row(int n, int row) {
  const sim_hd44780::Controller& c = bus.controllers[n];
  int cols = bus.options.cols[n];
  std::string text;
  for (int col = 0; col < cols; ++col) {
    int address = row_address(n, row) + col;
    if (bus.options.rows[n] == 1) address = one_line_address(n, col);
    uint8_t code = c.ddram[address & 0x7F];
    if (!shown(c, n, row, address)) code = ' ';
    // Codes 8 to 15 address the same user characters as 0 to 7, so both forms render alike: 0x0A
    // becomes 0x02.
    text += static_cast<char>(code < 16 ? code & 7 : code);
  }
  return text;
}

}  // namespace

namespace sim_hd44780 {

void reset(const Options& options) {
  bus = Bus{};
  bus.options = options;
  for (Controller& c : bus.controllers) std::memset(c.ddram, ' ', sizeof c.ddram);
}

// Restarts only the power-on wait; memory, modes and bus width stay as they were.
void power_on() {
  for (Controller& c : bus.controllers) c.instructed = false;
  bus.power_ns = sim_clock::now_ns();
}

void apply(const Pins& pins, int64_t ns) {
  // Change times are stamped before the edges are examined, so moving RS and raising enable in one
  // update counts as zero setup time.
  if (pins.rs != bus.pins.rs || pins.rw != bus.pins.rw) bus.control_change = ns;
  if (pins.db != bus.pins.db) bus.data_change = ns;
  bus.pins = pins;
  for (int n = 0; n < bus.options.controllers; ++n) {
    bool high = (pins.enables >> n) & 1;
    if (high && !bus.controllers[n].enable) rise(n, ns);
    if (!high && bus.controllers[n].enable) fall(n, ns);
  }
}

uint8_t read_bus() {
  for (int n = 0; n < bus.options.controllers; ++n) {
    const Controller& c = bus.controllers[n];
    if (!c.enable || !bus.pins.rw) continue;
    if (bus.pins.rs) return c.ddram[c.ac & 0x7F];
    // The busy flag is bit 7 above the address: busy at address 0x05 reads 0x85.
    return static_cast<uint8_t>((busy(c) ? 0x80 : 0) | (c.ac & 0x7F));
  }
  return 0xFF;
}

void attach_parport(int bits, const Wiring& wiring) {
  if (bits == 8) {
    sim_parport::listen([wiring](const sim_parport::Lines& l, int64_t ns) {
      apply(pins_of(l.control, wiring, l.data), ns);
    });
    sim_parport::drive_data([](const sim_parport::Lines&) { return read_bus(); });
  } else {
    sim_parport::listen([wiring](const sim_parport::Lines& l, int64_t ns) {
      // In four-bit wiring the data port carries everything: its low four lines become DB4 to DB7,
      // and the control signals come from the same byte.
      apply(pins_of(l.data, wiring, static_cast<uint8_t>((l.data & 0x0F) << 4)), ns);
    });
    // Reads return the upper half of the bus on the low four lines, so a busy flag of 0x80 appears
    // as 0x08.
    sim_parport::drive_data(
        [](const sim_parport::Lines& l) { return static_cast<uint8_t>((l.data & 0xF0) | (read_bus() >> 4)); });
  }
}

void attach_i2c(const Wiring& wiring) {
  sim_i2c::listen([wiring](uint8_t lines, int64_t ns) {
    // Flipping the active-low lines first lets the later tests treat a set bit as an active
    // signal.
    const uint8_t signals = lines ^ wiring.active_low;
    uint8_t db = 0;
    for (int i = 0; i < 4; ++i)
      if (signals & wiring.db[i]) db |= static_cast<uint8_t>(0x10u << i);
    const bool light = wiring.backlight != 0 && (signals & wiring.backlight) != 0;
    // Counts changes, not writes; the light starts off, so the first switch-on counts.
    if (light != bus.backlight) ++bus.backlight_switches;
    bus.backlight = light;
    apply(pins_of(signals, wiring, db), ns);
  });
}

Wiring common_backpack() {
  Wiring w;
  w.rs = 0x01;
  w.rw = 0x02;
  w.enable[0] = 0x04;
  w.backlight = 0x08;
  for (int i = 0; i < 4; ++i) w.db[i] = static_cast<uint8_t>(0x10u << i);
  return w;
}

// The backlight is lit while its line is low; the data lines keep the defaults of Wiring.
Wiring mjkdz_backpack() {
  Wiring w;
  w.rs = 0x40;
  w.rw = 0x20;
  w.enable[0] = 0x10;
  w.backlight = 0x80;
  w.active_low = 0x80;
  return w;
}

bool backlight() { return bus.backlight; }
int backlight_switches() { return bus.backlight_switches; }

Controller& controller(int n) { return bus.controllers[n]; }

std::vector<std::string> picture() {
  std::vector<std::string> rows;
  for (int n = 0; n < bus.options.controllers; ++n)
    for (int row = 0; row < bus.options.rows[n]; ++row) rows.push_back(render_row(n, row));
  return rows;
}

std::vector<uint8_t> glyph(int n, int code) {
  // The code wraps at 8, so code 8 returns the bitmap of character 0.
  const uint8_t* rows = bus.controllers[n].cgram_data + (code & 7) * 8;
  return std::vector<uint8_t>(rows, rows + 8);
}

const std::vector<Violation>& violations() { return bus.violations; }

// Leaves busy_until alone, so a switch to kTimed still honours an instruction that is running.
void set_busy(Busy busy) { bus.options.busy = busy; }

}  // namespace sim_hd44780
