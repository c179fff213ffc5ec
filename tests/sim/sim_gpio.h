// A display with general purpose inputs and outputs, wired to the GPIO
// layer's hooks: it records every output write in order and serves the input
// levels a test sets. Like some real drivers, it may clamp an output level.
#pragma once

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "drivers/generic/layers/gpio.h"

struct SimGpio {
  std::vector<std::pair<int, int>> writes;  // (output, value) per set_gpo call
  int inputs[kGpioMax] = {};
  int max_level = INT_MAX;  // set_gpo answers min(value, max_level)
};

inline SimGpio sim_gpio;

inline int sim_gpio_set(int num, int value) {
  sim_gpio.writes.emplace_back(num, value);
  return std::min(value, sim_gpio.max_level);
}

inline int sim_gpio_get(int num) { return sim_gpio.inputs[num]; }

// A fresh device with the given counts, hooked up (or without hooks).
inline void sim_gpio_attach(int gpis, int gpos, bool hooks = true) {
  sim_gpio = SimGpio{};
  GPIS = gpis;
  GPOS = gpos;
  get_gpi = hooks ? sim_gpio_get : nullptr;
  set_gpo = hooks ? sim_gpio_set : nullptr;
}

inline void sim_gpio_detach() {
  GPIS = GPOS = 0;
  get_gpi = nullptr;
  set_gpo = nullptr;
}
