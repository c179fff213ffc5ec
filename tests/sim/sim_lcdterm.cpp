/*
 * A prefix byte sets next_, and the byte after it goes to the display memory and sets next_ back
 * to wait for a prefix.
 */
#include "tests/sim/sim_lcdterm.h"

namespace {

constexpr unsigned char kInstruction = 0x12;
constexpr unsigned char kData = 0x14;
constexpr unsigned char kClear = 0x03;
constexpr unsigned char kHd44780Clear = 0x01;

}  // namespace

void SimLcdTerm::receive(unsigned char byte) {
  switch (next_) {
    // After a prefix the value is taken as it comes: 0x12 0x03 is instruction 0x03, not a clear.
    case Next::kInstruction:
      memory_.instruction(byte);
      next_ = Next::kPrefix;
      return;
    case Next::kData:
      memory_.data(byte);
      next_ = Next::kPrefix;
      return;
    case Next::kPrefix:
      if (byte == kInstruction) {
        next_ = Next::kInstruction;
      } else if (byte == kData) {
        next_ = Next::kData;
      } else if (byte == kClear) {
        memory_.instruction(kHd44780Clear);
      } else {
        ++stray_;
      }
      return;
  }
}
