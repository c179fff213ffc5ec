/*
 * The prefix sets a flag, and the byte after it is an instruction whatever its value, even another
 * 0xFE.
 */
#include "tests/sim/sim_milford.h"

namespace {

constexpr unsigned char kInstructionPrefix = 0xFE;

}  // namespace

void SimMilford::receive(unsigned char byte) {
  if (instruction_next_) {
    instruction_next_ = false;
    memory_.instruction(byte);
  } else if (byte == kInstructionPrefix) {
    instruction_next_ = true;
  } else {
    memory_.data(byte);
  }
}
