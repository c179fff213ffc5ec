// Fuzz target of the expression evaluator: compiles the input, evaluates the
// tree twice (the second run reuses the node buffers) and frees it.
//
// A few functions are registered so that calls with fixed and variable
// argument counts and a "::" name are reached, and the built-in plugins. The variable table is emptied
// every kRunsPerTable inputs: inputs keep creating variables, and the table
// should fill up now and then (its out-of-slots path) without staying full.
#include <cstddef>
#include <cstdint>
#include <string>

#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "tests/fuzz/fuzz_quiet.h"

namespace {

constexpr int kRunsPerTable = 64;

// max(a, b): two numbers.
void fn_max(Result& result, int, Result* argv[]) {
  double a = result_to_number(argv[0]), b = result_to_number(argv[1]);
  result_set_number(result, a > b ? a : b);
}

// join(...): the string forms of all arguments, one after the other.
void fn_join(Result& result, int argc, Result* argv[]) {
  std::string text;
  for (int i = 0; i < argc; ++i) text += result_text(argv[i]);
  result_set_string(result, text.c_str());
}

// fmt::len(s): the length of the string form.
void fn_len(Result& result, int, Result* argv[]) {
  result_set_number(result, static_cast<double>(std::string(result_text(argv[0])).size()));
}

// now(): a constant, for a call without arguments.
void fn_now(Result& result, int, Result*[]) { result_set_number(result, 42); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  eval_add_function("max", 2, fn_max);
  eval_add_function("join", -1, fn_join);
  eval_add_function("fmt::len", 1, fn_len);
  eval_add_function("now", 0, fn_now);
  // The built-in plugins need no system access (data plugins are left out:
  // exec would run whatever the fuzzer writes).
  plugin_init_cfg();
  plugin_init_math();
  plugin_init_string();
  plugin_init_test();
  plugin_init_time();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int runs = 0;
  if (++runs % kRunsPerTable == 0) eval_free_variables();

  // The input may hold zero bytes; the evaluator sees the text up to the first.
  std::string text(reinterpret_cast<const char*>(data), size);
  Expression tree;
  if (eval_compile(text.c_str(), tree) == 0) {
    for (int i = 0; i < 2; ++i) {
      Result result;
      eval_tree(tree, result);
      result_to_number(&result);
      result_to_string(&result);
      result_clear(result);
    }
  }
  eval_free_tree(tree);
  return 0;
}
