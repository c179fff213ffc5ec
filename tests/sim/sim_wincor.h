// A simulated Wincor Nixdorf BA63/BA66 customer display on its serial line:
// ESC '[' row ';' column 'H' places the cursor, ESC '[' '2' 'J' clears,
// ESC '[' '0' 'c' asks for the self-test, which the display confirms with a
// handshake that the host must send back unchanged before the test runs.
// Everything else is text at the cursor.
#pragma once

#include <string>

#include "tests/sim/sim_serial_module.h"

class SimWincor : public SimSerialModule {
 public:
  SimWincor(int rows, int cols) : screen_(rows, cols) {}

  const SimScreen& screen() const { return screen_; }
  int clears() const { return clears_; }
  int self_test_requests() const { return requests_; }
  int self_tests() const { return self_tests_; }  // handshakes echoed back
  int unknown() const { return unknown_; }        // sequences not understood
  const std::string& handshake() const { return handshake_; }

 protected:
  void receive(unsigned char byte) override;

 private:
  void decode(unsigned char byte);
  void sequence(unsigned char final);

  SimScreen screen_;
  int row_ = 0, col_ = 0;
  int clears_ = 0, requests_ = 0, self_tests_ = 0, unknown_ = 0;
  enum class State { kText, kEscape, kParameters } state_ = State::kText;
  std::string parameters_;
  std::string handshake_ = "\x1b[?0;1c";
  std::size_t echoed_ = 0;     // handshake bytes seen back so far
  bool awaiting_echo_ = false;
};
