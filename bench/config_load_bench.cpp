// Load time of a large configuration: 200 000 lines in sections of 100 keys
// each, read by config_load. Prints the figure beside its reference.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/cfg.h"

namespace {

constexpr int kLines = 200000;
constexpr double kReferenceMs = 1000;

// A full section is 100 lines: the opening line, 98 keys and the closing brace, so 200000 lines
// make 2000 sections. Values differ throughout: key 5 of section 3 gets 305.
std::string large_configuration() {
  std::string text;
  int lines = 0;
  for (int section = 0; lines < kLines; ++section) {
    text += "Widget W" + std::to_string(section) + " {\n";
    ++lines;
    // The limit of kLines - 1 reserves the last line for the closing brace.
    for (int key = 0; key < 98 && lines < kLines - 1; ++key, ++lines) {
      text += "  key" + std::to_string(key) + " 'value " + std::to_string(section * 100 + key) + "'\n";
    }
    text += "}\n";
    ++lines;
  }
  return text;
}

}  // namespace

int main() {
  // A writable array, because mkstemp replaces the X characters in place; the name is then used
  // for loading and unlinking.
  char name[] = "/tmp/statorium-bench-config-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return 1;
  std::string text = large_configuration();
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written) return 1;
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    int status = config_load(name);
    // Taken before config_exit, so the cost of unloading stays out of the figure.
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    config_exit();
    if (status != 0) {
      unlink(name);
      return 1;
    }
    // The shortest of three runs is the one least disturbed by other load.
    if (ms < best) best = ms;
  }
  unlink(name);
  std::printf("config_load of %d lines: %.1f ms (reference: under %.0f ms)\n", kLines, best, kReferenceMs);
  return 0;
}
