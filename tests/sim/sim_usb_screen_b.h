// A simulated revision B colour USB screen on the master side of a
// pseudo-terminal: 10-byte frames (command, 8 bytes, command again), bitmap
// corners as 16-bit numbers high byte first, RGB565 pixels high byte first,
// and 50 ms of rest needed after every bitmap. It answers the hello with
// its sub-revision: 0x01/0x11 plain, 0x02/0x12 the flagship with backplate
// LEDs; 0x1_ has 256 brightness steps, 0x0_ only on and off.
#pragma once

#include "tests/sim/sim_usb_screen.h"

class SimScreenB : public SimUsbScreen {
 public:
  explicit SimScreenB(int sub_revision = 0x11, int64_t cooldown_us = 50000);

  void feed(const std::string& bytes) override;

  int brightness() const { return brightness_; }  // the last value, -1 before any
  int orientation() const { return orientation_; }  // 0 portrait, 1 landscape, -1 before any
  // The backplate colour as RRGGBB, -1 before any; LED commands to a plain
  // unit count as garbage.
  long led() const { return led_; }

 private:
  void execute(const std::string& frame);

  std::string pending_;
  int sub_;
  int brightness_ = -1, orientation_ = -1;
  long led_ = -1;
  int half_ = -1;
};
