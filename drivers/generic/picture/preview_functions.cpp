// The drivers' expression functions in the picture mode: there is no module
// to ask or to set, so each answers what a module just started with this
// configuration would, and keeps what a call sets.
#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <utility>

#include "drivers/generic/picture/preview.h"
#include "eval/evaluator.h"
#include "eval/result.h"

namespace {

constexpr int kSlots = 16;  // more functions than any driver has

struct Slot {
  PreviewFunction function;
  std::map<int, int> values;  // by index (0 for a function without one)
};
std::array<Slot, kSlots> slots;
int used = 0;

int clamped(const PreviewFunction& f, int value) { return std::clamp(value, f.min, f.max); }

// A reading function answers its value; a setting one without a value to
// set answers it too, and with one keeps it (within its range).
void call(Slot& slot, Result& result, int argc, Result* argv[]) {
  const PreviewFunction& f = slot.function;
  int index = f.indexed && argc > 0 ? result_to_int(argv[0]) : 0;
  int given = f.indexed ? 1 : 0;
  auto found = slot.values.find(index);
  int value = found != slot.values.end() ? found->second : f.value;
  if (f.min <= f.max && argc > given) {
    int wanted = result_to_int(argv[argc - 1]);
    if (wanted != -1 || f.min < 0) value = clamped(f, wanted);  // -1 only asks
    slot.values[index] = value;
  }
  result_set_number(result, value);
}

template <std::size_t N>
void trampoline(Result& result, int argc, Result* argv[]) {
  call(slots[N], result, argc, argv);
}

template <std::size_t... N>
constexpr std::array<FunctionCallback, kSlots> make_callbacks(std::index_sequence<N...>) {
  return {trampoline<N>...};
}
constexpr std::array<FunctionCallback, kSlots> kCallbacks = make_callbacks(std::make_index_sequence<kSlots>());

}  // namespace

void preview_add_functions(std::initializer_list<PreviewFunction> functions) {
  for (const PreviewFunction& f : functions) {
    if (used >= kSlots) return;
    slots[used] = Slot{f, {}};
    eval_add_function(f.name, f.args, kCallbacks[used]);
    ++used;
  }
}

void preview_functions_reset() {
  for (Slot& slot : slots) slot = Slot{};
  used = 0;
}
