/*
 * Opens a pseudo-terminal master for a simulated module and can run that module's service from
 * inside the driver's own device calls. serve puts wrappers for read, write and poll into the
 * device seam, with one shared record holding the service, the saved operations and the owning
 * pair. The destructor stops serving before it closes the master.
 */
#include "tests/sim/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "core/device_io.h"

namespace {

// The serving pair's service and the operations it wraps.
struct Serving {
  std::function<void()> service;
  DeviceIo inner{};
  const PtyPair* owner = nullptr;  // null while nobody serves
};
Serving serving;

void run_service() {
  if (serving.service) serving.service();
}
ssize_t served_read(int fd, void* buffer, std::size_t size) {
  run_service();
  return serving.inner.read(fd, buffer, size);
}
ssize_t served_write(int fd, const void* buffer, std::size_t size) {
  ssize_t n = serving.inner.write(fd, buffer, size);
  // The service may change errno, but the driver must see the one its write left.
  int saved = errno;
  run_service();
  errno = saved;
  return n;
}
int served_poll(struct pollfd* fds, nfds_t count, int timeout_ms) {
  run_service();
  return serving.inner.poll(fds, count, timeout_ms);
}
// serve takes just the three set entries from here, so the null ones never reach the seam.
const DeviceIo kServed = {nullptr, nullptr, served_read, served_write, nullptr, served_poll, nullptr};

}  // namespace

PtyPair::PtyPair() {
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  char* name = nullptr;
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || (name = ptsname(fd)) == nullptr) {
    close(fd);
    return;
  }
  struct termios raw{};
  if (tcgetattr(fd, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
  }
  slave_ = name;
  master_ = fd;
}

PtyPair::~PtyPair() {
  serve(nullptr);
  hang_up();
}

void PtyPair::serve(std::function<void()> service) {
  if (!service) {
    // A pair that is not serving, such as one being destroyed, must not end another's service.
    if (serving.owner != this) return;
    device_io_replace(&serving.inner);
    serving = Serving{};
    return;
  }
  // When another pair takes over, the wrappers are already in place; saving them as inner would
  // make them call themselves.
  if (serving.owner == nullptr) {
    serving.inner = device_io_current();
    DeviceIo served = serving.inner;
    served.read = kServed.read;
    served.write = kServed.write;
    served.poll = kServed.poll;
    device_io_replace(&served);
  }
  serving.owner = this;
  serving.service = std::move(service);
}

std::string PtyPair::read_available(int wait_ms) {
  std::string bytes;
  if (master_ < 0) return bytes;
  struct pollfd ready = {master_, POLLIN, 0};
  if (wait_ms > 0) poll(&ready, 1, wait_ms);
  char buffer[4096];
  ssize_t n;
  while ((n = read(master_, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

bool PtyPair::send(const std::string& bytes) {
  if (master_ < 0) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void PtyPair::hang_up() {
  if (master_ >= 0) close(master_);
  // Makes a second call, as from the destructor, do nothing, and turns ok() false.
  master_ = -1;
}
