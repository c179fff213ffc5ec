// A simulated TREFON display: decodes the 64-byte bulk packets (start byte,
// items, end byte) into its HD44780-type controller and backlight.
#pragma once

#include <string>

#include "tests/sim/sim_usb.h"
#include "tests/sim/sim_usb_hd44780.h"

class SimTrefon : public SimUsbDevice {
 public:
  SimTrefon(int rows, int cols);

  int bulk_write(int endpoint, const unsigned char* bytes, int size) override;

  // Rows start at 0x00 and 0x40, on the 20x4 module every 0x20.
  std::string row(int r) const { return lcd.memory(rows == 4 ? r * 32 : r * 64, cols); }

  SimHd44780 lcd;
  int rows, cols;
  int backlight = -1;
  int bad_packets = 0;
  std::string last_packet;
};
