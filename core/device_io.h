// Device access: every open, read, write, poll and request (ioctl) that a
// driver, a bus layer or a plugin makes on a device file goes through the
// functions below, so that tests can put a simulated device or a failing one
// in place of the kernel's.
//
// The functions behave like the system calls of the same name: a count or 0
// on success, -1 with errno set on failure.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// The operations behind the functions; the system calls unless replaced.
struct DeviceIo {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, std::size_t size);
  ssize_t (*write)(int fd, const void* buffer, std::size_t size);
  int (*request)(int fd, unsigned long request, void* arg);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout_ms);
  int (*fstat)(int fd, struct stat* status);
};

int device_open(const char* path, int flags, mode_t mode = 0);
int device_close(int fd);
ssize_t device_read(int fd, void* buffer, std::size_t size);
ssize_t device_write(int fd, const void* buffer, std::size_t size);
// Sends request with arg on fd (ioctl).
int device_request(int fd, unsigned long request, void* arg);
int device_poll(struct pollfd* fds, nfds_t count, int timeout_ms);
// The file status of fd (fstat): what kind of file a path opened.
int device_fstat(int fd, struct stat* status);

// Tests: every later call goes to replacement, which must outlive its use
// (nullptr: the system calls again). Operations left null in the
// replacement fall back to the system call.
void device_io_replace(const DeviceIo* replacement);
// Tests: replaces only the request operation (nullptr: the system's again);
// the other operations become the system calls.
using DeviceRequest = int (*)(int fd, unsigned long request, void* arg);
void device_request_replace(DeviceRequest replacement);
// The operations in use now, so that a wrapper can forward to them.
const DeviceIo& device_io_current();
// The system calls themselves.
const DeviceIo& device_io_system();

// A descriptor opened with device_open, closed with device_close when the
// owner goes away.
class DeviceFd {
 public:
  DeviceFd() = default;
  explicit DeviceFd(int fd) : fd_(fd) {}
  ~DeviceFd() { reset(); }
  DeviceFd(const DeviceFd&) = delete;
  DeviceFd& operator=(const DeviceFd&) = delete;
  DeviceFd(DeviceFd&& other) noexcept : fd_(other.release()) {}
  DeviceFd& operator=(DeviceFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor (if any) and holds fd instead. Returns the
  // result of device_close (0 when nothing was held).
  int reset(int fd = -1) {
    int status = fd_ >= 0 ? device_close(fd_) : 0;
    fd_ = fd;
    return status;
  }

 private:
  int fd_ = -1;
};
