// A simulated Crystalfontz module on the master side of a pseudo-terminal:
// it decodes the byte stream of the 626/632/634/636 or the CRC packets of
// the 633 and 631/635, keeps the screen, the user characters and the
// settings, answers every packet command as the module does and sends key,
// fan and temperature reports on demand. Faults: no answers at all, a
// garbage byte or a bad CRC before or in the next answer, the next answer
// split over two reads.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "tests/sim/pty_pair.h"

class SimCrystalfontz {
 public:
  // Plays model (626 ... 636) on pty and starts serving it.
  SimCrystalfontz(PtyPair& pty, int model);
  ~SimCrystalfontz();
  SimCrystalfontz(const SimCrystalfontz&) = delete;
  SimCrystalfontz& operator=(const SimCrystalfontz&) = delete;

  // What the module tells command 1.
  std::string identification;
  // 1-Wire devices by index: the 8 address bytes, family first.
  std::map<int, std::array<unsigned char, 8>> one_wire;

  // Faults.
  bool silent = false;        // reads and shows everything, answers nothing
  bool one_wire_silent = false;  // no answers to 1-Wire queries (command 18) only
  int garbage_next = -1;      // a byte sent before the next answer (-1: none)
  bool bad_crc_next = false;  // the next answer carries a wrong CRC
  bool split_next = false;    // the next answer's second half waits for the next read

  // The keys of the 633 and 635, then the 631's four, each in the order of
  // their report codes.
  enum Key { kUp, kDown, kLeft, kRight, kEnter, kExit, kUpLeft, kUpRight, kLowLeft, kLowRight };
  // The vendor's key activity codes: 1..6 press and 7..12 release the keys
  // of the 633 and 635; 13..16 press and 17..20 release those of the 631.
  static int key_code(Key key, bool pressed) {
    if (key >= kUpLeft) return (pressed ? 13 : 17) + (key - kUpLeft);
    return (pressed ? 1 : 7) + key;
  }

  // Reports the module sends by itself.
  void report_key(int code);
  void press(Key key) { report_key(key_code(key, true)); }
  void release(Key key) { report_key(key_code(key, false)); }
  void report_fan(int fan, int cycles, int ticks);
  void report_temperature(int sensor, int raw, int crc_status);
  // Any bytes straight into the line.
  void send_raw(const std::string& bytes);

  // A received packet command.
  struct Command {
    int code;
    std::string data;
  };
  const std::vector<Command>& commands() const { return commands_; }
  int count(int code) const;
  // The data of the last command with code ("" when none came).
  std::string last(int code) const;
  // Every byte the driver sent, in order.
  const std::string& received() const { return received_; }
  void clear_received() {
    received_.clear();
    commands_.clear();
  }

  std::string row(int r) const { return screen_[static_cast<std::size_t>(r)]; }
  // Power goes and comes: the screen, the characters and the settings are lost.
  void lose_power();
  std::string screen() const;  // rows joined by '\n'
  int contrast = -1, backlight = -1;
  unsigned char fan_power[4] = {};
  int gpio[13] = {};
  std::map<int, std::string> characters;  // index -> 8 bitmap rows
  int bad_crcs = 0;                       // packets from the driver with a wrong CRC

  // Reads what the driver sent and answers it (the pty's service).
  void service();

 private:
  void put(int row, int col, const std::string& text);
  void clear_screen();
  bool take_stream();
  bool take_packet();
  void execute(int code, const std::string& data);
  void answer(std::string packet);

  PtyPair& pty_;
  int model_;
  int protocol_;
  int rows_, cols_;
  int cursor_row_ = 0, cursor_col_ = 0;
  std::vector<std::string> screen_;
  std::string pending_;    // bytes from the driver not yet decoded
  std::string deferred_;   // the second half of a split answer
  int deferred_wait_ = 0;  // services until it goes out
  std::string received_;
  std::vector<Command> commands_;
};
