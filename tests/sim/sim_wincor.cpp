/*
 * Decodes serial bytes with a small state machine that draws on the screen. While a handshake is
 * outstanding, receive() compares bytes with it first and passes them to decode() only when they
 * differ.
 */
#include "tests/sim/sim_wincor.h"

#include <cstdio>

namespace {

constexpr unsigned char kEscape = 0x1B;

}  // namespace

void SimWincor::receive(unsigned char byte) {
  if (awaiting_echo_) {
    if (static_cast<char>(byte) == handshake_[echoed_]) {
      if (++echoed_ == handshake_.size()) {
        awaiting_echo_ = false;
        ++self_tests_;
      }
      return;
    }
    // Not the echo: what came so far was ordinary input after all.
    awaiting_echo_ = false;
    // The matched bytes are replayed before the current one. If ESC [ 2 J arrives instead of the
    // echo, ESC [ matches, '2' does not, and the clear still works.
    std::string earlier = handshake_.substr(0, echoed_);
    for (char c : earlier) decode(static_cast<unsigned char>(c));
  }
  decode(byte);
}

void SimWincor::decode(unsigned char byte) {
  switch (state_) {
    case State::kText:
      if (byte == kEscape) {
        // Text beyond the last column is dropped without wrapping, but an escape is recognised
        // there too.
        state_ = State::kEscape;
      } else if (col_ < screen_.cols()) {
        screen_.put(row_, col_++, static_cast<char>(byte));
      }
      return;
    case State::kEscape:
      parameters_.clear();
      state_ = byte == '[' ? State::kParameters : State::kText;
      if (byte != '[') ++unknown_;
      return;
    case State::kParameters:
      if ((byte >= '0' && byte <= '9') || byte == ';' || byte == '?') {
        parameters_ += static_cast<char>(byte);
        return;
      }
      state_ = State::kText;
      sequence(byte);
      return;
  }
}

void SimWincor::sequence(unsigned char final) {
  int row = 0, col = 0;
  // Positions count from 1; one outside the screen leaves the cursor where it was and counts as
  // unknown.
  if (final == 'H' && std::sscanf(parameters_.c_str(), "%d;%d", &row, &col) == 2 && row >= 1 &&
      row <= screen_.rows() && col >= 1 && col <= screen_.cols()) {
    row_ = row - 1;
    col_ = col - 1;
  } else if (final == 'J' && parameters_ == "2") {
    screen_.clear();
    ++clears_;
  } else if (final == 'c' && parameters_ == "0") {
    ++requests_;
    echoed_ = 0;
    awaiting_echo_ = !silent();
    answer(handshake_);
  } else {
    ++unknown_;
  }
}
