// The memory of an HD44780 controller as a serial adapter module drives it:
// display RAM, character-generator RAM and the address counter, changed by
// the controller's instructions and data bytes. Serial modules that pass
// HD44780 instructions through (behind a prefix byte) keep one of these.
#pragma once

#include <array>
#include <string>
#include <vector>

class SimHd44780Memory {
 public:
  // A display of rows x cols on one controller: row r starts at display
  // address (r % 2) * 0x40 + (r / 2) * cols, as the glass of 4-line
  // modules is wired to the two 40-character lines.
  SimHd44780Memory(int rows, int cols);

  void instruction(unsigned char code);
  void data(unsigned char byte);

  // What the glass shows: one text of cols character codes per row.
  std::string row(int r) const;
  std::string text() const;  // rows joined by '\n'
  // The 8 pixel rows of user-defined character code (0 .. 7; 8 .. 15 mirror them).
  std::vector<unsigned char> glyph(int code) const;

  bool display_on() const { return display_on_; }
  bool cursor_on() const { return cursor_on_; }
  int function_set() const { return function_set_; }  // last function-set instruction, -1 before
  int entry_mode() const { return entry_mode_; }       // last entry-mode instruction, -1 before
  int clears() const { return clears_; }
  // Instructions this model does not know.
  int unknown() const { return unknown_; }

 private:
  int address_of(int r, int c) const;
  void advance();

  int rows_, cols_;
  std::array<unsigned char, 128> ddram_{};
  std::array<unsigned char, 64> cgram_{};
  int address_ = 0;        // address counter
  bool to_cgram_ = false;  // data goes to character-generator RAM
  bool increment_ = true;
  bool display_on_ = false, cursor_on_ = false;
  int function_set_ = -1, entry_mode_ = -1;
  int clears_ = 0, unknown_ = 0;
};
