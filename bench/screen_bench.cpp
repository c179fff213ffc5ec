// Per-pass costs of the screen, beside their references:
//   bars: CPU per pass for 8, 16, 32 and 64 two-cell bars with distinct,
//         changing values on a 4x40 display with eight user-defined
//         characters; each doubling of the bars should at most double it.
//   text widgets: CPU per widget update for 1, 10, 100 and 256 text widgets
//         on the NULL display, run by the real timers and main-loop wait;
//         256 widgets at 100 ms should stay below 1 % of a core.
// Usage: statorium_bench_screen [seconds per widget run, default 3]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_display.h"
#include "core/cfg.h"
#include "core/flags.h"
#include "core/loop_input.h"
#include "core/timer.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"
#include "eval/plugin.h"
#include "widgets/layout.h"
#include "widgets/widget.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_timer.h"

namespace {

double cpu_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wall_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void no_write(int, int, const char*, int) {}
void no_define(int, const unsigned char*) {}

struct Bar {
  Widget widget;
  WidgetBar bar;
};

// CPU microseconds per pass in which every one of count bars changes.
double bar_pass_us(int count, bool once_per_pass) {
  start_bench_display(no_write, no_define);
  text_layer_bar_init(0);
  text_layer_bar_add_segment(0, 0, 255, 32);
  text_layer_bar_add_segment(255, 255, 255, 255);
  std::vector<Bar> bars(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    bars[k].widget.row = k % 4;
    bars[k].widget.col = (k / 4) * 2;
    bars[k].widget.data = &bars[k].bar;
    bars[k].bar.length = 2;
  }
  struct timespec none = {0, 0};
  if (once_per_pass) loop_wait(&none);  // from here on bar work waits for the pass end
  const int passes = 2000;
  double start = cpu_seconds();
  for (int pass = 0; pass < passes; ++pass) {
    for (int k = 0; k < count; ++k) {
      // Two values per bar, both moving: distinct shapes in every pass.
      bars[k].bar.fraction1 = ((k * 7 + pass) % 97 + 1) / 98.0;
      bars[k].bar.fraction2 = ((k * 13 + pass * 3) % 89 + 1) / 90.0;
      text_layer_bar_draw(&bars[k].widget);
    }
    if (once_per_pass) loop_wait(&none);
  }
  double us = (cpu_seconds() - start) * 1e6 / passes;
  loop_input_end();
  text_layer_quit();
  text_layer_reset();
  drv_reset();
  return us;
}

void bench_bars() {
  std::printf("bars: CPU per pass, every bar changing (reference: each doubling at most x2.00)\n");
  double previous = 0;
  for (int count : {8, 16, 32, 64}) {
    double per_pass = bar_pass_us(count, true);
    double per_draw = bar_pass_us(count, false);
    std::printf("  %2d bars: %8.2f us per pass", count, per_pass);
    if (previous > 0) std::printf("  (x%.2f)", per_pass / previous);
    std::printf("   [packed at every draw instead: %8.2f us]\n", per_draw);
    previous = per_pass;
  }
}

std::string widget_config(int count, int update_ms) {
  std::string text = "Display 'Bench'\nLayout 'Many'\nDisplay Bench {\n  Driver 'NULL'\n  Size '40x32'\n}\n";
  std::string layout = "Layout Many {\n";
  for (int k = 0; k < count; ++k) {
    std::string name = "W" + std::to_string(k);
    text += "Widget " + name + " {\n  class 'Text'\n  expression proc_stat::cpu('busy', 500) + " +
            std::to_string(k) + "\n  width 5\n  precision 1\n  align 'R'\n  update " +
            std::to_string(update_ms) + "\n}\n";
    layout += "  Row" + std::to_string(k / 8 + 1) + " {\n    Col" + std::to_string((k % 8) * 5 + 1) + " '" +
              name + "'\n  }\n";
  }
  return text + layout + "}\n";
}

struct WidgetFigures {
  double us_per_update = 0;
  double core_percent = 0;
};

WidgetFigures run_widgets(int count, int update_ms, double seconds) {
  char path[] = "/tmp/statorium-screen-bench-XXXXXX";
  int fd = mkstemp(path);  // mode 0600, as the configuration check wants
  if (fd < 0) return {};
  std::string text = widget_config(count, update_ms);
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::perror("write");
  close(fd);
  WidgetFigures figures;
  stop_request = 0;
  if (config_load(path) == 0 && plugin_init_all() == 0 && drv_init("Display:Bench", "NULL", 1) == 0) {
    widget_timer_register();
    layout_load("Many");
    auto run_for = [](double s) {
      double end = wall_seconds() + s;
      while (wall_seconds() < end) {
        struct timespec delay;
        if (timer_process(&delay) < 0) break;
        loop_wait(&delay);
      }
    };
    run_for(0.5);  // first samples
    double cpu0 = cpu_seconds(), wall0 = wall_seconds();
    run_for(seconds);
    double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
    double updates = count * wall * 1000.0 / update_ms;
    figures = {cpu * 1e6 / updates, cpu * 100 / wall};
    drv_quit(1);
  }
  loop_input_end();
  widget_quit_all();
  text_layer_reset();
  drv_reset();
  config_exit();
  plugin_exit_all();
  timer_exit();
  unlink(path);
  return figures;
}

void bench_widgets(double seconds) {
  std::printf("text widgets at 100 ms: CPU per widget update (reference: 256 widgets below 1 %% of a core)\n");
  for (int count : {1, 10, 100, 256}) {
    WidgetFigures f = run_widgets(count, 100, seconds);
    std::printf("  %3d widgets: %6.2f us per update, %5.3f %% of a core", count, f.us_per_update, f.core_percent);
    if (count == 256) std::printf("  (reference: < 1 %%: %s)", f.core_percent < 1 ? "met" : "NOT met");
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 3;
  if (!(seconds > 0)) seconds = 3;
  bench_bars();
  bench_widgets(seconds);
  return 0;
}
