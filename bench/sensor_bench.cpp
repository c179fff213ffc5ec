// The cost of a sensor value: a read of a hwmon value (the file kept open,
// read again from its start) beside the i2c_sensors read of the same file
// (opened, read and closed each time), both through the evaluator as a
// widget calls them, and the calls answered from the 250 ms cache.
//
// The tree is a copy of an Intel PC's in a temporary directory: regular
// files, so the figures are the plugins' own cost around the kernel's read;
// on sysfs each read adds the driver's read-out, the same for both.
// Usage: statorium_bench_sensors [calls]   (default 20000)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/clock.h"
#include "core/flags.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "plugins/plugin_hwmon.h"
#include "plugins/plugin_i2c_sensors.h"

namespace {

namespace fs = std::filesystem;

int64_t fake_now_us = 1'000'000'000;
int64_t fake_clock() { return fake_now_us; }

void write_file(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// Six chips as a PC has them, the CPU's fourth.
void build_tree(const std::string& root) {
  const char* names[] = {"acpitz", "nvme", "nvme", "coretemp", "nct6775", "iwlwifi_1"};
  for (int n = 0; n < 6; ++n) {
    std::string dir = root + "/sys/class/hwmon/hwmon" + std::to_string(n) + "/";
    write_file(dir + "name", std::string(names[n]) + "\n");
    write_file(dir + "temp1_input", "45000\n");
    write_file(dir + "temp1_label", n == 3 ? "Package id 0\n" : "Composite\n");
    for (int core = 2; core < 10; ++core) {
      write_file(dir + "temp" + std::to_string(core) + "_input", "44000\n");
      write_file(dir + "temp" + std::to_string(core) + "_label", "Core " + std::to_string(core - 2) + "\n");
    }
  }
}

// Nanoseconds per evaluation of expression; step_us moves the clock before
// each call (past the cache window, or not).
double per_call_ns(const char* expression, int calls, int64_t step_us) {
  Expression tree;
  if (eval_compile(expression, tree) != 0) {
    std::fprintf(stderr, "does not compile: %s\n", expression);
    std::exit(1);
  }
  Result result;
  eval_tree(tree, result);  // finds the file
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    fake_now_us += step_us;
    eval_tree(tree, result);
  }
  auto end = std::chrono::steady_clock::now();
  if (result_to_number(&result) != 45) {
    std::fprintf(stderr, "%s gave '%s'\n", expression, result_text(&result));
    std::exit(1);
  }
  result_clear(result);
  eval_free_tree(tree);
  return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

// Nanoseconds of the first call of a new sensor: the search of the tree.
double first_call_ns(int calls) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    plugin_exit_hwmon();
    Expression tree;
    eval_compile("hwmon::temp('coretemp', 'Package id 0')", tree);
    Result result;
    eval_tree(tree, result);
    result_clear(result);
    eval_free_tree(tree);
  }
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (calls < 1) calls = 20000;
  char pattern[] = "/tmp/statorium-bench-sensors-XXXXXX";
  std::string root = mkdtemp(pattern);
  build_tree(root);
  foreground = 1;
  clock_set_source(&fake_clock);
  hwmon_set_root(root.c_str());
  i2c_sensors_set_root(root.c_str());
  plugin_init_hwmon();
  plugin_init_i2c_sensors();

  constexpr int64_t kPastWindowUs = 251'000, kWithinWindowUs = 1;
  double i2c_read = per_call_ns("i2c_sensors('temp1_input')", calls, kPastWindowUs);
  double hwmon_read = per_call_ns("hwmon::temp('coretemp', 'Package id 0')", calls, kPastWindowUs);
  double cpu_read = per_call_ns("hwmon::cpu_temp()", calls, kPastWindowUs);
  double i2c_cached = per_call_ns("i2c_sensors('temp1_input')", calls, kWithinWindowUs);
  double hwmon_cached = per_call_ns("hwmon::temp('coretemp', 'Package id 0')", calls, kWithinWindowUs);
  double search = first_call_ns(calls / 20 + 1);

  std::printf("sensor value, ns per call (%d calls; 6 chips of 9 labelled temperatures)\n", calls);
  std::printf("  read         hwmon::temp %8.0f   hwmon::cpu_temp %8.0f   reference i2c_sensors %8.0f   ratio %.2f\n",
              hwmon_read, cpu_read, i2c_read, hwmon_read / i2c_read);
  std::printf("  from cache   hwmon::temp %8.0f   reference i2c_sensors %8.0f   ratio %.2f\n", hwmon_cached,
              i2c_cached, hwmon_cached / i2c_cached);
  std::printf("  first call (search of the tree, then open and read): %.0f ns, once per sensor\n", search);

  plugin_exit_hwmon();
  plugin_exit_i2c_sensors();
  eval_free_functions();
  clock_set_source(nullptr);
  fs::remove_all(root);
  return 0;
}
