// Time of the configuration check (-t) on a 200 000-line configuration,
// beside the time the start itself takes to read the same file
// (config_load). Prints both and their ratio beside the reference ratio.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "bench/large_config.h"
#include "core/cfg.h"
#include "program/cmdline.h"
#include "program/config_check.h"

namespace {

constexpr int kLines = 200000;
constexpr double kReferenceRatio = 1.2;

// A display, a layout of one clock, then widgets that it does not place.
constexpr const char* kHead =
    "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n  Size '20x2'\n}\n"
    "Widget Clock {\n  class 'Text'\n  expression time()\n  width 8\n}\nLayout L {\n  Row1.Col1 'Clock'\n}\n";

// The best of three runs, in milliseconds; -1 when a run failed.
double best_of_three(const std::function<int()>& run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    int status = run();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) return -1;
    if (ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main() {
  std::string file = write_temporary(large_configuration(kHead, kLines));
  if (file.empty()) return 1;
  const char* name = file.c_str();

  double parse = best_of_three([&name] {
    int status = config_load(name);
    config_exit();
    return status;
  });
  Options options;
  options.config_file = name;
  // The check's "configuration ok" lines go away; the figure is printed after.
  std::fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  double check = best_of_three([&options] { return config_check(options); });
  std::fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
  unlink(name);
  if (parse <= 0 || check < 0) return 1;
  std::printf("check (-t) of %d lines: %.1f ms, the start's parse: %.1f ms, ratio %.2f (reference: within %.1fx)\n",
              kLines, check, parse, check / parse, kReferenceRatio);
  return 0;
}
