// The character-display layer's hot paths: sending the changed cells of a
// 40x4 display, and a bar draw that has to merge shapes into the eight
// user-defined characters.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_display.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"
#include "widgets/widget_bar.h"

namespace {

long long characters_sent = 0;

void count_write(int, int, const char*, int len) { characters_sent += len; }
void ignore_define(int, const unsigned char*) {}

void start_40x4() { start_bench_display(count_write, ignore_define); }

// Changes `changed` cells spread over the display on every iteration, so
// each update has that many cells to send.
void BM_UpdateChangedCells(benchmark::State& state) {
  start_40x4();
  int changed = static_cast<int>(state.range(0));
  int cells = DROWS * DCOLS, step = cells / changed;
  char* layout = text_layer_layout_cells();
  char shown = 'a';
  characters_sent = 0;
  for (auto _ : state) {
    shown = shown == 'a' ? 'b' : 'a';
    for (int i = 0; i < changed; ++i) layout[i * step] = shown;
    text_layer_update(0, 0, DROWS, DCOLS);
  }
  state.counters["chars_sent/op"] = benchmark::Counter(static_cast<double>(characters_sent) / state.iterations());
  text_layer_quit();
}
BENCHMARK(BM_UpdateChangedCells)->Arg(1)->Arg(10)->Arg(160);

struct Bar {
  Widget widget;
  WidgetBar bar;
};

// Ten one-cell bars with ten different partial shapes: every draw maps all
// cells again and merges the two shapes that have no character of their own.
void BM_TenBarsWithMerges(benchmark::State& state) {
  start_40x4();
  text_layer_bar_init(0);
  text_layer_bar_add_segment(0, 0, 255, 32);
  text_layer_bar_add_segment(255, 255, 255, 255);
  const int shapes[10][2] = {{2, 3}, {3, 2}, {2, 2}, {3, 3}, {4, 4}, {1, 1}, {4, 2}, {2, 4}, {3, 4}, {4, 3}};
  std::vector<Bar> bars(10);
  for (int k = 0; k < 10; ++k) {
    bars[k].widget.col = k;
    bars[k].widget.data = &bars[k].bar;
    bars[k].bar.length = 1;
    bars[k].bar.fraction1 = (shapes[k][0] + 0.5) / 5;
    bars[k].bar.fraction2 = (shapes[k][1] + 0.5) / 5;
    text_layer_bar_draw(&bars[k].widget);
  }
  for (auto _ : state) {
    for (Bar& b : bars) text_layer_bar_draw(&b.widget);
  }
  state.SetItemsProcessed(state.iterations() * 10);  // items = bar draws
  text_layer_quit();
}
BENCHMARK(BM_TenBarsWithMerges);

}  // namespace

BENCHMARK_MAIN();
