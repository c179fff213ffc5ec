// A simulated PC parallel port. It answers the ppdev requests made through
// the device seam on one device path and the port instructions made through
// the port seam at one base address, keeps the levels of the data, control
// and status lines, and tells its listeners (the devices on the cable) of
// every line change with the simulated time.
//
// Data written while the lines are turned to input still reach the
// listeners, as on boards that keep the port's output latches on the cable;
// reads then return what the device drives. Every read of the data or
// status lines takes one microsecond of simulated time, as an I/O cycle
// does, so that polling loops see the clock move.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim_parport {

struct Lines {
  uint8_t data = 0;      // levels the port puts on the data lines
  uint8_t control = 0;   // pin levels of STROBE 0x01, AUTOFD 0x02, INIT 0x04, SLCTIN 0x08
  bool input = false;    // data lines turned to input
};

// One ppdev request as the port saw it: for PPFCONTROL mask and value, for
// PPWDATA and PPDATADIR the value in value.
struct Request {
  unsigned long request;
  int mask, value;
  int64_t ns;
};

using Listener = std::function<void(const Lines& lines, int64_t ns)>;
// What the device drives on the data lines when the port reads them; gets
// the levels the port itself puts out.
using DataSource = std::function<uint8_t(const Lines& lines)>;

// Puts the port behind the device seam (ppdev on device) and the port seam
// (raw at base .. base + 2); other paths go to the seam in use before.
// All lines start low, data lines output, status register 0.
void install(const std::string& device = "/dev/parport0", uint16_t base = 0x378);
void uninstall();

void listen(Listener listener);
void drive_data(DataSource source);
// The status register as the port's register reads (BUSY already inverted).
void set_status(uint8_t value);

const Lines& lines();
const std::vector<Request>& requests();
bool claimed();
// Raw access granted (ioperm) and the current privilege level (iopl).
bool permitted();
int privilege();

struct Scope {
  explicit Scope(const std::string& device = "/dev/parport0", uint16_t base = 0x378) { install(device, base); }
  ~Scope() { uninstall(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace sim_parport
