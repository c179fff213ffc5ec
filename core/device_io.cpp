#include "core/device_io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags | O_CLOEXEC, mode); }
int system_request(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }

const DeviceIo kSystem = {system_open, ::close, ::read, ::write, system_request, ::poll, ::fstat};

DeviceIo current = kSystem;

}  // namespace

int device_open(const char* path, int flags, mode_t mode) { return current.open(path, flags, mode); }
int device_close(int fd) { return current.close(fd); }
ssize_t device_read(int fd, void* buffer, std::size_t size) { return current.read(fd, buffer, size); }
ssize_t device_write(int fd, const void* buffer, std::size_t size) { return current.write(fd, buffer, size); }
int device_request(int fd, unsigned long request, void* arg) { return current.request(fd, request, arg); }
int device_poll(struct pollfd* fds, nfds_t count, int timeout_ms) { return current.poll(fds, count, timeout_ms); }
int device_fstat(int fd, struct stat* status) { return current.fstat(fd, status); }

void device_io_replace(const DeviceIo* replacement) {
  current = kSystem;
  if (replacement == nullptr) return;
  if (replacement->open != nullptr) current.open = replacement->open;
  if (replacement->close != nullptr) current.close = replacement->close;
  if (replacement->read != nullptr) current.read = replacement->read;
  if (replacement->write != nullptr) current.write = replacement->write;
  if (replacement->request != nullptr) current.request = replacement->request;
  if (replacement->poll != nullptr) current.poll = replacement->poll;
  if (replacement->fstat != nullptr) current.fstat = replacement->fstat;
}

void device_request_replace(DeviceRequest replacement) {
  DeviceIo only_request{};
  only_request.request = replacement;
  device_io_replace(&only_request);
}

const DeviceIo& device_io_current() { return current; }
const DeviceIo& device_io_system() { return kSystem; }
