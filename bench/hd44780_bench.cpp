// HD44780 figures, each printed beside its reference:
// - a full 20x4 redraw with the default timings and busy checking off, on
//   the simulated clock, against the least time the timings allow;
// - the bytes a one-character change puts on the bus;
// - the bus time of a full 20x4 redraw on an I2C backpack at 100 kHz with
//   one byte per transfer, against the least that one-byte transfers allow;
// - ndelay on this processor for 100 ns, 1 us, 10 us and 1 ms.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"
#include "core/udelay.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_hd44780.h"
#include "tests/sim/sim_i2c.h"
#include "tests/sim/sim_parport.h"

namespace {

// Default timings of the driver.
constexpr int64_t kExecNs = 80000, kPulseNs = 450, kSetupNs = 140;

// The display section's bus keys.
constexpr const char* kParportKeys = "  Port '/dev/parport0'\n";
constexpr const char* kBackpackKeys =
    "  Bus 'i2c'\n  Port '/dev/i2c-0'\n  Device 32\n  Bits 4\n  Wire.RS 'DB0'\n  Wire.RW 'DB1'\n"
    "  Wire.ENABLE 'DB2'\n  Wire.BACKLIGHT 'DB3'\n  Wire.DB4 'DB4'\n  Wire.DB5 'DB5'\n  Wire.DB6 'DB6'\n"
    "  Wire.DB7 'DB7'\n";

std::string config(const char* bus_keys = kParportKeys) {
  std::string text =
      "Display 'LCD'\nLayout 'L'\n"
      "Display LCD {\n  Driver 'HD44780'\n" + std::string(bus_keys) + "  Size '20x4'\n}\nLayout L {\n";
  for (int row = 1; row <= 4; ++row) {
    std::string name = "R" + std::to_string(row);
    text += "  Row" + std::to_string(row) + " {\n    Col1 '" + name + "'\n  }\n";
  }
  text += "}\n";
  for (int row = 1; row <= 4; ++row)
    text += "Widget R" + std::to_string(row) + " {\n  class 'Text'\n  expression '" +
            std::string(20, static_cast<char>('A' + row)) + "'\n  width 20\n  update 1000\n}\n";
  return text;
}

// The simulated port and controller have to be in place before the driver starts, and the port is
// removed only after the driver has stopped.
void simulated_figures() {
  sim_parport::install();
  sim_hd44780::Options options;
  options.busy = sim_hd44780::Busy::kNever;
  sim_hd44780::reset(options);
  sim_hd44780::Wiring wiring;
  wiring.rs = 0x02;
  wiring.enable[0] = 0x01;
  sim_hd44780::attach_parport(8, wiring);
  if (driver_run::start(config()) != 0) {
    std::printf("the driver did not start\n");
    return;
  }
  driver_run::run_ms(100);

  // Both readings come from the simulated clock, so the difference is time on the simulated bus,
  // not time spent by this processor.
  int64_t start = sim_clock::now_ns();
  text_layer_redraw();
  int64_t redraw = sim_clock::now_ns() - start;
  // 80 characters plus one address command for each of 4 rows, at 80000 + 450 + 140 = 80590 ns a
  // transfer: 84 transfers make 6769560 ns, printed as 6.770 ms.
  int64_t least = 80 * (kExecNs + kPulseNs + kSetupNs) + 4 * (kExecNs + kPulseNs + kSetupNs);
  std::printf("full 20x4 redraw:           %9.3f ms   least the timings allow %9.3f ms   ratio %.3f (target <= 1.2)\n",
              static_cast<double>(redraw) / 1e6, static_cast<double>(least) / 1e6,
              static_cast<double>(redraw) / static_cast<double>(least));
  std::printf("  (the reference counts an address set-up per data byte; the driver sets RS up once per run)\n");

  // The operation log is not cleared, so its present length marks where the change begins.
  std::size_t before = sim_hd44780::controller(0).ops.size();
  // Changes the layout buffer directly: row 2, column 7, both counted from 0, with LCOLS cells to
  // a row. That row holds 'D', so '*' is a real change. The update below must name the same cell
  // and covers just 1 by 1.
  text_layer_layout_cells()[2 * LCOLS + 7] = '*';
  text_layer_update(2, 7, 1, 1);
  const auto& ops = sim_hd44780::controller(0).ops;
  int commands = 0, data = 0;
  // The conditional yields the counter itself, so the increment applies to data or commands
  // according to the operation.
  for (std::size_t i = before; i < ops.size(); ++i) (ops[i].data ? data : commands)++;
  std::printf("one-character change:       %d address command(s) + %d data byte(s)   (target 1 + 1)\n", commands,
              data);
  driver_run::stop();
  sim_parport::uninstall();
}

// The common backpack at 100 kHz: each byte is nine clocks (start and stop
// conditions are not counted, neither here nor in the reference). A nibble
// needs at least two one-byte transfers (enable high, enable low), each an
// address byte and a data byte: 8 bytes per character or command.
void i2c_figures() {
  sim_i2c::Options bus;
  bus.byte_ns = 90000;
  sim_i2c::install(bus);
  sim_hd44780::Options options;
  options.busy = sim_hd44780::Busy::kNever;
  sim_hd44780::reset(options);
  sim_hd44780::attach_i2c(sim_hd44780::common_backpack());
  if (driver_run::start(config(kBackpackKeys)) != 0) {
    std::printf("the driver did not start on I2C\n");
    sim_i2c::uninstall();
    return;
  }
  driver_run::run_ms(100);
  const std::size_t transfers_before = sim_i2c::transfers().size();
  const int64_t start = sim_clock::now_ns();
  text_layer_redraw();
  const int64_t redraw = sim_clock::now_ns() - start;
  const std::size_t transfers = sim_i2c::transfers().size() - transfers_before;
  const int64_t least = (80 + 4) * 4 * 2 * bus.byte_ns;
  std::printf("I2C 20x4 redraw at 100 kHz: %9.3f ms   least one-byte transfers allow %9.3f ms   ratio %.3f (target "
              "<= 1.2)\n",
              static_cast<double>(redraw) / 1e6, static_cast<double>(least) / 1e6,
              static_cast<double>(redraw) / static_cast<double>(least));
  std::printf("  (%zu one-byte transfers for 84 bytes; the time includes the four address commands' 80 us waits; "
              "%zu timing violations, backlight %s)\n",
              transfers, sim_hd44780::violations().size(), sim_hd44780::backlight() ? "on" : "off");
  driver_run::stop();
  sim_i2c::uninstall();
}

// Real time, unlike sim_clock::now_ns above, because ndelay is measured on the actual processor.
int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void ndelay_figures() {
  udelay_init();
  std::printf("ndelay on this processor (%s loop):\n", udelay_tick_rate() != 0 ? "time-stamp counter" : "clock");
  for (uint32_t ns : {100u, 1000u, 10000u, 1000000u}) {
    // Fewer runs for the longest delay: 200 runs of 1 ms already take at least 0.2 s.
    const int runs = ns >= 1000000 ? 200 : 2000;
    std::vector<int64_t> took;
    for (int i = 0; i < runs; ++i) {
      int64_t t0 = now_ns();
      ndelay(ns);
      // The time includes the cost of reading the clock, which weighs most on the 100 ns delay.
      took.push_back(now_ns() - t0);
    }
    std::sort(took.begin(), took.end());
    // The median keeps a few interrupted runs from distorting the figure, while the shortest run
    // shows whether ndelay ever returned early. A median of 10500 ns for 10000 ns prints as +5.0
    // %.
    const double median = static_cast<double>(took[took.size() / 2]);
    std::printf("  %8u ns: shortest %9lld ns, median %9.0f ns (+%.1f %%)   reference: never shorter%s\n", ns,
                static_cast<long long>(took.front()), median, (median / ns - 1) * 100,
                ns >= 10000 ? ", at most 10 % longer" : "");
  }
}

}  // namespace

int main() {
  simulated_figures();
  i2c_figures();
  ndelay_figures();
  return 0;
}
