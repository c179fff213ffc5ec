/*
 * Stands in for a parallel port by replacing the device and port operations with functions that
 * work on one shared Port object. Both routes, ppdev requests through answer() and register access
 * through sim_in8() and sim_out8(), end in the same few helpers, so they see the same line levels.
 * Writes go through changed(), which tells the listeners, while data and status reads advance the
 * simulated clock. install() has to come before listeners or a data source are set, because it
 * starts from an empty Port.
 */
#include "tests/sim/sim_parport.h"

#include <sys/ioctl.h>
#include <linux/ppdev.h>

#include <cerrno>
#include <cstring>

#include "core/device_io.h"
#include "core/port_io.h"
#include "tests/sim/sim_clock.h"

namespace {

// What a descriptor of the simulated port is; far above real descriptors.
constexpr int kPortFd = 9000;
// The register bits that the port inverts towards the pins.
constexpr uint8_t kInverted = 0x0B;
// Set in the control register, this bit turns the data lines to input; it is kept in Lines::input,
// apart from the four pin levels.
constexpr uint8_t kInputBit = 0x20;
// A read takes one I/O cycle of the port, so polling loops see time pass.
constexpr int64_t kReadNs = 1000;

struct Port {
  std::string device;
  uint16_t base = 0;
  sim_parport::Lines lines;
  uint8_t status = 0;
  bool open = false, claimed = false, permitted = false;
  int privilege = 0;
  std::vector<sim_parport::Listener> listeners;
  sim_parport::DataSource source;
  std::vector<sim_parport::Request> requests;
  DeviceIo outer{};  // the device seam before install, for other paths
};

Port port;
// The seams as they were before install, put back by uninstall.
bool installed = false;
DeviceIo saved_device{};
PortIo saved_ports{};

int64_t now() { return sim_clock::now_ns(); }

// Compares with the caller's snapshot, so writing the same value twice raises no second event.
// Listeners get a reference to the live lines and must not call listen() from here, as growing the
// vector would break this loop.
void changed(const sim_parport::Lines& before) {
  const sim_parport::Lines& l = port.lines;
  if (l.data == before.data && l.control == before.control && l.input == before.input) return;
  for (const auto& listener : port.listeners) listener(l, now());
}

// Turns pin levels back into the register view: all pins low reads as 0x0B, or 0x2B with the data
// lines turned to input.
uint8_t register_of_control() {
  return static_cast<uint8_t>((port.lines.control ^ kInverted) | (port.lines.input ? kInputBit : 0));
}

void write_control_register(uint8_t value) {
  sim_parport::Lines before = port.lines;
  // Register 0x0C gives pins 0x0C ^ 0x0B = 0x07; the mask keeps the input bit out of the levels.
  port.lines.control = static_cast<uint8_t>((value ^ kInverted) & 0x0F);
  port.lines.input = (value & kInputBit) != 0;
  changed(before);
}

void write_data(uint8_t value) {
  sim_parport::Lines before = port.lines;
  port.lines.data = value;
  changed(before);
}

uint8_t read_data() {
  // Time moves before the source is asked, so a device that computes its answer from the clock
  // sees the later time.
  sim_clock::advance_ns(kReadNs);
  if (port.lines.input && port.source) return port.source(port.lines);
  return port.lines.data;
}

void record(unsigned long request, int mask, int value) { port.requests.push_back({request, mask, value, now()}); }

int answer(unsigned long request, void* arg) {
  // Only the data, status and control transfers use this view of arg; the other requests cast it
  // to their own type or ignore it.
  auto byte = static_cast<unsigned char*>(arg);
  switch (request) {
    case PPCLAIM:
      port.claimed = true;
      record(request, 0, 0);
      return 0;
    case PPRELEASE:
      port.claimed = false;
      record(request, 0, 0);
      return 0;
    case PPDATADIR: {
      int input = *static_cast<int*>(arg);
      record(request, 0, input);
      sim_parport::Lines before = port.lines;
      port.lines.input = input != 0;
      changed(before);
      return 0;
    }
    case PPFCONTROL: {
      auto frob = static_cast<ppdev_frob_struct*>(arg);
      record(request, frob->mask, frob->val);
      uint8_t reg = register_of_control();
      // The mask applies to register bits, not pin levels. From register 0x0B, mask 0x01 with
      // value 0 gives 0x0A, which raises the STROBE pin because that line is inverted.
      write_control_register(static_cast<uint8_t>((reg & ~frob->mask) | (frob->val & frob->mask)));
      return 0;
    }
    case PPWDATA:
      record(request, 0, *byte);
      write_data(*byte);
      return 0;
    case PPRDATA:
      *byte = read_data();
      return 0;
    case PPRSTATUS:
      sim_clock::advance_ns(kReadNs);
      *byte = port.status;
      return 0;
    case PPRCONTROL:
      *byte = register_of_control();
      return 0;
    default:
      errno = ENOTTY;
      return -1;
  }
}

int sim_open(const char* path, int flags, mode_t mode) {
  if (port.device != path) return port.outer.open(path, flags, mode);
  // The port has one user at a time: a second open fails with EBUSY until sim_close() frees it.
  if (port.open) {
    errno = EBUSY;
    return -1;
  }
  port.open = true;
  return kPortFd;
}
int sim_close(int fd) {
  if (fd != kPortFd) return port.outer.close(fd);
  // Closing also drops the claim, but the line levels stay as they were last set.
  port.open = port.claimed = false;
  return 0;
}
int sim_request(int fd, unsigned long request, void* arg) {
  if (fd != kPortFd) return port.outer.request(fd, request, arg);
  return answer(request, arg);
}
ssize_t sim_read(int fd, void* buffer, std::size_t size) { return port.outer.read(fd, buffer, size); }
ssize_t sim_write(int fd, const void* buffer, std::size_t size) { return port.outer.write(fd, buffer, size); }
int sim_poll(struct pollfd* fds, nfds_t count, int timeout_ms) { return port.outer.poll(fds, count, timeout_ms); }

const DeviceIo kDevice = {sim_open, sim_close, sim_read, sim_write, sim_request, sim_poll, nullptr};

int sim_permit(unsigned long base, unsigned long count, int on) {
  // Only the exact block of three registers (data, status, control) is granted; another base or
  // count fails with EPERM.
  if (base != port.base || count != 3) {
    errno = EPERM;
    return -1;
  }
  port.permitted = on != 0;
  return 0;
}
int sim_privilege(int level) {
  port.privilege = level;
  return 0;
}
// Either grant is enough. Without one, reads give 0xFF without moving the clock and writes are
// lost.
bool reachable() { return port.permitted || port.privilege == 3; }
uint8_t sim_in8(uint16_t address) {
  if (!reachable()) return 0xFF;
  if (address == port.base) return read_data();
  if (address == port.base + 1) {
    sim_clock::advance_ns(kReadNs);
    return port.status;
  }
  if (address == port.base + 2) return register_of_control();
  return 0xFF;
}
void sim_out8(uint8_t value, uint16_t address) {
  if (!reachable()) return;
  // Writes to base + 1 have no effect; the status value changes through set_status() alone.
  if (address == port.base) write_data(value);
  if (address == port.base + 2) write_control_register(value);
}
uint32_t sim_in32(uint16_t) { return 0xFFFFFFFF; }
void sim_out32(uint32_t, uint16_t) {}

const PortIo kPorts = {sim_permit, sim_privilege, sim_in8, sim_out8, sim_in32, sim_out32, nullptr, nullptr};

}  // namespace

namespace sim_parport {

void install(const std::string& device, uint16_t base) {
  // Undoing an earlier install first makes the copies below hold the outside operations. Otherwise
  // port.outer.open would be sim_open itself, and opening another path would recurse without end.
  uninstall();
  port.device = device;
  port.base = base;
  saved_device = device_io_current();
  saved_ports = port_io_current();
  port.outer = saved_device;
  installed = true;
  device_io_replace(&kDevice);
  port_io_replace(&kPorts);
}

void uninstall() {
  if (installed) {
    device_io_replace(&saved_device);
    port_io_replace(&saved_ports);
    installed = false;
  }
  // Runs even when nothing was installed, and discards listeners, data source, recorded requests
  // and levels.
  port = Port{};
}

void listen(Listener listener) { port.listeners.push_back(std::move(listener)); }
void drive_data(DataSource source) { port.source = std::move(source); }
void set_status(uint8_t value) { port.status = value; }
const Lines& lines() { return port.lines; }
const std::vector<Request>& requests() { return port.requests; }
bool claimed() { return port.claimed; }
bool permitted() { return port.permitted; }
int privilege() { return port.privilege; }

}  // namespace sim_parport
