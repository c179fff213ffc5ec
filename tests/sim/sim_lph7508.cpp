/*
 * Each change on the port is compared with the levels kept from the change before, which yields
 * the edges of RES and CS1. At a rising CS1, latch() files the byte as memory data or as a
 * command.
 */
#include "tests/sim/sim_lph7508.h"

#include "tests/sim/sim_parport.h"

namespace {

constexpr uint8_t kCs1 = 0x01, kA0 = 0x02, kRes = 0x04, kRw = 0x08;  // STROBE, AUTOFD, INIT, SLCTIN
constexpr int kColumns = 166, kFirstVisible = 32;

}  // namespace

SimLph7508::SimLph7508() {
  // The listener holds this, so the object must stay in place while the port can still change.
  sim_parport::listen([this](const sim_parport::Lines& lines, int64_t) { on_lines(lines.data, lines.control); });
}

void SimLph7508::on_lines(uint8_t data, uint8_t control) {
  if ((control_ & kRes) != 0 && (control & kRes) == 0) ++resets_;
  if ((control_ & kCs1) == 0 && (control & kCs1) != 0) {
    if ((control_ & kRw) != 0) {
      ++reads_;
    } else {
      // Byte and A0 are those held before the edge, not those arriving with it.
      latch(data_, (control_ & kA0) != 0);
    }
  }
  control_ = control;
  data_ = data;
}

void SimLph7508::latch(uint8_t byte, bool data) {
  if (data) {
    ++data_bytes_;
    // Past column 165 bytes are dropped, yet the column counts on.
    if (page_ < 9 && column_ < kColumns) memory_[page_][column_] = byte;
    ++column_;
    return;
  }
  if (byte >= 0xB0 && byte <= 0xB8) {
    page_ = byte - 0xB0;
    ++page_commands_;
  } else if (byte <= 0x0F) {
    // The column comes in two halves: 0x12, then 0x04 give 0x24, column 36.
    column_ = (column_ & 0xF0) | byte;
    ++column_commands_;
  } else if (byte <= 0x1F) {
    column_ = (column_ & 0x0F) | (byte & 0x0F) << 4;
    ++column_commands_;
  } else {
    commands_.push_back(byte);
  }
}

std::vector<std::string> SimLph7508::picture() const {
  std::vector<std::string> rows;
  for (int y = 0; y < 64; ++y) {
    std::string row;
    for (int x = 0; x < 100; ++x) row += (memory_[y / 8][x + kFirstVisible] >> (y % 8) & 1) != 0 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}
