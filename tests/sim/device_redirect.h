// Device files that a test cannot have, played by other files: from now on
// opening path through the device seam opens replacement instead (a fixture,
// a pseudo-terminal, a FIFO). Other paths open as usual.
#pragma once

#include <string>

namespace device_redirect {

void add(const std::string& path, const std::string& replacement);
// Forgets every redirection and puts back the seam's earlier operations.
void clear();

struct Scope {
  Scope() = default;
  ~Scope() { clear(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace device_redirect
