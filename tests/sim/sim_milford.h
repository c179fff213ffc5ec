// A simulated Milford Instruments serial LCD module: an HD44780 whose
// instructions come after the prefix byte 0xFE; every other byte is data
// for the controller's RAM.
#pragma once

#include "tests/sim/sim_hd44780_memory.h"
#include "tests/sim/sim_serial_module.h"

class SimMilford : public SimSerialModule {
 public:
  SimMilford(int rows, int cols) : memory_(rows, cols) {}
  const SimHd44780Memory& memory() const { return memory_; }

 protected:
  void receive(unsigned char byte) override;

 private:
  SimHd44780Memory memory_;
  bool instruction_next_ = false;
};
