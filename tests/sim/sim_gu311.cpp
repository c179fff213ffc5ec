/*
 * Line changes on the parallel port become bytes at WR's rising edge while CS is low, and the
 * bytes gather until they form a command that changes the 88-character memory. Attaching starts
 * from a fresh state and registers the listener, so it has to come before any traffic.
 */
#include "tests/sim/sim_gu311.h"

#include "tests/sim/sim_parport.h"

namespace {

struct State {
  sim_gu311::Wiring wiring;
  sim_gu311::Module module;
  bool wr = false, reset = true;
  std::string pending;  // bytes of a command not yet complete
};
State state;

// Consumes complete commands from the front of the pending bytes.
void decode() {
  std::string& p = state.pending;
  while (!p.empty()) {
    if (p[0] != 0x01) {
      ++state.module.ignored;
      p.erase(0, 1);
      continue;
    }
    if (p.size() < 3) return;
    if (p[1] == 'O') {
      state.module.modes += p[2];
      if (p[2] == 'P') state.module.memory.assign(88, ' ');
      p.erase(0, 3);
    } else if (p[1] == 'C') {
      if (p.size() < 5) return;
      // For position 22 and length 3 the command is 5 + 3 = 8 bytes long and fills cells 22 to 24,
      // the start of the second row. The fifth byte is skipped unread. Characters past cell 87 are
      // dropped, but their bytes are still consumed.
      std::size_t position = static_cast<unsigned char>(p[2]), length = static_cast<unsigned char>(p[3]);
      if (p.size() < 5 + length) return;
      for (std::size_t i = 0; i < length && position + i < 88; ++i) state.module.memory[position + i] = p[5 + i];
      p.erase(0, 5 + length);
    } else {
      ++state.module.ignored;
      p.erase(0, 1);
    }
  }
}

void on_lines(const sim_parport::Lines& lines, int64_t) {
  bool wr = (lines.control & state.wiring.wr) != 0;
  bool cs = (lines.control & state.wiring.cs) != 0;
  bool reset = (lines.control & state.wiring.reset) != 0;
  // A falling reset discards a half-received command; the screen memory stays as it was.
  if (state.reset && !reset) {
    ++state.module.resets;
    state.pending.clear();
  }
  if (!state.wr && wr && !cs) {
    state.pending += static_cast<char>(lines.data);
    decode();
  }
  // The levels are stored even when no byte was taken, so CS going low while WR is already high
  // does not count as an edge.
  state.wr = wr;
  state.reset = reset;
}

}  // namespace

namespace sim_gu311 {

void attach(const Wiring& wiring) {
  state = State();
  state.wiring = wiring;
  sim_parport::listen(on_lines);
}

const Module& module() { return state.module; }

std::vector<std::string> picture() {
  std::vector<std::string> rows;
  for (int r = 0; r < 4; ++r) rows.push_back(state.module.memory.substr(static_cast<std::size_t>(r) * 22, 21));
  return rows;
}

}  // namespace sim_gu311
