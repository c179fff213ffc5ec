#include "tests/sim/sim_serial_module.h"

#include <cstdlib>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/device_io.h"

namespace {

SimSerialModule* active = nullptr;
DeviceIo inner{};  // the operations in use before the module came

int module_open(const char* path, int flags, mode_t mode) {
  int fd = inner.open(path, flags, mode);
  if (active != nullptr && fd >= 0) active->opened(path, fd);
  return fd;
}

int module_close(int fd) {
  // The module is told first, while the descriptor still belongs to this line; once closed, its
  // number can be given to another file.
  if (active != nullptr) active->closed(fd);
  return inner.close(fd);
}

ssize_t module_write(int fd, const void* buffer, std::size_t size) {
  ssize_t n = inner.write(fd, buffer, size);
  // Just the n bytes the kernel accepted are announced, since take would otherwise wait for bytes
  // that never come.
  if (active != nullptr && n > 0) active->take(fd, static_cast<long>(n));
  return n;
}

// The line settings the driver asks for, as it asks: a pseudo-terminal
// itself drops the parity flag, so reading them back would not tell.
int module_request(int fd, unsigned long request, void* arg) {
  if (active != nullptr && (request == TCSETS || request == TCSETSW || request == TCSETSF))
    active->configured(fd, static_cast<const struct termios*>(arg)->c_cflag);
  return inner.request(fd, request, arg);
}

// How long the module waits for bytes that the kernel is still moving
// between the two sides of the pseudo-terminal.
constexpr int kLineWaitMs = 2000;

}  // namespace

SimScreen::SimScreen(int rows, int cols) : rows_(rows), cols_(cols) { clear(); }

void SimScreen::clear() { cells_.assign(static_cast<std::size_t>(rows_), std::string(static_cast<std::size_t>(cols_), ' ')); }

void SimScreen::put(int row, int col, char code) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = code;
}

std::string SimScreen::text() const {
  std::string all;
  for (int r = 0; r < rows_; ++r) {
    if (r > 0) all += '\n';
    all += cells_[static_cast<std::size_t>(r)];
  }
  return all;
}

void SimScreen::scroll_up() {
  // Erasing the first element of an empty vector is undefined, so a screen without rows returns
  // early.
  if (rows_ == 0) return;
  cells_.erase(cells_.begin());
  cells_.emplace_back(static_cast<std::size_t>(cols_), ' ');
}

SimSerialModule::SimSerialModule() {
  // The current operations must be saved before the replacement, or the hooks would end up calling
  // themselves. Operations not overridden below keep their previous function.
  inner = device_io_current();
  DeviceIo seam = inner;
  seam.open = module_open;
  seam.close = module_close;
  seam.write = module_write;
  seam.request = module_request;
  device_io_replace(&seam);
  active = this;
}

SimSerialModule::~SimSerialModule() {
  // Clearing active first turns the hooks into plain forwarders before the module's members go
  // away.
  active = nullptr;
  device_io_replace(&inner);
}

void SimSerialModule::opened(const char* path, int fd) {
  // A link to the port (as /dev/serial/by-id names an adapter) is the port.
  char* real = realpath(path, nullptr);
  if (port() == path || (real != nullptr && port() == real)) driver_fd_ = fd;
  std::free(real);
}

void SimSerialModule::configured(int fd, tcflag_t cflag) {
  if (fd == driver_fd_) line_cflag_ = cflag;
}

void SimSerialModule::closed(int fd) {
  if (fd == driver_fd_) driver_fd_ = -1;
}

void SimSerialModule::take(int fd, long count) {
  if (fd != driver_fd_ || !pty_.ok()) return;
  unsigned char buffer[4096];
  while (count > 0) {
    struct pollfd ready = {pty_.master(), POLLIN, 0};
    // A timeout or error gives up on the remaining bytes instead of blocking the driver's write
    // forever.
    if (poll(&ready, 1, kLineWaitMs) <= 0) return;
    // A write larger than the buffer takes several rounds: 5000 bytes need at least two, as one
    // read returns 4096 at most.
    ssize_t n = read(pty_.master(), buffer, std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(count)));
    if (n <= 0) return;
    count -= n;
    for (ssize_t i = 0; i < n; ++i) {
      // The byte is stored before it is decoded, so received() already includes it when receive
      // runs.
      received_ += static_cast<char>(buffer[i]);
      receive(buffer[i]);
    }
  }
}

void SimSerialModule::answer(const std::string& bytes) {
  if (silent_ || bytes.empty() || !pty_.send(bytes) || driver_fd_ < 0) return;
  struct pollfd ready = {driver_fd_, POLLIN, 0};
  // Waits on the driver's own descriptor, because bytes sent on the master side may not be
  // readable there at once.
  poll(&ready, 1, kLineWaitMs);
}
