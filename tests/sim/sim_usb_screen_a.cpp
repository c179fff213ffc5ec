/*
 * Decodes the byte stream in two modes: while the base class owes pixels, bytes pair up into
 * RGB565 values, otherwise they collect in pending_ until a frame is complete and execute acts on
 * it. Partial frames and half pixels survive between feed calls, so writes may be split anywhere.
 */
#include "tests/sim/sim_usb_screen_a.h"

namespace {

constexpr int kFrame = 6, kOrientationFrame = 16;

int size_width(int code) { return code == 2 ? 480 : code == 3 ? 600 : 320; }
int size_height(int code) { return code == 2 ? 800 : code == 3 ? 1024 : 480; }

// Judges a whole write by its length and sixth byte, so feed notices a header among owed pixels
// only when it comes as a write of its own.
bool is_header(const std::string& bytes) {
  if (bytes.size() == kFrame) return static_cast<unsigned char>(bytes[5]) == 0xC5;
  return bytes.size() == kOrientationFrame && static_cast<unsigned char>(bytes[5]) == 0x79;
}

}  // namespace

SimScreenA::SimScreenA(int size_code, int64_t cooldown_us)
    : SimUsbScreen(size_width(size_code), size_height(size_code), cooldown_us), size_code_(size_code) {}

void SimScreenA::power_cycle() {
  desynced_ = false;
  pending_.clear();
  half_ = -1;
  reshape(false);
}

void SimScreenA::feed(const std::string& bytes) {
  if (desynced_) return;
  if (in_bitmap() && is_header(bytes)) {
    desynced_ = true;  // a header while pixels are owed: it becomes pixels, and so does all that follows
    return;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (in_bitmap()) {
      if (half_ < 0) {
        half_ = b;
      } else {
        // Low byte first: 0x00 then 0xF8 gives 0xF800.
        bitmap_pixel(static_cast<uint16_t>(b << 8 | half_));
        half_ = -1;
      }
      continue;
    }
    pending_ += static_cast<char>(b);
    if (pending_.size() < kFrame) continue;
    // The orientation frame is the long one, so six bytes are not enough to run it.
    if (static_cast<unsigned char>(pending_[5]) == 0x79 && pending_.size() < kOrientationFrame) continue;
    execute(pending_);
    pending_.clear();
    if (in_bitmap() && i + 1 < bytes.size()) ++mixed_writes_;
  }
}

void SimScreenA::execute(const std::string& f) {
  auto u = [&f](int i) { return static_cast<unsigned char>(f[i]); };
  // Four 10-bit numbers packed into five bytes: 02 81 44 FD DF gives x 10, y 20, ex 319, ey 479.
  int x = u(0) << 2 | u(1) >> 6;
  int y = (u(1) & 63) << 4 | u(2) >> 4;
  int ex = (u(2) & 15) << 6 | u(3) >> 2;
  int ey = (u(3) & 3) << 8 | u(4);
  command_starts();
  switch (u(5)) {
    case 0xC5:
      if (ex < x || ey < y) {
        ++garbage_;
        return;
      }
      bitmap_begins(x, y, ex - x + 1, ey - y + 1);
      return;
    case 0x45:
      ++hellos_;
      if (size_code_ != 0) answer_ += std::string(6, static_cast<char>(size_code_));
      break;
    case 0x6E: level_ = x; break;
    case 0x6C: on_ = false; break;
    case 0x6D: on_ = true; break;
    case 0x65: ++resets_; break;
    case 0x66:
    case 0x67: break;
    case 0x79:
      // The code is sent with 100 added: 102 becomes 2, which is landscape.
      orientation_ = u(6) - 100;
      reshape(orientation_ >= 2);
      break;
    default: ++garbage_; return;
  }
  commands_.push_back(f);
}
