// The display the screen benchmarks draw on: 4 rows of 40 characters with
// eight user-defined characters, as a common 40x4 module has.
#pragma once

#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"

// Resets the text layer and the driver state, then starts the text layer on
// that display with the given hooks (section "Display:Bench").
inline void start_bench_display(void (*write)(int row, int col, const char* text, int len),
                                void (*define)(int code, const unsigned char* bitmap)) {
  text_layer_reset();
  drv_reset();
  TextDisplay display;
  display.rows = 4;
  display.cols = 40;
  display.chars = 8;
  display.goto_cost = 2;
  display.write_text = write;
  display.define_char = define;
  text_layer_describe(display);
  text_layer_init("Display:Bench", "Bench");
}
