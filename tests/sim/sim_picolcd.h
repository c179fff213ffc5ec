// A simulated picoLCD module: decodes the output reports written to its
// interrupt endpoint into a screen of rows x cols, character generator slots,
// the output mask, contrast and backlight. It can be held by a kernel HID
// driver, which a driver must detach before it may claim interface 0.
#pragma once

#include <string>
#include <vector>

#include "tests/sim/sim_usb.h"

class SimPicolcd : public SimUsbDevice {
 public:
  SimPicolcd(int rows, int cols);

  int interrupt_write(int endpoint, const unsigned char* bytes, int size) override;

  std::string row(int r) const { return screen[static_cast<std::size_t>(r)]; }

  int rows, cols;
  std::vector<std::string> screen;
  unsigned char cgram[8][8] = {};
  int outputs = -1, contrast = -1;
  int backlight = -1;  // the level of report 0x91: 0 dark .. 255 full light
  int clears = 0;
  int bad_reports = 0;                              // reports it could not take
  std::vector<std::vector<unsigned char>> reports;  // every report, in order
};
