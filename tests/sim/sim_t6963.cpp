/*
 * Turns level changes on the simulated port into controller writes and status reads. At the end of
 * a write strobe on_lines passes the byte to latch, which gathers data bytes until a command uses
 * them, or stores them directly in memory during auto-write. Reads arrive through status_read,
 * whose status_seen_ flag lets latch count writes that no status read preceded. The memory and the
 * graphic settings left by the commands are what picture draws.
 */
#include "tests/sim/sim_t6963.h"

#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_parport.h"

namespace {

constexpr int kSetAddressPointer = 0x24, kSetGraphicHome = 0x42, kSetGraphicArea = 0x43;
constexpr int kAutoWrite = 0xB0, kAutoReset = 0xB2;
constexpr uint8_t kReady = 0x0B;  // STA0, STA1 and STA3
constexpr int kLowerHalfGraphic = 0x8200;

// The low byte comes first, so data 0x00, 0x82 gives 0x8200. The -1 for fewer than two bytes makes
// latch leave the address or home unchanged.
int word(const std::vector<int>& data) { return data.size() >= 2 ? (data[0] | data[1] << 8) : -1; }

}  // namespace

SimT6963::SimT6963(int cell, uint8_t ce, uint8_t cd, uint8_t rd, uint8_t wr)
    : cell_(cell), ce_(ce), cd_(cd), rd_(rd), wr_(wr) {
  sim_parport::listen([this](const sim_parport::Lines& lines, int64_t ns) { on_lines(lines.data, lines.control, ns); });
  sim_parport::drive_data([this](const sim_parport::Lines& lines) { return status_read(lines.control); });
}

void SimT6963::on_lines(uint8_t data, uint8_t control, int64_t ns) {
  // CE and WR are active low. The byte is taken when either rises, using the data and CD levels
  // from before the change, which is why control_ and data_ are updated last.
  bool writing = (control_ & ce_) == 0 && (control_ & wr_) == 0;
  bool released = (control & ce_) != 0 || (control & wr_) != 0;
  if (writing && released) latch(data_, (control_ & cd_) != 0);
  bool reading = (control & ce_) == 0 && (control & rd_) == 0;
  bool was_reading = (control_ & ce_) == 0 && (control_ & rd_) == 0;
  if (reading && !was_reading) {
    read_start_ns_ = ns;
    first_read_ = true;
  }
  control_ = control;
  data_ = data;
}

uint8_t SimT6963::status_read(uint8_t control) {
  // CD high selects the status; a read with CD low returns 0.
  bool status = (control & ce_) == 0 && (control & rd_) == 0 && (control & cd_) != 0;
  if (!status) return 0;
  // One measurement is made per read strobe, so further polls within the same strobe leave the
  // access time alone.
  if (first_read_) {
    access_ns_ = sim_clock::now_ns() - read_start_ns_;
    first_read_ = false;
  }
  status_seen_ = true;
  return hung_ ? 0 : kReady;
}

void SimT6963::latch(uint8_t byte, bool command) {
  ++bytes_;
  if (!status_seen_) ++unchecked_;
  // One status read covers one byte, auto-write data included.
  status_seen_ = false;
  if (!command) {
    if (auto_write_) {
      memory_[address_ & 0xFFFF] = byte;
      address_ = (address_ + 1) & 0xFFFF;
      ++bursts_.back().length;
    } else {
      pending_.push_back(byte);
    }
    return;
  }
  if (byte == kSetAddressPointer && word(pending_) >= 0) address_ = word(pending_);
  if (byte == kSetGraphicHome && word(pending_) >= 0) graphic_home_ = word(pending_);
  if (byte == kSetGraphicArea && !pending_.empty()) graphic_area_ = pending_[0];
  if (byte == kAutoWrite) {
    auto_write_ = true;
    bursts_.push_back({address_, 0});
  }
  if (byte == kAutoReset) auto_write_ = false;
  // Commands without an effect here are recorded too, and each one uses up the data gathered
  // before it.
  commands_.push_back({byte, pending_});
  pending_.clear();
}

std::vector<std::string> SimT6963::picture(int rows, int cols, bool dual_scan) const {
  std::vector<std::string> lines;
  for (int y = 0; y < rows; ++y) {
    // With 128 rows and an area of 40 bytes, row 64 of a dual-scan picture starts at 0x8200 and
    // row 65 at 0x8228.
    int base = dual_scan && y >= rows / 2 ? kLowerHalfGraphic + (y - rows / 2) * graphic_area_
                                          : graphic_home_ + y * graphic_area_;
    std::string line;
    for (int x = 0; x < cols; ++x) {
      uint8_t byte = memory_[(base + x / cell_) & 0xFFFF];
      // The leftmost pixel is the highest bit in use: with 6-pixel cells x = 0 tests bit 5, and x
      // = 7 tests bit 4 of the next byte.
      line += (byte >> (cell_ - 1 - x % cell_) & 1) != 0 ? '#' : '.';
    }
    lines.push_back(line);
  }
  return lines;
}
