/*
 * Decodes a display's byte stream one byte at a time. receive() moves through four states: text,
 * command letter, arguments and end byte. A command takes effect in execute() only after its end
 * byte has come; bytes outside a frame go to text(). The model name chooses the screen size and
 * the bitmap format.
 */
#include "tests/sim/sim_cwlinux.h"

namespace {

constexpr unsigned char kFrameStart = 0xFE;
constexpr unsigned char kFrameEnd = 0xFD;

}  // namespace

SimCwlinux::SimCwlinux(const std::string& model)
    : screen_(model == "CW12232" ? 4 : 2, model == "CW12232" ? 20 : 16), columns_format_(model == "CW12232") {}

std::vector<unsigned char> SimCwlinux::glyph(int code) const {
  auto found = glyphs_.find(code);
  return found != glyphs_.end() ? found->second : std::vector<unsigned char>();
}

// Argument bytes after the command letter; -1 for a letter not known.
int SimCwlinux::arguments_of(unsigned char command) const {
  switch (command) {
    case 'X': case 'D': case 'R': case 'K': case 'B': case 'F':
      return 0;
    case 'A':
      return 1;
    case 'G':
      return 2;
    case 'N':
      // The character index comes first, followed by 6 column bytes or 8 row bytes.
      return columns_format_ ? 7 : 9;
    default:
      return -1;
  }
}

void SimCwlinux::receive(unsigned char byte) {
  switch (state_) {
    case State::kText:
      if (byte == kFrameStart) {
        state_ = State::kCommand;
      } else {
        text(byte);
      }
      return;
    case State::kCommand:
      command_ = byte;
      arguments_.clear();
      if (arguments_of(byte) < 0) {
        // The length of an unknown command cannot be told, so whatever follows it is read as text.
        ++unknown_;
        state_ = State::kText;
      } else {
        // A command without arguments must skip kArguments, which would store the end byte as an
        // argument.
        state_ = arguments_of(byte) == 0 ? State::kEnd : State::kArguments;
      }
      return;
    case State::kArguments:
      // Stored without a look at its value, so an argument may equal a frame byte.
      arguments_.push_back(byte);
      if (static_cast<int>(arguments_.size()) == arguments_of(command_)) state_ = State::kEnd;
      return;
    case State::kEnd:
      state_ = State::kText;
      if (byte != kFrameEnd) {
        // The command is dropped together with the byte that stood in place of the end byte.
        ++framing_errors_;
        return;
      }
      execute();
      return;
  }
}

void SimCwlinux::execute() {
  switch (command_) {
    case 'X':
      screen_.clear();
      row_ = col_ = 0;
      ++clears_;
      break;
    case 'G':
      col_ = arguments_[0];
      row_ = arguments_[1];
      break;
    case 'D': wrap_ = false; break;
    case 'R': scroll_ = false; break;
    case 'K': cursor_ = false; break;
    case 'B': backlight_ = true; break;
    case 'F': backlight_ = false; break;
    case 'A':
      brightness_ = arguments_[0];
      break;
    case 'N': {
      std::vector<unsigned char> rows(8, 0);
      // Turns columns into rows: a first column byte of 0x01 sets bit 5 of row 0, which becomes
      // 0x20.
      if (columns_format_) {
        // column byte i carries pixel (5 - i) of every row, row j in bit j
        for (int i = 0; i < 6; ++i)
          for (int j = 0; j < 8; ++j)
            if (arguments_[1 + i] & (1 << j)) rows[j] |= static_cast<unsigned char>(1 << (5 - i));
      } else {
        for (int j = 0; j < 8; ++j) rows[j] = arguments_[1 + j] & 0x1F;
      }
      glyphs_[arguments_[0]] = rows;
      break;
    }
  }
}

void SimCwlinux::text(unsigned char byte) {
  // Wraps when the next character comes, not when the last column is filled. Without wrapping,
  // text is dropped until the cursor is moved.
  if (col_ >= screen_.cols()) {
    if (!wrap_) return;
    col_ = 0;
    row_ = (row_ + 1) % screen_.rows();
  }
  screen_.put(row_, col_++, static_cast<char>(byte));
}
