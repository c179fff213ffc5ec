// A simulated MatrixOrbital module on the master side of a pseudo-terminal:
// it decodes the 0xFE command set, keeps the screen, user characters,
// contrast, brightness (VFD, its four levels), backlight and outputs, and answers the questions for type,
// serial number, firmware version and fan periods. Faults: no answers, a
// fan answer of the wrong form, noise on the line before an answer, a
// module that stops reading.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/sim/pty_pair.h"

class SimMatrixOrbital {
 public:
  // A module of rows x cols reporting type; protocol 2 modules take output
  // numbers and answer the fan, serial number and firmware questions.
  SimMatrixOrbital(PtyPair& pty, int type, int rows, int cols, int protocol);
  ~SimMatrixOrbital();
  SimMatrixOrbital(const SimMatrixOrbital&) = delete;
  SimMatrixOrbital& operator=(const SimMatrixOrbital&) = delete;

  bool silent = false;
  bool deaf = false;         // stops reading the line: the driver's bytes pile up until the line is full
  int serial_number = 0x1234, firmware = 0x47;
  int fan_count[9] = {};     // period count per fan (1-based)
  bool strange_fan = false;  // fan answers come with a wrong header
  std::string line_noise;    // bytes the line adds once, before the next answer

  std::string screen() const;
  std::string row(int r) const { return screen_[static_cast<std::size_t>(r)]; }
  int contrast = -1;
  int brightness = -1;  // 0xFE 'Y' of the VFD models: 0 (brightest) .. 3
  int brightness_refused = 0;  // 0xFE 'Y' with a level beyond 3
  int backlight = -1;   // minutes or level of 0xFE 'B'; -2 after 0xFE 'F'
  int outputs[9] = {};  // per output (1-based; [0] for a protocol-1 module): level 0..255
  std::map<int, std::string> characters;
  // Commands received: the letter (or code) after 0xFE, with its arguments.
  std::vector<std::string> commands;
  int count(int letter) const;
  const std::string& received() const { return received_; }
  void clear_received() {
    received_.clear();
    commands.clear();
  }

  void service();

 private:
  bool take();
  void command(int letter, const std::string& args);
  void answer(const std::string& bytes);

  PtyPair& pty_;
  int type_, rows_, cols_, protocol_;
  int row_ = 0, col_ = 0;
  std::vector<std::string> screen_;
  std::string pending_, received_;
};
