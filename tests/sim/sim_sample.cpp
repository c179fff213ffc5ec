/*
 * Keeps one module that is fed from two cables. Serial transfers go through serve to decode, which
 * changes the screen, glyphs, contrast and outputs, while on_lines just collects the parallel
 * bytes without decoding them. All functions share the one state, which attach replaces before it
 * hooks up the callbacks.
 */
#include "tests/sim/sim_sample.h"

#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_parport.h"

namespace {

struct State {
  sim_sample::Module module;
  PtyPair* pty = nullptr;
  uint8_t ex = 0x01, rs = 0x04;
  bool ex_high = false;
  int text_row = -1, text_col = 0;  // a 0x02 command waits for its characters
};
State state;

// Writes on one row without wrapping, and characters that fall off the screen are dropped. Setting
// text_row back to -1 ends the wait, so the next transfer is a command again.
void put_text(const std::string& text) {
  auto& screen = state.module.screen;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t col = static_cast<std::size_t>(state.text_col) + i;
    if (state.text_row >= 0 && static_cast<std::size_t>(state.text_row) < screen.size() &&
        col < screen[state.text_row].size()) {
      screen[state.text_row][col] = text[i];
    }
  }
  state.text_row = -1;
}

// One transfer as the driver wrote it.
void decode(const std::string& t) {
  auto& m = state.module;
  // This test must come before the switch, because text may begin with a command code: 'B' is 0x42
  // and would set an output.
  if (state.text_row >= 0) return put_text(t);
  if (t.empty()) return;
  // Bytes missing from a short transfer read as 0, so a lone 0x02 selects row 0, column 0.
  auto at = [&](std::size_t i) { return i < t.size() ? static_cast<uint8_t>(t[i]) : 0; };
  switch (at(0)) {
    case 0x00: ++m.starts; break;
    case 0x01:
      ++m.clears;
      for (auto& r : m.screen) r.assign(r.size(), ' ');
      break;
    case 0x02: state.text_row = at(1), state.text_col = at(2); break;
    case 0x03:
      if (at(1) < 8) m.glyphs[at(1)].assign(t.begin() + 2, t.end());
      break;
    case 0x04: m.contrast = at(1); break;
    case 0x42:
      if (at(1) < 8) m.outputs[at(1)] = at(2);
      break;
  }
}

void serve() {
  std::string bytes = state.pty->read_available();
  // An empty read must not reach decode, where it would end the wait for text after a 0x02
  // command.
  if (bytes.empty()) return;
  state.module.serial_bytes += bytes;
  decode(bytes);
}

void on_lines(const sim_parport::Lines& lines, int64_t) {
  bool ex = (lines.control & state.ex) != 0;
  // A byte counts on the change of EX from high to low, so ex_high has to carry the level over
  // from the previous call. RS and the data are taken at the new levels.
  if (state.ex_high && !ex && (lines.control & state.rs) != 0) {
    state.module.parallel_bytes += static_cast<char>(lines.data);
  }
  state.ex_high = ex;
}

}  // namespace

namespace sim_sample {

void attach(PtyPair& pty, int cols, int rows, uint8_t ex_mask, uint8_t rs_mask) {
  state = State();
  state.pty = &pty;
  state.ex = ex_mask;
  state.rs = rs_mask;
  state.module.screen.assign(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(cols), ' '));
  state.module.glyphs.assign(8, {});
  pty.serve(serve);
  sim_parport::listen(on_lines);
}

const Module& module() { return state.module; }

std::string row(int r) {
  std::string shown = state.module.screen.at(static_cast<std::size_t>(r));
  for (char& c : shown) {
    // The cast matters where char is signed: code 0xE9 would be negative there and pass as less
    // than 8.
    if (static_cast<unsigned char>(c) < 8) c = static_cast<char>('0' + c);
  }
  return shown;
}

}  // namespace sim_sample
