// A simulated BWCT adapter: one HD44780 controller reached with one vendor
// control request per byte on the display interface.
#pragma once

#include <string>

#include "tests/sim/sim_usb.h"
#include "tests/sim/sim_usb_hd44780.h"

class SimBwct : public SimUsbDevice {
 public:
  // product 0x0002 has the display on its first interface; other products
  // name it by a vendor-class interface of subclass 1 (here interface 1).
  SimBwct(int rows, int cols, int product = 0x0002);

  int control(int type, int request, int value, int index, char* bytes, int size) override;

  std::string row(int r) const { return lcd.memory(sim_hd44780_row_address(r, rows, cols), cols); }

  SimHd44780 lcd;
  int rows, cols;
  int resets = 0, contrast = -1;
  int wrong_interface = 0;  // requests whose wIndex was not the display interface
};
