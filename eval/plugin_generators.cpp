// The test plugin ("test::"): generators for trying bars and lights without real data.
//
// "test::bar" moves a value back and forth between 0 and max; "test::onoff"
// toggles between -1 and 1. Each has ten slots chosen by its first argument.
#include <cmath>

#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

constexpr int kSlots = 10;

struct BarSlot {
  double value = -1;  // -1: not started
  double step = 0;
};

BarSlot bars[kSlots];
int lights[kSlots];

// The whole part of (x + 0.1) modulo 10, kept within 0 to 9 for negative and
// non-finite numbers too.
int slot_of(Result* r) {
  double whole = std::trunc(result_to_number(r) + 0.1);
  if (!std::isfinite(whole)) return 0;
  int slot = static_cast<int>(std::fmod(whole, kSlots));
  return slot < 0 ? slot + kSlots : slot;
}

// "test::bar"(bar, max, start, delta)
void my_bar(Result& result, int, Result* argv[]) {
  BarSlot& bar = bars[slot_of(argv[0])];
  double max = result_to_number(argv[1]);
  double start = result_to_number(argv[2]);
  double delta = result_to_number(argv[3]);
  double value = bar.value;
  if (std::fabs(delta) > 0.1) {
    if (bar.value == -1) {
      value = start + delta;
      bar.step = delta;
    } else {
      value = bar.value + bar.step;
    }
  }
  if (value < 0 || value > max) {
    double old_step = bar.step;
    bar.step = -bar.step;
    value -= old_step;
  }
  bar.value = value;
  result_set_number(result, value);
}

// "test::onoff"(n): -1 on the first call for a slot, then 1, -1, ...
void my_onoff(Result& result, int, Result* argv[]) {
  int& light = lights[slot_of(argv[0])];
  light = -light;
  result_set_number(result, light);
}

}  // namespace

int plugin_init_test() {
  for (int i = 0; i < kSlots; ++i) {
    bars[i] = BarSlot{};
    lights[i] = 1;
  }
  eval_add_function("test::bar", 4, my_bar);
  eval_add_function("test::onoff", 1, my_onoff);
  return 0;
}
