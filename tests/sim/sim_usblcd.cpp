/*
 * Offers one display over two routes, USB bulk transfers and a device file, which both end in
 * receive, where the escape pairs are decoded. For the file route, attach_file puts wrappers over
 * the device operations in use; they handle the attached path and its descriptor and hand
 * everything else to the saved operations. One display can be attached at a time.
 */
#include "tests/sim/sim_usblcd.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/device_io.h"

namespace {

SimUsblcd* attached = nullptr;  // the device behind the file
std::string attached_path;
DeviceIo inner{};

int file_open(const char* path, int flags, mode_t mode) {
  if (attached == nullptr || attached_path != path) return inner.open(path, flags, mode);
  if (!attached->file_present) return errno = ENOENT, -1;
  // Opening /dev/null yields a real descriptor number that no other open file shares, so the
  // wrappers can recognise it. Data written to it goes to receive instead.
  int fd = inner.open("/dev/null", O_WRONLY | O_CLOEXEC, 0);
  if (fd >= 0) attached->file_fd = fd;
  return fd;
}

int file_close(int fd) {
  // Forgotten at close because the system may give the same number to another file next.
  if (attached != nullptr && fd == attached->file_fd) attached->file_fd = -1;
  return inner.close(fd);
}

ssize_t file_write(int fd, const void* buffer, std::size_t size) {
  if (attached == nullptr || fd != attached->file_fd) return inner.write(fd, buffer, size);
  if (!attached->file_present) return errno = ENODEV, -1;
  ++attached->file_writes;
  ++attached->requests;
  attached->receive(static_cast<const unsigned char*>(buffer), static_cast<int>(size));
  return static_cast<ssize_t>(size);
}

int file_request(int fd, unsigned long request, void* arg) {
  if (attached == nullptr || fd != attached->file_fd) return inner.request(fd, request, arg);
  const std::string* text = request == 2   ? &attached->driver_version
                            : request == 1 ? &attached->hardware_version
                                           : nullptr;
  if (text == nullptr) return errno = ENOTTY, -1;
  // strncpy fills up with zeros to 127 bytes, so arg must have room for that many even when the
  // text is short.
  std::strncpy(static_cast<char*>(arg), text->c_str(), 127);
  return 0;
}

DeviceIo file_ops{};

}  // namespace

SimUsblcd::SimUsblcd(int r, int c) : rows(r), cols(c) {
  descriptor.name = "007";
  descriptor.vendor = 0x10D2;
  descriptor.product = 0x0001;
  descriptor.release = 0x0103;
}

SimUsblcd::~SimUsblcd() {
  if (attached != this) return;
  attached = nullptr;
  device_io_replace(&inner);
}

void SimUsblcd::attach_file(const std::string& path) {
  // Wraps only once: saving the operations again while the wrappers are in place would make inner
  // point back at them, and each call would recurse without end.
  if (attached == nullptr) {
    inner = device_io_current();
    file_ops = inner;
    file_ops.open = file_open;
    file_ops.close = file_close;
    file_ops.write = file_write;
    file_ops.request = file_request;
    device_io_replace(&file_ops);
  }
  attached = this;
  attached_path = path;
}

int SimUsblcd::bulk_write(int endpoint, const unsigned char* b, int size) {
  if (endpoint != 1 || claimed != 0) return -32;
  receive(b, size);
  return size;
}

void SimUsblcd::receive(const unsigned char* b, int size) {
  bytes += size;
  largest = std::max(largest, size);
  stream.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    // The flag outlives the call, so a pair split over two transfers still decodes. For example 00
    // 01 41 clears the display and then writes 'A', while 00 00 writes character 0.
    if (escaped_) {
      escaped_ = false;
      b[i] == 0 ? lcd.data(0) : lcd.command(b[i]);
    } else if (b[i] == 0) {
      escaped_ = true;
    } else {
      lcd.data(b[i]);
    }
  }
  if (escaped_) ++split_escapes;
}
