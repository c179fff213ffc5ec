// The HD44780-type controller behind the USB character-display adapters:
// display memory (DDRAM), character generator memory (CGRAM), the address
// counter and the instructions the adapters forward. A screen row is read
// from display memory at the address where that row is wired.
#pragma once

#include <array>
#include <string>
#include <vector>

class SimHd44780 {
 public:
  SimHd44780() { ddram_.fill(' '); }

  void command(unsigned char c) {
    ++commands;
    if (c >= 0x80) {
      cgram_mode_ = false;
      address_ = c & 0x7F;
    } else if (c >= 0x40) {
      cgram_mode_ = true;
      address_ = c & 0x3F;
    } else if (c >= 0x20) {
      function_set = c;
    } else if (c >= 0x10) {
      // cursor or display shift: the adapters' drivers never send it
    } else if (c >= 0x08) {
      display_control = c;
    } else if (c >= 0x04) {
      increment_ = (c & 0x02) != 0;
    } else if (c >= 0x02) {
      cgram_mode_ = false;
      address_ = 0;
    } else if (c == 0x01) {
      ddram_.fill(' ');
      cgram_mode_ = false;
      address_ = 0;
      increment_ = true;
      ++clears;
    }
  }

  void data(unsigned char d) {
    if (cgram_mode_) {
      cgram_[address_] = d;
      address_ = (address_ + (increment_ ? 1 : 63)) & 0x3F;
    } else {
      ddram_[address_] = d;
      address_ = (address_ + (increment_ ? 1 : 127)) & 0x7F;
    }
  }

  // len characters of display memory from address (raw codes).
  std::string memory(int address, int len) const {
    std::string s;
    for (int i = 0; i < len; ++i) s += static_cast<char>(ddram_[(address + i) & 0x7F]);
    return s;
  }
  // The 8 rows of character generator slot (0..7), low 5 bits each.
  std::vector<unsigned char> glyph(int slot) const {
    return {cgram_.begin() + (slot & 7) * 8, cgram_.begin() + (slot & 7) * 8 + 8};
  }

  int commands = 0, clears = 0;
  int function_set = -1, display_control = -1;

 private:
  std::array<unsigned char, 128> ddram_{};
  std::array<unsigned char, 64> cgram_{};
  int address_ = 0;
  bool cgram_mode_ = false, increment_ = true;
};

// The address where a row of a rows x cols display starts: rows alternate
// between the two halves of display memory, rows 2 and 3 continue them
// after the module's width.
inline int sim_hd44780_row_address(int row, int rows, int cols) {
  (void)rows;
  return (row % 2) * 64 + (row / 2) * cols;
}
