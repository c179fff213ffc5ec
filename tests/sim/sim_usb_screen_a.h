// A simulated revision A colour USB screen on the master side of a
// pseudo-terminal: 6-byte frames (x, y, ex, ey as 10-bit numbers, the
// command last), RGB565 pixels low byte first. It answers the hello with its
// size code (or not at all, as the common 3.5" unit), and models the
// firmware's pixel counter: once a header arrives while pixels are still
// owed, the counter is out of step and every later byte, a reset included,
// is swallowed as pixel data until the panel is power-cycled.
#pragma once

#include "tests/sim/sim_usb_screen.h"

class SimScreenA : public SimUsbScreen {
 public:
  // size_code: the hello answer (1 320x480, 2 480x800, 3 600x1024), 0 none.
  explicit SimScreenA(int size_code = 0, int64_t cooldown_us = 20000);

  void feed(const std::string& bytes) override;

  // The pixel counter went out of step (see above).
  bool desynced() const { return desynced_; }
  void power_cycle();
  // The last brightness level (0 brightest), -1 before any.
  int level() const { return level_; }
  bool on() const { return on_; }
  int orientation() const { return orientation_; }  // code 0..3, -1 before any
  int resets() const { return resets_; }

 private:
  void execute(const std::string& frame);

  std::string pending_;
  int size_code_;
  bool desynced_ = false, on_ = true;
  int level_ = -1, orientation_ = -1, resets_ = 0;
  int half_ = -1;  // the low byte of a pixel whose high byte is still to come
};
