// A simulated Noritake GU311 vacuum-fluorescent display on the simulated
// parallel port: it takes a byte on each rising edge of WR while CS is low,
// decodes the 0x01 'O' and 0x01 'C' commands, and keeps its 4 x 21 screen
// (22 positions a row in its memory).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim_gu311 {

struct Wiring {  // pin-level masks of the control lines
  uint8_t cs = 0x02, wr = 0x01, reset = 0x04;
};

struct Module {
  std::string memory = std::string(88, ' ');
  std::string modes;  // the x of every 0x01 'O' x, in order
  int resets = 0;
  int ignored = 0;    // bytes that were no command
};

void attach(const Wiring& wiring = Wiring{});
const Module& module();
// The four rows of 21 characters.
std::vector<std::string> picture();

}  // namespace sim_gu311
