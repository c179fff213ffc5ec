#include "tests/sim/slow_line.h"

#include <cerrno>

#include "tests/sim/sim_clock.h"

namespace {

struct SlowState {
  DeviceIo inner, slow;
  int64_t bytes_per_ms = 0;
  int64_t sent_until_ns = -1;  // the line is busy with earlier bytes until then
};
SlowState line;

ssize_t slow_write(int fd, const void* data, std::size_t size) {
  int64_t now = sim_clock::now_ns();
  if (line.sent_until_ns < now) line.sent_until_ns = now;
  // A small buffer in front of the line: a write may run 4 ms ahead.
  int64_t ahead_ns = line.sent_until_ns - now;
  int64_t room = (4000000 - ahead_ns) * line.bytes_per_ms / 1000000;
  if (room <= 0) {
    errno = EAGAIN;
    return -1;
  }
  ssize_t n = line.inner.write(fd, data, size < static_cast<std::size_t>(room) ? size : static_cast<std::size_t>(room));
  if (n > 0) line.sent_until_ns += n * 1000000 / line.bytes_per_ms;
  return n;
}

}  // namespace

SlowLine::SlowLine(int64_t bytes_per_ms) {
  line.inner = device_io_current();
  line.slow = line.inner;
  line.slow.write = slow_write;
  line.bytes_per_ms = bytes_per_ms;
  line.sent_until_ns = -1;
  device_io_replace(&line.slow);
}

SlowLine::~SlowLine() { device_io_replace(&line.inner); }
