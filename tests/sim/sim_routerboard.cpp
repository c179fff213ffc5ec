/*
 * Replaces the port operations with a small board model and forwards display writes to the
 * simulated HD44780. A program has to raise the privilege level to 3, select the configuration
 * register, read the display port's address from it and then write 16-bit words there.
 */
#include "tests/sim/sim_routerboard.h"

#include <cerrno>

#include "core/port_io.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_hd44780.h"

namespace {

struct Board {
  uint16_t port = 0;
  uint32_t pci_address = 0;
  uint16_t state = 0;
  int writes = 0, level = 0;
};
Board board;

int sim_privilege(int level) {
  board.level = level;
  return 0;
}
// Refusing per-port permission leaves the privilege level as the only way in.
int refuse_permit(unsigned long, unsigned long, int) {
  errno = EPERM;
  return -1;
}
void sim_out32(uint32_t value, uint16_t port) {
  if (board.level == 3 && port == 0xCF8) board.pci_address = value;
}
uint32_t sim_in32(uint16_t port) {
  // The port number appears only after 0x80009074 was written to 0xCF8; other reads give all ones.
  return board.level == 3 && port == 0xCFC && board.pci_address == 0x80009074 ? board.port : 0xFFFFFFFF;
}
uint16_t sim_in16(uint16_t port) { return static_cast<uint16_t>(sim_in32(port)); }
void sim_out16(uint16_t value, uint16_t port) {
  if (board.level != 3 || port != board.port) return;
  ++board.writes;
  // Writing 0x0D41 stores state 0x0800 and passes on rs set, enable 1 and data 0x41.
  board.state = value & 0xF800;
  sim_hd44780::Pins pins;
  pins.rs = (value & 0x400) != 0;
  pins.enables = (value & 0x100) != 0 ? 1 : 0;
  pins.db = static_cast<uint8_t>(value & 0xFF);
  sim_hd44780::apply(pins, sim_clock::now_ns());
}
uint8_t no_in8(uint16_t) { return 0xFF; }
void no_out8(uint8_t, uint16_t) {}

const PortIo kBoard = {refuse_permit, sim_privilege, no_in8, no_out8, sim_in32, sim_out32, sim_in16, sim_out16};

}  // namespace

namespace sim_routerboard {

void install(int cols, int rows, bool hd66712, uint16_t port) {
  board = Board();
  board.port = port;
  sim_hd44780::Options options;
  options.cols[0] = cols;
  options.rows[0] = rows;
  options.hd66712 = hd66712;
  options.busy = sim_hd44780::Busy::kNever;
  sim_hd44780::reset(options);
  port_io_replace(&kBoard);
}

void uninstall() { port_io_replace(nullptr); }
uint16_t state_bits() { return board.state; }
int writes() { return board.writes; }
int privilege() { return board.level; }

}  // namespace sim_routerboard
