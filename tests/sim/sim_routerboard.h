// A simulated RouterBoard: the PCI configuration register that names the
// board's I/O port, and that port with an HD44780-type controller behind it
// (bits 0..7 data, 0x100 enable, 0x400 register select), the backlight bit
// 0x800 and four output bits from 0x1000. It stands in for the processor's
// ports through the port seam; the controller is the simulated HD44780.
#pragma once

#include <cstdint>

namespace sim_routerboard {

// Puts the board behind the port seam with its port at port, a controller
// of cols x rows (hd66712 for the four-line model) never busy.
void install(int cols, int rows, bool hd66712 = false, uint16_t port = 0xE000);
void uninstall();

// The last state bits written (backlight 0x800, outputs 0xF000).
uint16_t state_bits();
// Port writes that reached the display port.
int writes();
// The privilege the program asked for.
int privilege();

struct Scope {
  Scope(int cols, int rows, bool hd66712 = false) { install(cols, rows, hd66712); }
  ~Scope() { uninstall(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace sim_routerboard
