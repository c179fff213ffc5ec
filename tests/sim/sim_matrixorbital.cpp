/*
 * Plays the display end of a pseudo-terminal: bytes from the driver are gathered, split into plain
 * characters and 0xFE commands, and applied to a character grid and to public fields that can be
 * inspected. The constructor registers service() with the PtyPair; service() fills pending_ and
 * take() consumes it item by item, passing complete commands to command(), which changes state or
 * replies through answer().
 */
#include "tests/sim/sim_matrixorbital.h"

SimMatrixOrbital::SimMatrixOrbital(PtyPair& pty, int type, int rows, int cols, int protocol)
    : pty_(pty), type_(type), rows_(rows), cols_(cols), protocol_(protocol) {
  screen_.assign(static_cast<std::size_t>(rows_), std::string(static_cast<std::size_t>(cols_), ' '));
  pty_.serve([this] { service(); });
}

// The registered handler captures this, so it is withdrawn here; pty_ is only a reference and has
// to outlive the module.
SimMatrixOrbital::~SimMatrixOrbital() { pty_.serve(nullptr); }

std::string SimMatrixOrbital::screen() const {
  std::string text;
  for (const std::string& line : screen_) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// The cast lets codes such as 0xC0 match where char is signed and would compare as negative.
int SimMatrixOrbital::count(int letter) const {
  int n = 0;
  for (const std::string& c : commands) n += static_cast<unsigned char>(c[0]) == letter;
  return n;
}

void SimMatrixOrbital::service() {
  if (deaf) return;
  std::string bytes = pty_.read_available();
  received_ += bytes;
  pending_ += bytes;
  // Each successful take() removes at least one byte, so the loop ends; an incomplete command
  // stays in pending_ for the next call.
  while (take()) {
  }
}

namespace {

// Bytes of arguments after the command letter.
int arguments(int letter, int protocol) {
  switch (letter) {
    case 'G':
      return 2;
    case 'N':
      return 9;
    case 'P':
    case 'B':
    case 'Y':
      return 1;
    case 'W':
    case 'V':
      return protocol == 2 ? 1 : 0;
    case 0xC0:
      return 2;
    case 0xC1:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

bool SimMatrixOrbital::take() {
  if (pending_.empty()) return false;
  unsigned char first = static_cast<unsigned char>(pending_[0]);
  if (first != 0xFE) {
    pending_.erase(0, 1);
    // Every byte that is no command is a character; only 0xFE 'X' clears.
    if (row_ < rows_ && col_ < cols_) {
      // There is no wrap: once col_ equals cols_, characters are dropped until 'G' or 'X' moves
      // the cursor.
      screen_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(col_++)] = static_cast<char>(first);
    }
    return true;
  }
  if (pending_.size() < 2) return false;
  int letter = static_cast<unsigned char>(pending_[1]);
  // 'G' needs 2 + 2 = 4 bytes, so after three of them take() returns false and leaves pending_
  // untouched.
  std::size_t size = 2 + static_cast<std::size_t>(arguments(letter, protocol_));
  if (pending_.size() < size) return false;
  std::string args = pending_.substr(2, size - 2);
  pending_.erase(0, size);
  commands.push_back(std::string(1, static_cast<char>(letter)) + args);
  command(letter, args);
  return true;
}

void SimMatrixOrbital::command(int letter, const std::string& args) {
  auto arg = [&](std::size_t i) { return static_cast<unsigned char>(args[i]); };
  switch (letter) {
    case 'X':
      for (std::string& line : screen_) line.assign(line.size(), ' ');
      row_ = col_ = 0;
      break;
    case 'G':
      col_ = arg(0) - 1;
      row_ = arg(1) - 1;
      break;
    case 'N':
      characters[arg(0)] = args.substr(1);
      break;
    case 'P':
      contrast = arg(0);
      break;
    case 'Y':
      // The VFD modules know four levels, 0 the brightest; others are refused.
      if (arg(0) <= 3) {
        brightness = arg(0);
      } else {
        ++brightness_refused;
      }
      break;
    case 'B':
      backlight = arg(0);
      break;
    case 'F':
      backlight = -2;
      break;
    case 'W':
      // The remainder keeps the index inside outputs[9]: 8 stays 8, 9 becomes 0.
      outputs[protocol_ == 2 ? arg(0) % 9 : 0] = 255;
      break;
    case 'V':
      outputs[protocol_ == 2 ? arg(0) % 9 : 0] = 0;
      break;
    case 0xC0:
      outputs[arg(0) % 9] = arg(1);
      break;
    case 0xC1: {
      int n = arg(0) % 9;
      answer({strange_fan ? '?' : '#', '*', 3, 'R', static_cast<char>(n), static_cast<char>(fan_count[n] >> 8),
              static_cast<char>(fan_count[n] & 0xFF)});
      break;
    }
    case '7':
      answer(std::string(1, static_cast<char>(type_)));
      break;
    case '5':
      // Low byte first, unlike the fan count: 0x1234 goes out as 0x34, 0x12.
      if (protocol_ == 2) answer({static_cast<char>(serial_number & 0xFF), static_cast<char>(serial_number >> 8)});
      break;
    case '6':
      if (protocol_ == 2) answer(std::string(1, static_cast<char>(firmware)));
      break;
  }
}

void SimMatrixOrbital::answer(const std::string& bytes) {
  if (silent) return;
  // Noise precedes one reply only; a silent module returns earlier and so keeps it.
  pty_.send(line_noise + bytes);
  line_noise.clear();
}
