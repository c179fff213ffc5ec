// Load time of a large configuration: 200 000 lines in sections of 100 keys
// each, read by config_load. Prints the figure beside its reference.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/large_config.h"
#include "core/cfg.h"

namespace {

constexpr int kLines = 200000;
constexpr double kReferenceMs = 1000;

}  // namespace

int main() {
  std::string file = write_temporary(large_configuration("", kLines));
  if (file.empty()) return 1;
  const char* name = file.c_str();
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    int status = config_load(name);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    config_exit();
    if (status != 0) {
      unlink(name);
      return 1;
    }
    if (ms < best) best = ms;
  }
  unlink(name);
  std::printf("config_load of %d lines: %.1f ms (reference: under %.0f ms)\n", kLines, best, kReferenceMs);
  return 0;
}
