// The simulated hardware of one driver start in a unit test: the parts
// (simulated devices, ports, pseudo-terminals) live as long as the bench and
// go newest first, and the configuration text names them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/sim_parport.h"

namespace start_bench {

// The simulated hardware of one start, torn down with it.
struct Bench {
  std::string config;                    // the configuration text of the start
  std::string serial_port;               // the port whose lock file must be gone, or ""
  std::vector<std::shared_ptr<void>> parts;  // sims, in the order they were made

  Bench() = default;
  Bench(Bench&&) = default;
  Bench& operator=(Bench&&) = default;
  // The newest part goes first: a module before the port it listens on.
  ~Bench() {
    while (!parts.empty()) parts.pop_back();
  }
};

// Makes a part of the bench from args; it lives as long as the bench.
template <typename T, typename... Args>
T& add(Bench& bench, Args&&... args) {
  auto part = std::make_shared<T>(std::forward<Args>(args)...);
  bench.parts.push_back(part);
  return *part;
}

// The simulated parallel port on /dev/parport0 (and raw at 0x378).
struct ParportScope {
  ParportScope() { sim_parport::install(); }
  ~ParportScope() { sim_parport::uninstall(); }
};

}  // namespace start_bench
