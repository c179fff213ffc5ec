/*
 * The port calls on_lines() on each change, and the levels remembered in state turn the change
 * into edges of EX and GPO. A falling EX outside a read goes to latch(), which updates the one
 * controller that controller() and picture() show. Reads of the data lines are answered by
 * busy_flags().
 */
#include "tests/sim/sim_m50530.h"

#include <cstring>

#include "tests/sim/sim_parport.h"

namespace {

struct State {
  sim_m50530::Wiring wiring;
  sim_m50530::Controller controller;
  bool ex = false, gpo = false;
};
State state;

// A line wired to GND (mask 0) reads low whatever the port does.
bool pin(const sim_parport::Lines& lines, uint8_t mask) { return mask != 0 && (lines.control & mask) != 0; }

void latch(const sim_parport::Lines& lines) {
  auto& c = state.controller;
  bool ioc1 = pin(lines, state.wiring.ioc1), ioc2 = pin(lines, state.wiring.ioc2);
  uint8_t byte = lines.data;
  // Both IOC lines high load the address, IOC2 alone writes RAM, neither gives an instruction;
  // IOC1 alone is ignored.
  if (ioc1 && ioc2) {
    c.ac = byte;
  } else if (ioc2) {
    c.ram[c.ac] = byte;
    // The address wraps from 255 to 0, which keeps it inside ram.
    c.ac = (c.ac + 1) & 0xFF;
  } else if (!ioc1) {
    c.instructions.push_back(byte);
    if (byte >= 0xE0) c.function_mode = byte;
    if (byte == 0x01) {
      std::memset(c.ram, ' ', 256);
      c.ac = 0;
      ++c.clears;
    }
  }
}

void on_lines(const sim_parport::Lines& lines, int64_t) {
  bool ex = pin(lines, state.wiring.ex), gpo = pin(lines, state.wiring.gpo);
  bool reading = pin(lines, state.wiring.rw);
  if (state.ex && !ex && !reading) latch(lines);
  if (!state.ex && ex && reading) ++state.controller.busy_reads;
  if (state.gpo && !gpo) state.controller.outputs = lines.data;
  state.ex = ex;
  state.gpo = gpo;
}

uint8_t busy_flags(const sim_parport::Lines& lines) {
  return state.controller.stuck && pin(lines, state.wiring.rw) ? 0x88 : 0x00;
}

}  // namespace

namespace sim_m50530 {

void attach(const Wiring& wiring) {
  state = State();
  state.wiring = wiring;
  std::memset(state.controller.ram, ' ', 256);
  sim_parport::listen(on_lines);
  sim_parport::drive_data(busy_flags);
}

Controller& controller() { return state.controller; }

std::vector<std::string> picture(int cols, int rows, int words, int duty) {
  std::vector<std::string> shown;
  int line = words >> duty;
  for (int r = 0; r < rows; ++r) {
    std::string row;
    for (int col = 0; col < cols; ++col) {
      // Rows from the fifth on start half a line into the memory of the first ones: with 160 words
      // and duty 1 a line is 80 words, so row 1 starts at 80, row 4 at 40 and row 5 at 120.
      int address = r < 4 ? col + r * line : col + line * (r - 4) + line / 2;
      uint8_t code = state.controller.ram[address & 0xFF];
      row += code >= 248 ? static_cast<char>('0' + code - 248) : static_cast<char>(code);
    }
    shown.push_back(row);
  }
  return shown;
}

}  // namespace sim_m50530
