/*
 * Fed bytes pile up in a pending string, and one loop measures the command at its front, carries
 * it out on the pixel grid and removes it. A length of 0 leaves the rest waiting for the next
 * feed; a negative one drops a single byte and tries again, so decoding finds its way back after
 * stray input. Measuring and executing each parse the header themselves, so a change to a
 * command's layout has to be made in both.
 */
#include "tests/sim/sim_ea232.h"

namespace {

constexpr char kEsc = 0x1B;

int byte_at(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

}  // namespace

SimEa232::SimEa232(int protocol, int width, int height)
    : protocol_(protocol), pixels_(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.')) {}

void SimEa232::feed(const std::string& bytes) {
  pending_ += bytes;
  for (;;) {
    if (pending_.empty()) return;
    int length = complete();
    if (length == 0) return;
    if (length < 0) {
      ++garbage_;
      pending_.erase(0, 1);
      continue;
    }
    execute(pending_.substr(0, static_cast<std::size_t>(length)));
    pending_.erase(0, static_cast<std::size_t>(length));
  }
}

int SimEa232::complete() const {
  const std::string& p = pending_;
  // Protocol 2 puts ESC before clear, contrast and bitmap; the rest is alike.
  std::size_t start = protocol_ == 2 && p[0] == kEsc ? 1 : 0;
  if (protocol_ == 2 && p[0] != kEsc && p[0] != 'Y') return -1;
  if (p.size() < start + 2) return 0;
  char c = p[start];
  if (c == 'D' && p[start + 1] == 'L') return static_cast<int>(start) + 2;
  if (protocol_ == 2 && c == 'D' && p[start + 1] == 'K') return p.size() >= 4 ? 4 : 0;
  if (protocol_ == 1 && c == 'K') return 2;
  if (c == 'Y') return p.size() >= 3 ? 3 : 0;
  if (c == 'U') {
    std::size_t head = start + 1 + (protocol_ == 2 ? 1 : 0);
    if (protocol_ == 2 && p[start + 1] != 'L') return -1;
    if (p.size() < head + 4) return 0;
    int width = byte_at(p, head + 2), height = byte_at(p, head + 3);
    // Protocol 3 packs each row into whole bytes, the others pack each column: a bitmap 10 wide
    // and 16 high takes 16 * 2 = 32 bytes in protocol 3 and 10 * 2 = 20 otherwise.
    std::size_t data = protocol_ == 3 ? static_cast<std::size_t>(height) * ((width + 7) / 8)
                                      : static_cast<std::size_t>(width) * ((height + 7) / 8);
    return p.size() >= head + 4 + data ? static_cast<int>(head + 4 + data) : 0;
  }
  return -1;
}

void SimEa232::execute(const std::string& command) {
  std::size_t start = protocol_ == 2 && command[0] == kEsc ? 1 : 0;
  char c = command[start];
  if (c == 'D' && command[start + 1] == 'L') {
    ++clears_;
    for (std::string& row : pixels_) row.assign(row.size(), '.');
  } else if (c == 'D' || c == 'K') {
    // The level is the last byte in both forms, at index 1 after a bare K and at index 3 after ESC
    // D K.
    contrasts_.push_back(byte_at(command, command.size() - 1));
  } else if (c == 'Y') {
    outputs_.push_back({byte_at(command, 1), byte_at(command, 2)});
  } else if (c == 'U') {
    std::size_t head = start + 1 + (protocol_ == 2 ? 1 : 0);
    int x = byte_at(command, head), y = byte_at(command, head + 1);
    int width = byte_at(command, head + 2), height = byte_at(command, head + 3);
    const std::size_t data = head + 4;
    bitmaps_.push_back({x, y, width, height, static_cast<int>(command.size() - data)});
    for (int r = 0; r < height; ++r) {
      for (int k = 0; k < width; ++k) {
        // Protocol 3 sends strips 8 pixels wide from top to bottom, leftmost pixel in bit 7: with
        // height 16, k = 9 and r = 2 read byte 18, bit 6. The others send bands 8 pixels high from
        // left to right, top pixel in bit 0.
        int byte = protocol_ == 3 ? byte_at(command, data + static_cast<std::size_t>(k / 8) * height + r) >> (7 - k % 8)
                                  : byte_at(command, data + static_cast<std::size_t>(r / 8) * width + k) >> (r % 8);
        // Pixels beyond the right or bottom edge are dropped, while the recorded bitmap keeps its
        // full size.
        if (y + r < static_cast<int>(pixels_.size()) && x + k < static_cast<int>(pixels_[0].size())) {
          pixels_[y + r][x + k] = (byte & 1) != 0 ? '#' : '.';
        }
      }
    }
  }
}
