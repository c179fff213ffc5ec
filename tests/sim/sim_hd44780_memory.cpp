/*
 * Instructions move the address counter, choose between the two memories and set modes, and each
 * data byte is stored where the counter points before it steps on. The glass is read back
 * separately by computing the address of every cell, so reading never disturbs the counter.
 * Addressing follows the two-line layout whatever function set was received, as that instruction
 * is merely remembered.
 */
#include "tests/sim/sim_hd44780_memory.h"

namespace {

constexpr unsigned char kClear = 0x01;
constexpr unsigned char kHome = 0x02;
constexpr unsigned char kEntryMode = 0x04;    // bit 1: increment
constexpr unsigned char kDisplay = 0x08;      // bit 2: display on, bit 1: cursor on
constexpr unsigned char kShift = 0x10;
constexpr unsigned char kFunctionSet = 0x20;
constexpr unsigned char kSetCgram = 0x40;
constexpr unsigned char kSetDdram = 0x80;

}  // namespace

SimHd44780Memory::SimHd44780Memory(int rows, int cols) : rows_(rows), cols_(cols) { ddram_.fill(' '); }

void SimHd44780Memory::instruction(unsigned char code) {
  // The highest set bit decides, so the order of these tests matters: 0x0C is a display
  // instruction although it also contains the entry-mode bit.
  if (code & kSetDdram) {
    address_ = code & 0x7F;
    to_cgram_ = false;
  } else if (code & kSetCgram) {
    address_ = code & 0x3F;
    to_cgram_ = true;
  } else if (code & kFunctionSet) {
    function_set_ = code;
  } else if (code & kShift) {
    ++unknown_;  // no module here shifts its display
  } else if (code & kDisplay) {
    display_on_ = (code & 0x04) != 0;
    cursor_on_ = (code & 0x02) != 0;
  } else if (code & kEntryMode) {
    entry_mode_ = code;
    increment_ = (code & 0x02) != 0;
  } else if (code & kHome) {
    address_ = 0;
    to_cgram_ = false;
  } else if (code == kClear) {
    ddram_.fill(' ');
    address_ = 0;
    to_cgram_ = false;
    increment_ = true;
    ++clears_;
  } else {
    ++unknown_;
  }
}

void SimHd44780Memory::data(unsigned char byte) {
  if (to_cgram_) {
    // Characters are five pixels wide; the upper three bits are dropped.
    cgram_[static_cast<std::size_t>(address_ & 0x3F)] = byte & 0x1F;
  } else {
    ddram_[static_cast<std::size_t>(address_ & 0x7F)] = byte;
  }
  advance();
}

// Display addresses run 0x00..0x27 and 0x40..0x67; the counter steps from
// the end of one line to the start of the other.
void SimHd44780Memory::advance() {
  if (to_cgram_) {
    address_ = (address_ + (increment_ ? 1 : -1)) & 0x3F;
    return;
  }
  if (increment_) {
    // Addresses outside the two lines simply count on, and can leave the 7-bit range, which is why
    // data masks them before use.
    address_ = address_ == 0x27 ? 0x40 : address_ == 0x67 ? 0x00 : address_ + 1;
  } else {
    address_ = address_ == 0x40 ? 0x27 : address_ == 0x00 ? 0x67 : address_ - 1;
  }
}

// On a 4x20 display row 2 starts at 20 and row 3 at 0x40 + 20 = 0x54.
int SimHd44780Memory::address_of(int r, int c) const { return (r % 2) * 0x40 + (r / 2) * cols_ + c; }

std::string SimHd44780Memory::row(int r) const {
  std::string shown;
  for (int c = 0; c < cols_; ++c) shown += static_cast<char>(ddram_[static_cast<std::size_t>(address_of(r, c) & 0x7F)]);
  return shown;
}

std::string SimHd44780Memory::text() const {
  std::string all;
  for (int r = 0; r < rows_; ++r) all += (r > 0 ? "\n" : "") + row(r);
  return all;
}

std::vector<unsigned char> SimHd44780Memory::glyph(int code) const {
  std::size_t start = static_cast<std::size_t>(code & 7) * 8;
  return std::vector<unsigned char>(cgram_.begin() + start, cgram_.begin() + start + 8);
}
