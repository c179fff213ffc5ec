// A simulated serial text terminal for SimpleLCD, in one of two modes:
//
// - dumb: carriage return, line feed (scrolling at the bottom) and
//   printable characters, nothing else; an escape byte shows as a cell.
// - VT100: also CSI sequences (ESC '[' parameters final): 'H' and 'f'
//   place the cursor (1-based, missing numbers are 1), 'J' erases (0 to the
//   end, 1 to the cursor, 2 all), 'K' erases in the line; other sequences
//   are counted and ignored.
//
// Both wrap a character written past the last column to the next line, as
// a terminal with automatic margins does.
#pragma once

#include <string>

#include "tests/sim/sim_serial_module.h"

class SimTerminal : public SimSerialModule {
 public:
  SimTerminal(int rows, int cols, bool vt100) : screen_(rows, cols), vt100_(vt100) {}

  const SimScreen& screen() const { return screen_; }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  int erases() const { return erases_; }   // ESC [ 2 J seen
  int unknown() const { return unknown_; } // sequences or controls not understood

 protected:
  void receive(unsigned char byte) override;

 private:
  void control_or_text(unsigned char byte);
  void line_feed();
  void sequence(unsigned char final);

  SimScreen screen_;
  bool vt100_;
  int row_ = 0, col_ = 0;
  int erases_ = 0, unknown_ = 0;
  enum class State { kText, kEscape, kParameters } state_ = State::kText;
  std::string parameters_;
};
