// A simulated LCDTerm serial adapter in front of an HD44780: 0x12 announces
// an instruction byte, 0x14 a data byte, and the single byte 0x03 clears the
// display. Bytes outside that grammar are counted and dropped.
#pragma once

#include "tests/sim/sim_hd44780_memory.h"
#include "tests/sim/sim_serial_module.h"

class SimLcdTerm : public SimSerialModule {
 public:
  SimLcdTerm(int rows, int cols) : memory_(rows, cols) {}
  const SimHd44780Memory& memory() const { return memory_; }
  int stray_bytes() const { return stray_; }

 protected:
  void receive(unsigned char byte) override;

 private:
  SimHd44780Memory memory_;
  enum class Next { kPrefix, kInstruction, kData } next_ = Next::kPrefix;
  int stray_ = 0;
};
