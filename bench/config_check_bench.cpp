// Time of the configuration check (-t) on a 200 000-line configuration,
// beside the time the start itself takes to read the same file
// (config_load). Prints both and their ratio beside the reference ratio.
// Then the same for files of 1 000, 4 000 and 40 000 widgets that the layout
// places, each with a misspelt key, and the time per widget, which stays
// the same when the check is linear.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "bench/large_config.h"
#include "core/cfg.h"
#include "core/log.h"
#include "program/cmdline.h"
#include "program/config_check.h"

namespace {

constexpr int kLines = 200000;
constexpr double kReferenceRatio = 1.2;

// A display, a layout of one clock, then widgets that it does not place.
constexpr const char* kHead =
    "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n  Size '20x2'\n}\n"
    "Widget Clock {\n  class 'Text'\n  expression time()\n  width 8\n}\nLayout L {\n  Row1.Col1 'Clock'\n}\n";

// The best of three runs, in milliseconds; -1 when a run failed (a status
// other than expected).
double best_of_three(const std::function<int()>& run, int expected = 0) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    int status = run();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != expected) return -1;
    if (ms < best) best = ms;
  }
  return best;
}

// widgets widgets, each placed on a row of its own and each with a key
// that nothing reads but that is near one that is read ("widht").
std::string placed_widgets(int widgets) {
  std::string text = "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n  Size '20x4'\n}\n";
  for (int w = 0; w < widgets; ++w) {
    std::string n = std::to_string(w);
    text += "Widget W" + n + " {\n  class 'Text'\n  expression " + n + "\n  width 4\n  widht 3\n  update 1000\n}\n";
  }
  text += "Layout L {\n";
  for (int w = 0; w < widgets; ++w) text += "  Row" + std::to_string(w + 1) + ".Col1 'W" + std::to_string(w) + "'\n";
  return text + "}\n";
}

// Runs fn with the standard streams on /dev/null (the check's lines).
double quietly(const std::function<double()>& fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  int saved_out = dup(1), saved_err = dup(2);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  double result = fn();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(null);
  close(saved_out);
  close(saved_err);
  return result;
}

// The check of each widget file beside its parse; false when a run failed.
bool widget_scaling() {
  for (int widgets : {1000, 4000, 40000}) {
    std::string file = write_temporary(placed_widgets(widgets));
    if (file.empty()) return false;
    const char* name = file.c_str();
    double parse = best_of_three([&name] {
      int status = config_load(name);
      config_exit();
      return status;
    });
    Options options;
    options.config_file = name;
    double check = quietly([&options] { return best_of_three([&options] { return config_check(options); }, 1); });
    unlink(name);
    if (parse <= 0 || check < 0) return false;
    std::printf("check (-t) of %d widgets: %.1f ms (%.2f us a widget; linear: the same at every size), "
                "the start's parse: %.1f ms, ratio %.2f\n",
                widgets, check, check * 1000 / widgets, parse, check / parse);
  }
  return true;
}

}  // namespace

int main() {
  log_set_folding(false);  // as -t runs: every line written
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
  return widget_scaling() ? 0 : 1;
}
