// Figures of the USBMonitorScreen driver on its simulated screens (a pty
// and the simulated clock), printed beside their references:
// 1. Bytes on the line for one clock tick of the example dashboard (its
//    figures fixed, as in its README picture, so only the clock changes),
//    against one full frame; target: under 2 %.
// 2. Time from the start to the first full picture on a line of 169 kB/s
//    (the slowest rate the sources' logs show for a full frame on
//    revision A under Linux: 1.813 s for 480x320), with "Model" set and
//    without it (a 3.5" revision A unit does not answer the hello).
//
//   build/bench/statorium_bench_usb_screen
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "drivers/drv_USBMonitorScreen.h"
#include "drivers/generic/drv.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_usb_screen_a.h"
#include "tests/sim/slow_line.h"

namespace {

constexpr long long kFullFrame = 320LL * 480 * 2 + 6;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void replace(std::string& text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

// The dashboard of the README picture on the pty; the clock a counter that
// the timer below moves once a second.
std::string dashboard(const std::string& port, bool model) {
  std::string text = read_file(std::string(STATORIUM_SOURCE_DIR) + "/docs/pictures/dashboard-320x480.conf");
  replace(text, "Driver 'USBMonitorScreen'",
          "Driver 'USBMonitorScreen'\n    Port '" + port + "'" + (model ? "\n    Model 'RevA-3.5'" : ""));
  replace(text, "expression '14:03:27'", "expression '14:03:' . (10 + tick)");
  replace(text, "Variables {", "Variables {\n    tick 0");
  replace(text, "    Timer1 'Sample'", "    Timer1 'Sample'\n    Timer3 'Tick'");
  return text + "Widget Tick {\n class 'Timer'\n expression tick = tick + 1\n update 1000\n}\n";
}

struct Screen {
  PtyPair pty;
  SimScreenA sim{0};
  Screen() {
    pty.serve([this] { sim.feed(pty.read_available()); });
  }
};

void clock_tick() {
  Screen screen;
  if (driver_run::start(dashboard(screen.pty.slave_path(), true)) != 0) return;
  driver_run::run_ms(2500);
  long long before = screen_sender::bytes_sent();
  int bitmaps = static_cast<int>(screen.sim.bitmaps().size());
  driver_run::run_ms(1000);
  long long tick = screen_sender::bytes_sent() - before;
  int rects = static_cast<int>(screen.sim.bitmaps().size()) - bitmaps;
  driver_run::stop();
  std::printf("clock tick on the example dashboard: %lld bytes in %d bitmap(s), %.2f %% of a full frame "
              "(%lld bytes; target: under 2 %%)\n",
              tick, rects, 100.0 * tick / kFullFrame, kFullFrame);
}

void first_picture(bool model) {
  Screen screen;
  SlowLine line(169);
  if (driver_run::start(dashboard(screen.pty.slave_path(), model)) != 0) return;
  while (screen.sim.bitmaps().empty() && sim_clock::now_ns() - sim_clock::origin_ns() < 30000000000LL)
    driver_run::run_ms(10);
  double seconds = (sim_clock::now_ns() - sim_clock::origin_ns()) / 1e9;
  driver_run::stop();
  std::printf("first full picture at 169 kB/s, %s: %.2f s (reference: 1.813 s for a full frame on this line; "
              "+1 s without an answer to the hello)\n",
              model ? "Model set" : "no Model, no hello answer", seconds);
}

}  // namespace

int main() {
  clock_tick();
  first_picture(true);
  first_picture(false);
  return 0;
}
