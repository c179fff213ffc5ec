// A simulated M50530 controller on the simulated parallel port: it latches
// a transfer on the falling edge of EX with RW low (instruction, data or
// address by the IOC lines), keeps its 256 words of RAM (display memory
// followed by the character generator) and the address counter, answers
// busy-flag reads (RW high, EX high) and latches the output byte on the
// falling edge of the GPO line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim_m50530 {

struct Wiring {  // pin-level masks of the control lines; 0 is GND
  uint8_t ex = 0x01, rw = 0, ioc1 = 0x08, ioc2 = 0x02, gpo = 0;
};

struct Controller {
  uint8_t ram[256];
  int ac = 0;                 // address counter
  int function_mode = -1;     // the last function mode instruction (0xE0 .. 0xFF)
  int clears = 0;
  std::vector<uint8_t> instructions;
  bool stuck = false;         // the busy flags always read set
  int busy_reads = 0;
  uint8_t outputs = 0;        // the output latch
};

// A fresh controller (RAM all blanks) on the simulated port (install
// sim_parport first).
void attach(const Wiring& wiring);
Controller& controller();

// The picture of a cols x rows display with words of display memory and the
// given duty, as the driver lays rows out in memory. User-defined
// characters (codes 248 ..) show as the digit of their index.
std::vector<std::string> picture(int cols, int rows, int words, int duty);

}  // namespace sim_m50530
