// The HD44780 character controller (and the HD66712 with its four-line
// mode), apart from the wiring that reaches it: its instructions with their
// execution waits, the wake-up and set-up sequences, the display-RAM address
// of each row, loading the character generator and re-initialisation. A
// driver hands in a bus record (command, data and, for a bus that can wake
// a controller in 4-bit mode, a nibble) and the geometry of up to four
// controllers on that bus; controller masks have bit n for controller n.
//
// Waits: the instruction functions pass each instruction's execution time
// to the bus, which waits it (or polls the busy flag, or leaves it to an
// adapter that waits by itself).
#pragma once

#include <cstdint>

// Instructions.
inline constexpr uint8_t kHd44780Clear = 0x01;           // clear display, address 0
inline constexpr uint8_t kHd44780Home = 0x03;            // return home
inline constexpr uint8_t kHd44780EntryIncrement = 0x06;  // entry mode: increment, no shift
inline constexpr uint8_t kHd44780DisplayOff = 0x08;
inline constexpr uint8_t kHd44780DisplayOn = 0x0C;       // cursor and blink off
inline constexpr uint8_t kHd44780FunctionSet8 = 0x38;    // 8 bits, two lines, 5x8 font
inline constexpr uint8_t kHd44780FunctionSet4 = 0x28;    // 4 bits, two lines, 5x8 font
inline constexpr uint8_t kHd44780AdapterFunctionSet = 0x29;  // 4 bits, two lines, as adapters set it
inline constexpr uint8_t kHd44780Wake8 = 0x30;           // function set 8 bits: the reset sequence
inline constexpr uint8_t kHd44780ExtendedRegister = 0x04;  // HD66712: RE bit of the function set
inline constexpr uint8_t kHd44780FourLines = 0x09;         // HD66712 extended function set
inline constexpr uint8_t kHd44780SetCgram = 0x40;
inline constexpr uint8_t kHd44780SetDdram = 0x80;

// The controller needs this long after power-on before its first instruction.
inline constexpr int kHd44780PowerOnUs = 15000;

// How a driver reaches its controllers.
struct Hd44780Bus {
  // Writes instruction code to the controllers of the mask, then lets
  // wait_us pass.
  void (*command)(uint8_t controllers, uint8_t code, int wait_us);
  // Writes len data bytes to the controllers of the mask, wait_us after each.
  void (*data)(uint8_t controllers, const char* bytes, int len, int wait_us);
  // Optional (null when the bus has no 4-bit interface): one enable pulse
  // with value (0..15) on DB4..DB7 and RS low, no wait.
  void (*nibble)(uint8_t controllers, uint8_t value);
};

// Execution waits in microseconds (the driver's timing keys).
struct Hd44780Timings {
  int init1_us = 4100;  // after the first wake-up
  int init2_us = 100;   // after the later ones
  int exec_us = 80;     // an ordinary instruction or data byte
  int wrcg_us = 120;    // a character-generator byte
  int clear_us = 2250;
  int home_us = 2250;
  int onoff_us = 2250;  // display on
};

struct Hd44780 {
  const Hd44780Bus* bus = nullptr;
  Hd44780Timings t;
  int bits = 8;         // interface width the wake-up sets
  int controllers = 1;  // 1..4
  int rows[4] = {}, cols[4] = {};
  bool hd66712 = false;     // rows 0x20 apart, four-line mode on more than two rows
  bool split_16x1 = false;  // a 16x1 module is addressed as 8x2: the right half is line two
  bool split_20x1 = false;  // a 20x1 module is addressed as 10x2 (many are, some are linear)
  unsigned char glyphs[8][8] = {};  // user-defined characters as defined
  uint8_t defined = 0;              // bit n: character n was defined
};

// One controller of cols x rows on bus, default waits.
Hd44780 hd44780_one(const Hd44780Bus* bus, int cols, int rows);
// The mask of every controller.
uint8_t hd44780_all(const Hd44780& c);
// The function set of the interface width (two lines, 5x8 font).
uint8_t hd44780_function_set(const Hd44780& c);

// Sleeps the power-on wait; a start calls it before the first instruction.
void hd44780_power_on_wait();
// Brings every controller from any state (8 bits, 4 bits, 4 bits with half a
// byte received) to c.bits: three 8-bit wake-ups then the function set, or
// in 4-bit mode three 0x3 nibbles, 0x2, then the function set. 4-bit mode
// needs the bus's nibble.
void hd44780_wake(const Hd44780& c);
// Display off, on, entry mode increment (display_on), and the HD66712's
// four-line mode on more than two rows.
void hd44780_display_on(const Hd44780& c);
// Clear display and return home on every controller.
void hd44780_clear(const Hd44780& c);
// hd44780_display_on, then hd44780_clear.
void hd44780_setup(const Hd44780& c);

// The display-RAM address where row (of controller n) begins: 0x20 apart on
// the HD66712; else the two 40-character lines folded onto four rows, rows
// 2 and 3 continuing rows 0 and 1 after the controller's width (0x14 and
// 0x54 on a 20x4, 0x10 and 0x50 on a 16x4, 0x0A and 0x4A on a 10x4).
int hd44780_row_address(const Hd44780& c, int n, int row);
// Writes len characters at row and col of the whole display (rows counted
// over the controllers in order); what lies outside is cut.
void hd44780_write(const Hd44780& c, int row, int col, const char* text, int len);
// Keeps user-defined character code (0..7, others are ignored) and loads its
// eight rows into every controller.
void hd44780_define_char(Hd44780& c, int code, const unsigned char* bitmap);
// Loads every kept user-defined character again (after a re-initialisation).
void hd44780_reload_chars(const Hd44780& c);
