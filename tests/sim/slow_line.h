// A line of limited speed for the serial displays' tests and benchmarks:
// writes through the device seam take at most bytes_per_ms for each
// millisecond of the simulated clock since the last byte went, and meet
// EAGAIN when the line is full, as a real port's buffer does.
#pragma once

#include <cstdint>

#include "core/device_io.h"

class SlowLine {
 public:
  // Wraps the seam's operations in use now (a pty's serve, for example).
  explicit SlowLine(int64_t bytes_per_ms);
  ~SlowLine();
  SlowLine(const SlowLine&) = delete;
  SlowLine& operator=(const SlowLine&) = delete;
};
