// The variable table: 255 slots filled in order and never compacted, so
// compiled trees may point straight at a slot.
#include <array>
#include <cstring>

#include "core/log.h"
#include "eval/evaluator.h"

namespace {

std::array<Variable, kVariableSlots> slots;
// Slots below this index are in use, and it is also the next one to fill.
int slots_used = 0;

}  // namespace

// The pointer stays on the same variable until eval_free_variables, after which the slot may be
// filled under another name.
Variable* eval_find_variable(const char* name) {
  for (int i = 0; i < slots_used; ++i) {
    if (slots[i].name == name) return &slots[i];
  }
  return nullptr;
}

// Returns 1 when an existing variable was replaced, 0 when a slot was newly filled and -1 when
// none was left. The lookup comes first, so existing variables can still change when the table is
// full. The value is copied, and the caller keeps its own.
int eval_set_variable(const char* name, const Result& value) {
  if (Variable* v = eval_find_variable(name)) {
    result_copy(v->value, value);
    return 1;
  }
  if (slots_used >= kVariableSlots) {
    log_error("Evaluator: cannot set variable <%s>: out of slots", name);
    return -1;
  }
  Variable& v = slots[slots_used++];
  v.name = name;
  result_copy(v.value, value);
  return 0;
}

int eval_set_number(const char* name, double value) {
  Result r;
  result_set_number(r, value);
  return eval_set_variable(name, r);
}

int eval_set_string(const char* name, const char* value) {
  Result r;
  result_set_string(r, value);
  return eval_set_variable(name, r);
}

void eval_free_variables() {
  for (int i = 0; i < slots_used; ++i) {
    slots[i].name.clear();
    slots[i].name.shrink_to_fit();
    result_clear(slots[i].value);
  }
  slots_used = 0;
}
