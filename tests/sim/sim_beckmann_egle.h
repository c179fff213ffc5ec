// A simulated Beckmann+Egle terminal on the master side of a pseudo-
// terminal: an MT character display or the CT 20x4 with its extension
// ports, PWM output and ADC. It decodes the escape sequences of its family,
// keeps the screen, user characters, settings and ports, and answers the
// CT's identification, port and ADC queries. Fault: no answers at all.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/sim/pty_pair.h"

class SimBeckmannEgle {
 public:
  // ct selects the CT 20x4; otherwise an MT of rows x cols.
  SimBeckmannEgle(PtyPair& pty, bool ct, int rows, int cols);
  ~SimBeckmannEgle();
  SimBeckmannEgle(const SimBeckmannEgle&) = delete;
  SimBeckmannEgle& operator=(const SimBeckmannEgle&) = delete;

  bool silent = false;
  std::string identification = "V:1.2,3456;";
  int port_types[8] = {8, 15, 15, 15, 15, 15, 15, 15};
  int inputs[8] = {};
  int adc_high = 0, adc_low = 0;

  std::string screen() const;
  std::string row(int r) const { return screen_[static_cast<std::size_t>(r)]; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int type = -1;  // MT: the display type it was told
  int contrast = -1, backlight = -1, pwm = -1, pwm_mode = -1;
  int outputs[8] = {};
  std::map<int, std::string> characters;  // index -> 8 bitmap rows
  // Whether the line runs with two stop bits.
  bool two_stop_bits() const;
  const std::string& received() const { return received_; }
  void clear_received() { received_.clear(); }

  void service();

 private:
  bool take();
  std::size_t sequence_length() const;
  void execute(const std::string& sequence);
  void put(char c);
  void clear_screen();
  void answer(const std::string& bytes);

  PtyPair& pty_;
  bool ct_;
  int rows_, cols_;
  int row_ = 0, col_ = 0;
  std::vector<std::string> screen_;
  std::string pending_, received_;
};
