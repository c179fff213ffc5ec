// A simulated T6963 controller on the simulated parallel port. It decodes
// the write strobes (command or data by CD), answers status reads, keeps the
// 64 KiB display memory with the address pointer and auto-write mode, and
// shows the graphic area as a picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SimT6963 {
 public:
  struct Command {
    int code;
    std::vector<int> data;  // the data bytes written before it
    bool operator==(const Command&) const = default;
  };
  struct Burst {
    int address, length;
    bool operator==(const Burst&) const = default;
  };

  // Listens on the simulated port (install it first). cell is the width of
  // a memory byte's pixels (the module's font select pins); the masks are
  // the control lines of CE, CD, RD and WR.
  explicit SimT6963(int cell = 6, uint8_t ce = 0x01, uint8_t cd = 0x08, uint8_t rd = 0x02, uint8_t wr = 0x04);

  // Every command other than the auto-write data, in order.
  const std::vector<Command>& commands() const { return commands_; }
  // Every auto write: its start address and number of bytes.
  const std::vector<Burst>& bursts() const { return bursts_; }
  // Bytes the controller latched (commands and data, auto-write included).
  long bytes_written() const { return bytes_; }
  // Writes that came without a status read before them.
  int unchecked_writes() const { return unchecked_; }
  // Nanoseconds between CE and RD going low and the first status read of
  // the last status wait.
  int64_t last_access_ns() const { return access_ns_; }
  uint8_t memory(int address) const { return memory_[address & 0xFFFF]; }

  // The graphic area as rows x cols pixels ('#' dark), the upper half from
  // the graphic home, the lower half of a dual-scan module from home2.
  std::vector<std::string> picture(int rows, int cols, bool dual_scan) const;

  // A controller that never reports ready.
  void hang(bool hung) { hung_ = hung; }
  void forget() {
    commands_.clear();
    bursts_.clear();
    bytes_ = 0;
  }

 private:
  void on_lines(uint8_t data, uint8_t control, int64_t ns);
  uint8_t status_read(uint8_t control);
  void latch(uint8_t byte, bool command);

  int cell_;
  uint8_t ce_, cd_, rd_, wr_;
  uint8_t control_ = 0xFF, data_ = 0;
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(65536, 0);
  std::vector<int> pending_;
  std::vector<Command> commands_;
  std::vector<Burst> bursts_;
  int address_ = 0, graphic_home_ = 0, graphic_area_ = 0;
  bool auto_write_ = false, status_seen_ = false, hung_ = false, first_read_ = false;
  long bytes_ = 0;
  int unchecked_ = 0;
  int64_t read_start_ns_ = 0, access_ns_ = -1;
};
