/*
 * Collects ten bytes per frame and runs it, except while a bitmap is owed pixels, when each pair
 * of bytes becomes one. Accepted commands other than bitmaps end up in commands_, rejected ones
 * only raise the garbage count. Frames and pixels may be split across writes.
 */
#include "tests/sim/sim_usb_screen_b.h"

namespace {
constexpr std::size_t kFrame = 10;
}

SimScreenB::SimScreenB(int sub_revision, int64_t cooldown_us) : SimUsbScreen(320, 480, cooldown_us), sub_(sub_revision) {}

void SimScreenB::feed(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    unsigned char b = static_cast<unsigned char>(c);
    if (in_bitmap()) {
      if (half_ < 0) {
        half_ = b;
      } else {
        bitmap_pixel(static_cast<uint16_t>(half_ << 8 | b));
        half_ = -1;
      }
      continue;
    }
    pending_ += c;
    if (pending_.size() < kFrame) continue;
    execute(pending_);
    pending_.clear();
    if (in_bitmap() && i + 1 < bytes.size()) ++mixed_writes_;
  }
}

void SimScreenB::execute(const std::string& f) {
  auto u = [&f](int i) { return static_cast<unsigned char>(f[i]); };
  auto word = [&u](int i) { return u(i) << 8 | u(i + 1); };
  // Checked before command_starts, so a frame whose ends differ never counts as a pacing
  // violation.
  if (u(0) != u(9)) {
    ++garbage_;
    return;
  }
  command_starts();
  switch (u(0)) {
    case 0xCC: {
      int x = word(1), y = word(3), ex = word(5), ey = word(7);
      if (ex < x || ey < y) {
        ++garbage_;
        return;
      }
      // Corners are inclusive: 0 to 319 is 320 pixels wide.
      bitmap_begins(x, y, ex - x + 1, ey - y + 1);
      return;
    }
    case 0xCA:
      if (f.substr(1, 5) != "HELLO") {
        ++garbage_;
        return;
      }
      ++hellos_;
      // Built from single characters because the answer holds a zero byte, where a C string would
      // end.
      answer_ += std::string{'\xCA', 'H', 'E', 'L', 'L', 'O', '\x0A', static_cast<char>(sub_), '\0', '\xCA'};
      break;
    case 0xCB:
      orientation_ = u(1);
      reshape(orientation_ == 1);
      break;
    case 0xCD:
      // Only the low digit matters: 0x02 and 0x12 pass, 0x11 does not.
      if ((sub_ & 0x0F) != 2) {
        ++garbage_;
        return;
      }
      led_ = static_cast<long>(u(1)) << 16 | u(2) << 8 | u(3);
      break;
    case 0xCE: brightness_ = u(1); break;
    default: ++garbage_; return;
  }
  commands_.push_back(f);
}
