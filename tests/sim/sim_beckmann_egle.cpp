/*
 * Plays a Beckmann+Egle terminal behind a PtyPair. The pair calls service(), which adds the
 * driver's bytes to pending_ and runs take() until no complete item is left. take() prints one
 * plain character or cuts off one whole escape sequence and passes it to execute(), which updates
 * the settings and screen or answers through the pair. The ct_ flag selects the command set for
 * both the lengths and the execution.
 */
#include "tests/sim/sim_beckmann_egle.h"

#include <termios.h>

namespace {

constexpr char kEsc = 0x1B;

}  // namespace

SimBeckmannEgle::SimBeckmannEgle(PtyPair& pty, bool ct, int rows, int cols)
    : pty_(pty), ct_(ct), rows_(rows), cols_(cols) {
  clear_screen();
  // The callback holds this, so the destructor must unregister it, and the pair must outlive the
  // simulator.
  pty_.serve([this] { service(); });
}

SimBeckmannEgle::~SimBeckmannEgle() { pty_.serve(nullptr); }

std::string SimBeckmannEgle::screen() const {
  std::string text;
  for (const std::string& line : screen_) text += (text.empty() ? "" : "\n") + line;
  return text;
}

bool SimBeckmannEgle::two_stop_bits() const {
  struct termios line{};
  return tcgetattr(pty_.master(), &line) == 0 && (line.c_cflag & CSTOPB) != 0;
}

void SimBeckmannEgle::service() {
  std::string bytes = pty_.read_available();
  received_ += bytes;
  pending_ += bytes;
  while (take()) {
  }
}

void SimBeckmannEgle::clear_screen() {
  screen_.assign(static_cast<std::size_t>(rows_), std::string(static_cast<std::size_t>(cols_), ' '));
  row_ = col_ = 0;
}

// The column advances even when nothing is stored, so text past the right edge is lost rather than
// wrapped.
void SimBeckmannEgle::put(char c) {
  if (row_ >= 0 && row_ < rows_ && col_ >= 0 && col_ < cols_)
    screen_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(col_)] = c;
  ++col_;
}

// Length of the escape sequence at the front of pending_ (0: not complete
// enough to tell yet).
std::size_t SimBeckmannEgle::sequence_length() const {
  const std::string& p = pending_;
  if (p.size() < 3) return 0;
  char a = p[1], b = p[2];
  if (!ct_) {
    // Lengths include the escape byte. The 22 of "&T" are 6 leading bytes and 8 pairs, of which
    // execute() uses the first byte each.
    if (a == '&') return b == 's' ? 4 : b == 'T' ? 22 : 3;
    return a == '[' ? 6 : 3;
  }
  switch (a) {
    case 'L':
      // The 13 of "LZ" are 5 bytes up to the character index and 8 bitmap rows.
      return b == 'C' ? 6 : b == 'Z' ? 13 : b == 'A' ? 5 : b == 'L' ? 3 : 4;
    case 'K':
      return b == '?' ? 5 : 4;
    case '?':
      return b == 'P' ? 4 : 3;
    case 'P':
    case 'A':
      return 4;
  }
  return 3;
}

bool SimBeckmannEgle::take() {
  if (pending_.empty()) return false;
  if (pending_[0] != kEsc) {
    put(pending_[0]);
    pending_.erase(0, 1);
    return true;
  }
  std::size_t length = sequence_length();
  // An incomplete sequence stays in pending_ untouched, and a later service() goes on with it when
  // more bytes have come.
  if (length == 0 || pending_.size() < length) return false;
  std::string sequence = pending_.substr(0, length);
  pending_.erase(0, length);
  execute(sequence);
  return true;
}

void SimBeckmannEgle::execute(const std::string& s) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::string key = s.substr(1, 2);
  if (!ct_) {
    if (key == "&s") type = at(3);
    if (key == "&#") clear_screen();
    if (s[1] == '[') {
      row_ = at(2);
      col_ = at(4);
    }
    if (key == "&T") {
      std::string rows;
      for (int i = 0; i < 8; ++i) rows += s[6 + 2 * i];
      // Drops the top two bits and divides by the 8 rows of a character: 0x48 becomes 8, which is
      // index 1.
      characters[(at(4) & 0x3F) / 8] = rows;
    }
    return;
  }
  if (key == "LL") clear_screen();
  if (key == "LC") {
    // CT positions count from 1, while the MT branch above takes them from 0.
    row_ = at(3) - 1;
    col_ = at(4) - 1;
  }
  if (key == "LZ") characters[at(4)] = s.substr(5);
  if (key == "LA") {
    rows_ = at(3);
    cols_ = at(4);
    // Must follow the new size, because it reallocates the screen that put() checks against rows_
    // and cols_.
    clear_screen();
  }
  if (key == "LK") contrast = at(3);
  if (key == "LB") backlight = at(3);
  if (key == "?V") answer(identification);
  if (key == "K?") answer({'P', ':', static_cast<char>(at(4)), static_cast<char>(port_types[at(4) % 8])});
  if (s[1] == 'P') outputs[at(2) % 8] = at(3);
  if (key == "?P") answer({'P', ':', static_cast<char>(at(3)), static_cast<char>(inputs[at(3) % 8])});
  if (s[1] == 'A') {
    pwm = at(2);
    pwm_mode = at(3);
  }
  if (key == "?A") answer({'A', ':', static_cast<char>(adc_high), static_cast<char>(adc_low)});
}

void SimBeckmannEgle::answer(const std::string& bytes) {
  if (!silent) pty_.send(bytes);
}
