// A simulated Cwlinux serial LCD module: commands framed 0xFE <letter>
// <arguments> 0xFD, everything else is text at the cursor. Keeps the
// screen, the user-defined characters (as 8 pixel rows, whichever format
// they came in), the backlight and the line settings the driver chose.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/sim/sim_serial_module.h"

class SimCwlinux : public SimSerialModule {
 public:
  // "CW1602" (16x2, characters as 8 rows of 5 pixels) or "CW12232" (20x4,
  // characters as 6 columns of 8 pixels).
  explicit SimCwlinux(const std::string& model);

  const SimScreen& screen() const { return screen_; }
  // The pixel rows of user-defined character code; empty when never defined.
  std::vector<unsigned char> glyph(int code) const;
  bool backlight() const { return backlight_; }
  int brightness() const { return brightness_; }  // last 'A' level, -1 before
  bool wrap() const { return wrap_; }
  bool scroll() const { return scroll_; }
  bool cursor() const { return cursor_; }
  int clears() const { return clears_; }
  // Frames that did not end in 0xFD where the command's length said so.
  int framing_errors() const { return framing_errors_; }
  // Commands with a letter this module does not know.
  int unknown() const { return unknown_; }

 protected:
  void receive(unsigned char byte) override;

 private:
  int arguments_of(unsigned char command) const;
  void execute();
  void text(unsigned char byte);

  SimScreen screen_;
  bool columns_format_;  // characters come as 6 column bytes
  int row_ = 0, col_ = 0;
  bool backlight_ = false, wrap_ = true, scroll_ = true, cursor_ = true;
  int brightness_ = -1, clears_ = 0, framing_errors_ = 0, unknown_ = 0;
  std::map<int, std::vector<unsigned char>> glyphs_;

  enum class State { kText, kCommand, kArguments, kEnd } state_ = State::kText;
  unsigned char command_ = 0;
  std::vector<unsigned char> arguments_;
};
