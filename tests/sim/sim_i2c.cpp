/*
 * Replaces the process's device functions with ones that emulate one I2C bus in memory and pass
 * calls for other paths and descriptors to the saved functions. A transfer goes from sim_request
 * through smbus to wire_byte, which advances the clock, sets the lines and calls the listeners.
 * All state sits in one bus object that install and uninstall reset, so listeners must be added
 * after install.
 */
#include "tests/sim/sim_i2c.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "core/device_io.h"
#include "tests/sim/sim_clock.h"

namespace {

// A made-up descriptor: close, request and fstat recognise the bus by this number alone.
constexpr int kBusFd = 9100;

struct Bus {
  sim_i2c::Options options;
  bool open = false;
  int selected = -1;
  uint8_t lines = 0;
  std::vector<sim_i2c::Listener> listeners;
  std::vector<sim_i2c::Transfer> transfers;
};

Bus bus;
bool installed = false;
DeviceIo saved{};

// One byte on the wire; data bytes the expander takes reach its lines.
void wire_byte(uint8_t value, bool to_lines) {
  // The clock moves first, so listeners get the time at which the byte has ended.
  sim_clock::advance_ns(bus.options.byte_ns);
  if (!to_lines) return;
  bus.lines = value;
  for (const auto& listener : bus.listeners) listener(value, sim_clock::now_ns());
}

int smbus(i2c_smbus_ioctl_data* request) {
  if (request->read_write != I2C_SMBUS_WRITE) return errno = EOPNOTSUPP, -1;
  // Costs wire time even when nobody answers, which the address check below reports as ENXIO.
  wire_byte(0, false);  // the address byte
  if (bus.selected != bus.options.address) return errno = ENXIO, -1;
  // Kept locally until the transfer succeeds; each error return leaves the record without it.
  sim_i2c::Transfer transfer{bus.selected, request->size, request->command, {}};
  const bool later = !bus.options.first_byte_only;  // whether bytes after the first are latched
  switch (request->size) {
    case I2C_SMBUS_QUICK:
      if (bus.options.refuse_quick) return errno = ENXIO, -1;
      break;
    case I2C_SMBUS_BYTE:
      wire_byte(request->command, true);
      break;
    case I2C_SMBUS_BYTE_DATA:
      transfer.data.push_back(request->data->byte);
      wire_byte(request->command, true);
      wire_byte(request->data->byte, later);
      break;
    case I2C_SMBUS_BLOCK_DATA: {
      const uint8_t* block = request->data->block;
      // Checked before the copy, because block[0] is the caller's count and bounds both the copy
      // and the loop.
      if (block[0] > I2C_SMBUS_BLOCK_MAX) return errno = EINVAL, -1;
      transfer.data.assign(block + 1, block + 1 + block[0]);
      wire_byte(request->command, true);
      // Starts at 0 because the length byte travels too: two data bytes make five on the wire with
      // address and command, 450000 ns at the default rate.
      for (int i = 0; i <= block[0]; ++i) wire_byte(block[i], later);
      break;
    }
    default:
      return errno = EOPNOTSUPP, -1;
  }
  bus.transfers.push_back(std::move(transfer));
  return 0;
}

int sim_open(const char* path, int flags, mode_t mode) {
  if (bus.options.device != path) return saved.open(path, flags, mode);
  bus.open = true;
  return kBusFd;
}
int sim_close(int fd) {
  if (fd != kBusFd) return saved.close(fd);
  bus.open = false;
  return 0;
}
int sim_request(int fd, unsigned long request, void* arg) {
  if (fd != kBusFd) return saved.request(fd, request, arg);
  if (request == I2C_SLAVE) {
    // I2C_SLAVE passes the address itself in the pointer argument, so it is never dereferenced.
    auto address = static_cast<int>(reinterpret_cast<uintptr_t>(arg));
    if (address > 0x7F) return errno = EINVAL, -1;
    bus.selected = address;
    return 0;
  }
  if (request == I2C_SMBUS) return smbus(static_cast<i2c_smbus_ioctl_data*>(arg));
  return errno = ENOTTY, -1;
}
ssize_t sim_read(int fd, void* buffer, std::size_t size) { return saved.read(fd, buffer, size); }
ssize_t sim_write(int fd, const void* buffer, std::size_t size) { return saved.write(fd, buffer, size); }
int sim_poll(struct pollfd* fds, nfds_t count, int timeout_ms) { return saved.poll(fds, count, timeout_ms); }
int sim_fstat(int fd, struct stat* status) {
  if (fd != kBusFd) return saved.fstat(fd, status);
  *status = {};
  status->st_mode = S_IFCHR | 0660;
  return 0;
}

const DeviceIo kDevice = {sim_open, sim_close, sim_read, sim_write, sim_request, sim_poll, sim_fstat};

}  // namespace

namespace sim_i2c {

void install(const Options& options) {
  // Must precede the save: otherwise a second install would save the simulation's own functions,
  // and forwarded calls would recurse.
  uninstall();
  bus.options = options;
  saved = device_io_current();
  installed = true;
  device_io_replace(&kDevice);
}

void uninstall() {
  if (installed) device_io_replace(&saved);
  installed = false;
  bus = Bus{};
}

void listen(Listener listener) { bus.listeners.push_back(std::move(listener)); }
const std::vector<Transfer>& transfers() { return bus.transfers; }
uint8_t lines() { return bus.lines; }
int selected() { return bus.selected; }

}  // namespace sim_i2c
