// A simulated LPH7508 module on the simulated parallel port: it latches a
// byte at the end of every low pulse of CS1 (A0 high: data, low: command),
// follows the page and column commands, keeps the memory of nine pages of
// 166 columns (page 8: the symbol segments) and notes resets on RES.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SimLph7508 {
 public:
  // Listens on the simulated port (install it first); fixed wiring.
  SimLph7508();

  // The 100x64 visible pixels ('#' dark) from controller column 32 on.
  std::vector<std::string> picture() const;
  uint8_t memory(int page, int column) const { return memory_[page][column]; }
  // Commands other than page and column selection, in order.
  const std::vector<int>& commands() const { return commands_; }
  int page_commands() const { return page_commands_; }
  int column_commands() const { return column_commands_; }
  long data_bytes() const { return data_bytes_; }
  int resets() const { return resets_; }
  // Bytes latched while RW was high (a read cycle the module would answer).
  int reads() const { return reads_; }
  void forget() {
    commands_.clear();
    page_commands_ = column_commands_ = 0;
    data_bytes_ = 0;
  }

 private:
  void on_lines(uint8_t data, uint8_t control);
  void latch(uint8_t byte, bool data);

  uint8_t control_ = 0xFF, data_ = 0;
  uint8_t memory_[9][166] = {};
  int page_ = 0, column_ = 0;
  std::vector<int> commands_;
  int page_commands_ = 0, column_commands_ = 0, resets_ = 0, reads_ = 0;
  long data_bytes_ = 0;
};
