// A simulated serial display module on the master side of a pseudo-terminal.
//
// The driver opens the slave's path as its "Port". While the module exists,
// the device seam hands every byte the driver writes to that line straight
// to the module's decoder, one byte at a time as the module's receiver sees
// them, before the write returns; an answer the module sends is readable
// on the driver's side before the driver's next call. So a driver that
// writes a request, sleeps on the simulated clock and reads finds the
// answer there, and no test depends on thread timing.
//
// One module at a time: the seam has one slot.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "tests/sim/pty_pair.h"

// A grid of character cells as a module shows them, all blanks at start.
class SimScreen {
 public:
  SimScreen(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  void clear();
  // Stores code at row, col; outside the grid it is dropped.
  void put(int row, int col, char code);
  // One row as its character codes.
  const std::string& row(int r) const { return cells_[static_cast<std::size_t>(r)]; }
  // Every row, joined by '\n'.
  std::string text() const;
  // Moves every row up by one and blanks the last (a terminal's scroll).
  void scroll_up();

 private:
  int rows_, cols_;
  std::vector<std::string> cells_;
};

class SimSerialModule {
 public:
  SimSerialModule();
  virtual ~SimSerialModule();
  SimSerialModule(const SimSerialModule&) = delete;
  SimSerialModule& operator=(const SimSerialModule&) = delete;

  bool ok() const { return pty_.ok(); }
  // The path the driver opens as "Port".
  const std::string& port() const { return pty_.slave_path(); }
  // Every byte received since the start or the last clear_received.
  const std::string& received() const { return received_; }
  void clear_received() { received_.clear(); }
  // The control flags the driver last asked for on the line (data bits,
  // parity, stop bits).
  tcflag_t line_cflag() const { return line_cflag_; }
  // A silent module takes everything and answers nothing.
  void set_silent(bool silent) { silent_ = silent; }
  bool silent() const { return silent_; }
  // Closes the master side: the line breaks under the driver.
  void hang_up() { pty_.hang_up(); }

  // Called by the seam: the driver wrote count bytes on fd.
  void take(int fd, long count);
  // Called by the seam: the driver opened path as fd, closed fd, or set
  // the line of fd.
  void opened(const char* path, int fd);
  void closed(int fd);
  void configured(int fd, tcflag_t cflag);

 protected:
  // One received byte.
  virtual void receive(unsigned char byte) = 0;
  // Sends bytes to the driver (unless silent) and returns once the driver's
  // side can read them.
  void answer(const std::string& bytes);

 private:
  PtyPair pty_;
  std::string received_;
  int driver_fd_ = -1;  // the driver's descriptor of the slave
  tcflag_t line_cflag_ = 0;
  bool silent_ = false;
};
