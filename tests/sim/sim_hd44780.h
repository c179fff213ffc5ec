// Up to four simulated HD44780 character controllers (and the HD66712 with
// its four-line mode) on one bus: the signals RS, RW, one enable per
// controller and the data lines DB0 .. DB7, as the parallel port or the I2C
// expander presents them. Each controller latches on the falling edge of
// its enable, decodes instructions and data in 8-bit and 4-bit mode
// (including the nibble phase, so a lost nibble shifts every later byte),
// keeps DDRAM, CGRAM, address counter and entry mode, and answers
// busy-flag reads.
//
// Timing is measured on the simulated clock; every rule broken (enable
// pulse or set-up too short, enable cycle too short, a write while the
// controller is busy, a first instruction sooner than the power-on wait
// after power came: when the simulated clock started, or at power_on) is
// recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim_hd44780 {

enum class Busy {
  kNever,  // the busy flag always reads 0, and no write comes too early
  kTimed,  // busy for the execution time of each instruction or data byte
  kStuck,  // the busy flag always reads 1 (a dead controller)
};

struct Options {
  int controllers = 1;
  int cols[4] = {20, 0, 0, 0};  // geometry of each controller as the driver addresses it
  int rows[4] = {4, 0, 0, 0};
  bool hd66712 = false;         // extended register and four-line addressing
  bool noritake = false;        // a data byte right after a function set is the brightness
  bool split_20x1 = false;      // a 20x1 module wired as 10x2 (a 16x1 always is 8x2)
  Busy busy = Busy::kTimed;
  // What the controller demands, in nanoseconds.
  int64_t pulse_ns = 450;       // enable high
  int64_t setup_ns = 140;       // RS and RW stable before enable rises
  int64_t data_setup_ns = 195;  // data stable before enable falls
  int64_t cycle_ns = 1000;      // rise to rise of one enable
  int64_t exec_ns = 37000;      // an ordinary instruction
  int64_t data_exec_ns = 41000; // a data byte
  int64_t clear_ns = 1520000;   // clear display and return home
  int64_t power_on_ns = 15000000; // from power-on to the first instruction
};

// One latched byte.
struct Op {
  bool data;  // RS high
  uint8_t byte;
  int64_t ns;
};

struct Violation {
  int controller;
  std::string what;  // "pulse", "setup", "data setup", "cycle", "busy", "power-on"
  int64_t ns;
};

struct Controller {
  // Interface and registers; a test may set them to leave the controller
  // in a bad state.
  bool eight_bit = true;     // after power-on the interface is 8 bits wide
  bool low_nibble = false;   // 4-bit mode: the high nibble has come
  uint8_t high = 0;          // that high nibble
  bool two_line = false, display_on = false, increment = true;
  bool extended = false, four_line = false;  // HD66712 only
  bool cgram = false;        // the address counter points into CGRAM
  bool after_function_set = false;
  bool instructed = false;   // a byte was latched since power-on
  int brightness = -1;       // Noritake: the last level set
  int ac = 0;
  uint8_t ddram[128];
  uint8_t cgram_data[64] = {};
  int64_t busy_until = 0;
  std::vector<Op> ops;
  // Edge tracking.
  bool enable = false;
  int64_t rise_ns = -1;
};

// The signals as the controllers see them.
struct Pins {
  bool rs = false, rw = false;
  uint8_t enables = 0;  // bit n: enable of controller n
  uint8_t db = 0;       // DB0 .. DB7 as the bus drives them
};

// Fresh controllers (DDRAM all blanks, 8-bit interface, display off).
void reset(const Options& options);
// Power comes (again) now: the next instruction of each controller must
// wait the power-on time.
void power_on();
// The bus changed its signals at ns.
void apply(const Pins& pins, int64_t ns);
// What the controllers put on DB0 .. DB7 now (0xFF when none drives).
uint8_t read_bus();

// Line masks of a wiring; 0 is GND.
struct Wiring {
  uint8_t rs = 0, rw = 0;
  uint8_t enable[4] = {};
  // The I2C expander only: the lines of the display's DB4 .. DB7 and of the
  // backlight, and the lines whose level is the inverse of their signal.
  uint8_t db[4] = {0x01, 0x02, 0x04, 0x08};
  uint8_t backlight = 0;
  uint8_t active_low = 0;
};
// The two common I2C backpacks. The common board: RS P0, RW P1, E P2,
// backlight P3 (high = on), DB4..DB7 on P4..P7. The "mjkdz" board:
// DB4..DB7 on P0..P3, E P4, RW P5, RS P6, backlight P7 (low = on).
Wiring common_backpack();
Wiring mjkdz_backpack();
// Connects the controllers to the simulated parallel port: 8 bits with
// RS, RW and enables on control lines, or 4 bits with them on data lines
// and the display's DB4 .. DB7 on the port's DB0 .. DB3.
void attach_parport(int bits, const Wiring& wiring);
// Connects them (and the backlight) to the simulated I2C expander's lines.
void attach_i2c(const Wiring& wiring);
// The I2C backlight: whether it is lit now, and how often it went on or off.
bool backlight();
int backlight_switches();

Controller& controller(int n);
// The picture: the rows of every controller in order, each as many
// characters as its columns. User-defined characters show as their codes
// 0 .. 7; a display switched off, or lines its mode does not show, blank.
std::vector<std::string> picture();
// The five-bit rows of user-defined character code (0 .. 7) of controller n.
std::vector<uint8_t> glyph(int n, int code);
const std::vector<Violation>& violations();
// Changes how the busy flag answers from now on.
void set_busy(Busy busy);

}  // namespace sim_hd44780
