// A simulated i2c-dev bus with one 8-bit port expander (no registers: the
// data bytes it receives go straight to its eight lines). It answers the
// I2C_SLAVE and I2C_SMBUS requests made through the device seam on one
// device path (a character device), takes the simulated clock forward by
// the time each byte needs on the wire, and tells its listeners the
// expander's lines after every byte it latches.
//
// Expander kinds: one latches every data byte of a transfer; the other
// takes only the first and ignores the rest, so that an enable pulse sent
// inside one transfer never reaches the display.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim_i2c {

struct Options {
  std::string device = "/dev/i2c-0";
  int address = 0x20;             // the expander's slave address
  bool refuse_quick = false;      // no acknowledge for the quick write
  bool first_byte_only = false;   // the expander takes the first data byte of a transfer only
  int64_t byte_ns = 90000;        // nine clocks at 100 kHz per byte
};

// One SMBus write as the bus saw it.
struct Transfer {
  int address;
  uint32_t size;  // I2C_SMBUS_QUICK, _BYTE, _BYTE_DATA or _BLOCK_DATA
  uint8_t command;            // the first byte after the address (_BYTE: the only one)
  std::vector<uint8_t> data;  // the data byte, or the block without its length
};

using Listener = std::function<void(uint8_t lines, int64_t ns)>;

void install(const Options& options = Options{});
void uninstall();
void listen(Listener listener);

const std::vector<Transfer>& transfers();
uint8_t lines();
int selected();  // the address of the last I2C_SLAVE, -1 before

struct Scope {
  explicit Scope(const Options& options = Options{}) { install(options); }
  ~Scope() { uninstall(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace sim_i2c
