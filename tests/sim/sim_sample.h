// The imaginary display of the Sample driver, on both of its cables: it
// reads each transfer from the master side of a pseudo-terminal (one write
// of the driver is one transfer) and latches every byte on the parallel
// port's EX line (falling edge, RS high). It decodes the command set, keeps
// the screen, the user-defined characters, the contrast and the outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PtyPair;

namespace sim_sample {

struct Module {
  std::vector<std::string> screen;         // rows of characters
  std::vector<std::vector<uint8_t>> glyphs;  // 8 rows per code 0 .. 7
  int contrast = -1;                       // never set
  int outputs[8] = {};
  int starts = 0, clears = 0;
  std::string serial_bytes, parallel_bytes;  // every byte received on each cable
};

// A fresh module of cols x rows, fed by pty and the simulated parallel port
// (install sim_parport first, EX on ex_mask and RS on rs_mask pin levels).
void attach(PtyPair& pty, int cols, int rows, uint8_t ex_mask = 0x01, uint8_t rs_mask = 0x04);
const Module& module();
// One screen row with user-defined characters shown as their digit.
std::string row(int r);

}  // namespace sim_sample
