// Bytes on the serial line for a full redraw of a layout that fills every
// cell, and for a change of one character in the middle of the first row,
// per protocol of the serial drivers, next to the fewest bytes the protocol
// could do it with (cursor moves only where a row starts, or where the
// changed character is). Each driver runs on its simulated module on a
// pseudo-terminal with the simulated clock; only what the driver sends is
// counted, not the module's answers.
//
// Usage: statorium_bench_serial
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/flags.h"
#include "eval/evaluator.h"
#include "eval/result.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_beckmann_egle.h"
#include "tests/sim/sim_crystalfontz.h"
#include "tests/sim/sim_matrixorbital.h"

namespace {

struct Protocol {
  const char* name;
  const char* driver;
  const char* model;
  int rows, cols;
  int full_minimum, change_minimum;  // bytes
};

// Minimums: a cursor move (or a packet header) per row plus the text; for
// one character the move and the character.
const Protocol kProtocols[] = {
    // home (1) + 20, then per row: 17 col row (3) + 20
    {"Crystalfontz byte stream (634)", "Crystalfontz", "634", 4, 20, 1 + 20 + 3 * 23, 3 + 1},
    // one line command (4 + 16) per row, a whole line for any change
    {"Crystalfontz 633 packets (16x2)", "Crystalfontz", "633", 2, 16, 2 * 20, 20},
    // command 31: 4 + column, row + text per row
    {"Crystalfontz 635 packets", "Crystalfontz", "635", 4, 20, 4 * 26, 4 + 2 + 1},
    // 0xFE 'G' column row + text per row
    {"MatrixOrbital", "MatrixOrbital", "LK204-25", 4, 20, 4 * 24, 4 + 1},
    // ESC '[' row ';' column 'H' + text per row
    {"Beckmann+Egle MT", "Beckmann+Egle", "MT20x4", 4, 20, 4 * 26, 6 + 1},
    // ESC 'L' 'C' row column 0x01 + text per row
    {"Beckmann+Egle CT", "Beckmann+Egle", "CT20x4", 4, 20, 4 * 26, 6 + 1},
};

// Every cell filled; the fifth character of row 1 comes from the variable c.
std::string config(const Protocol& p, const std::string& port) {
  std::string text =
      "Display 'D'\nLayout 'L'\nVariables {\n c 'e'\n}\n"
      "Display D {\n Driver '" +
      std::string(p.driver) + "'\n Model '" + p.model + "'\n Port '" + port + "'\n}\n";
  std::string layout = "Layout L {\n";
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  for (int r = 0; r < p.rows; ++r) {
    std::string row = letters.substr(static_cast<std::size_t>(r), static_cast<std::size_t>(p.cols));
    std::string expression = r == 0 ? "'" + row.substr(0, 4) + "' . c . '" + row.substr(5) + "'" : "'" + row + "'";
    text += "Widget R" + std::to_string(r) + " {\n class 'Text'\n expression " + expression + "\n width " +
            std::to_string(p.cols) + "\n update 100\n}\n";
    layout += " Row" + std::to_string(r + 1) + " {\n  Col1 'R" + std::to_string(r) + "'\n }\n";
  }
  return text + layout + "}\n";
}

void evaluate(const char* text) {
  Expression tree;
  Result result;
  if (eval_compile(text, tree) == 0) eval_tree(tree, result);
  eval_free_tree(tree);
}

// The counts of one protocol: full redraw and one-character change.
bool measure(const Protocol& p, int& full, int& change) {
  PtyPair pty;
  std::unique_ptr<SimCrystalfontz> cf;
  std::unique_ptr<SimMatrixOrbital> mo;
  std::unique_ptr<SimBeckmannEgle> be;
  std::function<const std::string&()> received;
  std::function<void()> forget;
  std::string driver = p.driver;
  if (driver == "Crystalfontz") {
    cf = std::make_unique<SimCrystalfontz>(pty, std::stoi(p.model));
    received = [&]() -> const std::string& { return cf->received(); };
    forget = [&] { cf->clear_received(); };
  } else if (driver == "MatrixOrbital") {
    mo = std::make_unique<SimMatrixOrbital>(pty, 0x09, p.rows, p.cols, 2);
    received = [&]() -> const std::string& { return mo->received(); };
    forget = [&] { mo->clear_received(); };
  } else {
    be = std::make_unique<SimBeckmannEgle>(pty, p.model[0] == 'C', p.rows, p.cols);
    received = [&]() -> const std::string& { return be->received(); };
    forget = [&] { be->clear_received(); };
  }
  if (driver_run::start(config(p, pty.slave_path())) < 0) return false;
  forget();
  driver_run::run_ms(50);
  pty.read_available();  // nothing may stay unread
  full = static_cast<int>(received().size());
  forget();
  evaluate("c = 'E'");
  driver_run::run_ms(150);
  change = static_cast<int>(received().size());
  driver_run::stop();
  return true;
}

}  // namespace

int main() {
  foreground = 1;
  std::printf("%-34s %12s %9s %12s %9s\n", "protocol", "full redraw", "minimum", "one change", "minimum");
  for (const Protocol& p : kProtocols) {
    int full = 0, change = 0;
    if (!measure(p, full, change)) {
      std::printf("%-34s did not start\n", p.name);
      return 1;
    }
    std::printf("%-34s %12d %9d %12d %9d\n", p.name, full, p.full_minimum, change, p.change_minimum);
  }
  return 0;
}
