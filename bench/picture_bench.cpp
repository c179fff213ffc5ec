// The cost of one picture of the picture mode (-o), beside its reference:
// rendering a full 20x4 character module (every cell lit, bars in
// user-defined characters) and a full 240x128 pixel display, each on its own
// and with the PNG written and renamed into place. A picture is made after
// a pass that changed the display, at most once a second for the usual
// layout, so the reference is 1 % of that second: 10 ms.
// Usage: statorium_bench_picture [pictures per figure, default 200]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "drivers/generic/picture/preview.h"
#include "tests/sim/driver_run.h"

namespace {

double cpu_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Widgets filling a display of rows text rows with 20-character texts and
// 10-cell bars at changing values.
std::string full_layout(int rows) {
  std::string text, layout = "Layout L {\n";
  for (int r = 1; r <= rows; ++r) {
    std::string n = std::to_string(r);
    text += "Widget T" + n + " {\n class 'Text'\n expression 'Row " + n + " 0123456789'\n width 10\n update 100\n}\n";
    text += "Widget B" + n + " {\n class 'Bar'\n expression " + std::to_string(r * 11) +
            "\n expression2 " + std::to_string(r * 17) + "\n min 0\n max 100\n length 10\n update 100\n}\n";
    layout += " Row" + n + ".Col1 'T" + n + "'\n Row" + n + ".Col11 'B" + n + "'\n";
  }
  return text + layout + "}\n";
}

void measure(const char* name, const std::string& display, int rows, int count) {
  std::string path = "/tmp/statorium-bench-picture-" + std::to_string(getpid()) + ".png";
  preview_begin(path, false);
  std::string config = "Display 'P'\nLayout 'L'\nDisplay P {\n" + display + "}\n" + full_layout(rows);
  if (driver_run::start(config) != 0) {
    std::printf("%s: the display did not start\n", name);
    std::exit(1);
  }
  driver_run::run_ms(200);
  double start = cpu_seconds();
  std::size_t pixels = 0;
  for (int i = 0; i < count; ++i) pixels += preview_picture().rgb.size() / 3;
  double render_ms = (cpu_seconds() - start) * 1e3 / count;
  start = cpu_seconds();
  for (int i = 0; i < count; ++i) {
    preview_changed();
    preview_pass();
  }
  double write_ms = (cpu_seconds() - start) * 1e3 / count;
  std::printf("%-28s %7zu picture pixels: render %.3f ms, render and write %.3f ms (reference: at most 10 ms)\n", name,
              pixels / count, render_ms, write_ms);
  driver_run::stop();
  preview_reset();
  unlink(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 200;
  if (count < 1) count = 1;
  std::printf("one picture of the picture mode, CPU time, mean of %d:\n", count);
  measure("20x4 character module", " Driver 'HD44780'\n Size '20x4'\n", 4, count);
  measure("240x128 graphic display", " Driver 'T6963'\n Size '240x128'\n font '6x8'\n", 16, count);
  return 0;
}
