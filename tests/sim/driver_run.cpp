/*
 * Brings the program's parts up in order around a driver under test and takes them down again.
 * start loads a temporary configuration file, then the plugins, the driver, the widget timers and
 * the layout; run_ms alternates timer passes with jumps of the simulated clock; stop undoes it
 * all. Two flags record how far start came, so stop can follow a start that failed halfway.
 */
#include "tests/sim/driver_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "core/cfg.h"
#include "core/loop_input.h"
#include "core/timer.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/keypad.h"
#include "drivers/generic/layers/text.h"
#include "eval/plugin.h"
#include "tests/sim/sim_clock.h"
#include "widgets/layout.h"
#include "widgets/widget.h"
#include "widgets/widget_timer.h"

namespace {

bool plugins_started = false, driver_started = false;

// The configuration in a private file (mode 0600), as the loader demands.
bool write_config(const std::string& text, std::string& path) {
  char name[] = "/tmp/statorium-driver-run-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  path = name;
  return ok;
}

std::string value_of(const char* section, const char* key) {
  std::optional<std::string> value = config_get(section, key, "");
  return value ? *value : std::string();
}

}  // namespace

namespace driver_run {

int start(const std::string& text, int quiet) {
  stop(quiet);
  sim_clock::install();
  std::string path;
  bool written = write_config(text, path);
  int loaded = written ? config_load(path.c_str()) : -1;
  if (!path.empty()) unlink(path.c_str());
  if (loaded < 0) return -1;
  // Set before the call, as driver_started is below, so that stop also cleans up after an
  // initialisation that fails.
  plugins_started = true;
  if (plugin_init_all() < 0) return -1;
  std::string section = "Display:" + value_of(nullptr, "Display");
  std::string driver = value_of(section.c_str(), "Driver");
  driver_started = true;
  if (drv_init(section.c_str(), driver.c_str(), quiet) < 0) return -1;
  widget_timer_register();
  std::string layout = value_of(nullptr, "Layout");
  if (!layout.empty()) layout_load(layout.c_str());
  return 0;
}

void run_ms(int ms) {
  const int64_t end = sim_clock::now_ns() + static_cast<int64_t>(ms) * 1000000;
  while (sim_clock::now_ns() < end) {
    struct timespec delay{};
    if (timer_process(&delay) < 0) return;
    loop_input_poll();  // what the main loop's wait would tell: a line that hung up, a node that went
    int64_t sleep_ns = static_cast<int64_t>(delay.tv_sec) * 1000000000 + delay.tv_nsec;
    // The minimum also keeps the loop moving when the delay is zero.
    if (sleep_ns < 1000000) sleep_ns = 1000000;  // timers have millisecond resolution
    // Cuts the last step to land on end: with timers asking for 100 ms, run_ms(250) advances 100,
    // 100 and 50. No pass runs at end itself, so a timer due just then waits for the next call.
    if (sim_clock::now_ns() + sleep_ns > end) sleep_ns = end - sim_clock::now_ns();
    sim_clock::advance_ns(sleep_ns);
  }
}

int stop(int quiet) {
  int status = 0;
  if (driver_started) status = drv_quit(quiet);
  widget_quit_all();
  text_layer_reset();
  drv_reset();
  GPIS = GPOS = 0;
  get_gpi = nullptr;
  set_gpo = nullptr;
  translate_key = nullptr;
  if (plugins_started) {
    config_exit();
    plugin_exit_all();
  }
  timer_exit();
  sim_clock::uninstall();
  driver_started = plugins_started = false;
  return status;
}

}  // namespace driver_run
