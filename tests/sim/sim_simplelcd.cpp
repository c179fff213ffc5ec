/*
 * Interprets the received bytes one at a time as a terminal would. A three-state machine in
 * receive separates plain text from escape sequences: it collects the parameters until another
 * byte ends the sequence, then lets sequence act on the cursor and the screen. Plain bytes go to
 * control_or_text, which shares line_feed between the newline and the automatic wrap.
 */
#include "tests/sim/sim_simplelcd.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr unsigned char kEscape = 0x1B;

// The n-th number of a parameter text such as "2;10"; missing is 0.
int parameter(const std::string& text, int n) {
  // For "2;10" and n = 1 the search stops at index 1, start becomes 2 and the result is 10. With n
  // = 0 atoi reads 2 and stops at the semicolon.
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    start = text.find(';', start);
    if (start == std::string::npos) return 0;
    ++start;
  }
  return std::atoi(text.c_str() + start);
}

}  // namespace

void SimTerminal::receive(unsigned char byte) {
  switch (state_) {
    case State::kText:
      if (vt100_ && byte == kEscape) {
        state_ = State::kEscape;
      } else {
        control_or_text(byte);
      }
      return;
    case State::kEscape:
      parameters_.clear();
      state_ = byte == '[' ? State::kParameters : State::kText;
      // The byte after the escape is swallowed along with it, and the pair counts once as unknown.
      if (byte != '[') ++unknown_;
      return;
    case State::kParameters:
      if ((byte >= '0' && byte <= '9') || byte == ';') {
        parameters_ += static_cast<char>(byte);
        return;
      }
      state_ = State::kText;
      sequence(byte);
      return;
  }
}

void SimTerminal::control_or_text(unsigned char byte) {
  if (byte == '\r') {
    col_ = 0;
  } else if (byte == '\n') {
    line_feed();
  } else if (byte < 0x20 && byte != kEscape) {
    ++unknown_;
  } else {
    // The wrap waits for the next printable character, so col_ may equal the column count. A full
    // line followed by carriage return and line feed therefore moves down one row, not two.
    if (col_ >= screen_.cols()) {
      col_ = 0;
      line_feed();
    }
    screen_.put(row_, col_++, static_cast<char>(byte));
  }
}

void SimTerminal::line_feed() {
  if (row_ + 1 < screen_.rows()) {
    ++row_;
  } else {
    screen_.scroll_up();
  }
}

void SimTerminal::sequence(unsigned char final) {
  int first = parameter(parameters_, 0);
  switch (final) {
    case 'H':
    case 'f':
      // Missing and zero numbers become 1 and large ones stop at the edge: row 99 on a four-row
      // screen gives row_ 3.
      row_ = std::clamp(std::max(first, 1), 1, screen_.rows()) - 1;
      col_ = std::clamp(std::max(parameter(parameters_, 1), 1), 1, screen_.cols()) - 1;
      return;
    case 'J':
      if (first == 2) {
        screen_.clear();
        ++erases_;
        return;
      }
      for (int r = 0; r < screen_.rows(); ++r)
        for (int c = 0; c < screen_.cols(); ++c) {
          bool after = r > row_ || (r == row_ && c >= col_);
          if ((first == 0) == after) screen_.put(r, c, ' ');
        }
      return;
    case 'K':
      for (int c = 0; c < screen_.cols(); ++c)
        if (first == 2 || (first == 0) == (c >= col_)) screen_.put(row_, c, ' ');
      return;
    default:
      ++unknown_;
  }
}
