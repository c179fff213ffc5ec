// Bytes on the line for a full 20x4 redraw and for a one-character change,
// for each serial character-display protocol, next to the fewest bytes the
// protocol itself allows. Each driver runs against its simulated module on
// a pseudo-terminal, so the counts are what goes over a real line.
//
//   build/bench/statorium_bench_serial2
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_cwlinux.h"
#include "tests/sim/sim_lcdterm.h"
#include "tests/sim/sim_milford.h"
#include "tests/sim/sim_simplelcd.h"
#include "tests/sim/sim_wincor.h"
#include "tests/unit/serial_display_env.h"

namespace {

constexpr int kRows = 4, kCols = 20;

struct Protocol {
  const char* name;
  const char* driver;
  const char* keys;
  std::function<std::unique_ptr<SimSerialModule>()> module;
  int changed_row;   // where the one-character change happens
  int full_minimum;  // fewest bytes for all 80 cells
  int one_minimum;   // fewest bytes for the one cell
  const char* why;   // how the minimum is reached
};

// Minimums, per protocol:
// - Cwlinux: line wrap is off, so every row needs its 5-byte cursor frame.
// - MilfordInstruments, LCDTerm: the controller's address counter runs from
//   row 0 into row 2 and from row 1 into row 3, so two address instructions
//   reach all 80 cells (LCDTerm: every byte behind its prefix).
// - WincorNixdorf, SimpleLCD VT100: ESC [ row ; column H with no padding
//   digit (6 bytes up to column 9, 7 from column 10) before each row.
// - SimpleLCD dumb: only the last row can be rewritten in place; anything
//   above it needs the whole screen again, "\r\n" and 20 cells per row.
const Protocol kProtocols[] = {
    {"Cwlinux CW12232", "Cwlinux", " Model 'CW12232'\n", [] { return std::make_unique<SimCwlinux>("CW12232"); },
     2, 4 * (5 + 20), 5 + 1, "cursor frame per row"},
    {"MilfordInstruments MI420", "MilfordInstruments", " Model 'MI420'\n",
     [] { return std::make_unique<SimMilford>(kRows, kCols); }, 2, 2 * (2 + 40), 2 + 1, "two address runs of 40"},
    {"WincorNixdorf BA66", "WincorNixdorf", " Model 'BA66'\n",
     [] { return std::make_unique<SimWincor>(kRows, kCols); }, 2, 4 * (6 + 20), 7 + 1, "shortest cursor sequence"},
    {"LCDTerm 20x4", "LCDTerm", " Size '20x4'\n", [] { return std::make_unique<SimLcdTerm>(kRows, kCols); }, 2,
     2 * 2 + 80 * 2, 2 + 2, "two address runs, 2 bytes per cell"},
    {"SimpleLCD vt100", "SimpleLCD", " Size '20x4'\n Model 'vt100'\n",
     [] { return std::make_unique<SimTerminal>(kRows, kCols, true); }, 2, 4 * (6 + 20), 7 + 1,
     "shortest cursor sequence"},
    {"SimpleLCD dumb", "SimpleLCD", " Size '20x4'\n",
     [] { return std::make_unique<SimTerminal>(kRows, kCols, false); }, 2, 4 * (2 + 20), 4 * (2 + 20),
     "one whole screen"},
    {"SimpleLCD dumb, last row", "SimpleLCD", " Size '20x4'\n",
     [] { return std::make_unique<SimTerminal>(kRows, kCols, false); }, 3, 4 * (2 + 20), 1 + 20,
     "\"\\r\" and the row"},
};

struct Counts {
  long full = -1, one = -1;
};

Counts measure(const Protocol& p) {
  std::unique_ptr<SimSerialModule> module = p.module();
  Counts counts;
  if (driver_run::start(serial_env::config(p.driver, module->port(), p.keys)) != 0) return counts;
  char* cells = text_layer_layout_cells();
  for (int i = 0; i < kRows * kCols; ++i) cells[i] = static_cast<char>('A' + i % 26);
  module->clear_received();
  text_layer_update(0, 0, kRows, kCols);
  counts.full = static_cast<long>(module->received().size());
  cells[p.changed_row * kCols + 10] = '#';
  module->clear_received();
  text_layer_update(0, 0, kRows, kCols);
  counts.one = static_cast<long>(module->received().size());
  driver_run::stop();
  return counts;
}

}  // namespace

int main() {
  std::printf("%-26s %14s %14s   %s\n", "protocol", "full 20x4", "one character", "minimum by");
  std::printf("%-26s %14s %14s\n", "", "sent / min", "sent / min");
  for (const Protocol& p : kProtocols) {
    Counts c = measure(p);
    std::printf("%-26s %6ld / %-5d %6ld / %-5d   %s\n", p.name, c.full, p.full_minimum, c.one, p.one_minimum, p.why);
  }
  return 0;
}
