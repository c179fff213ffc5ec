// The math plugin: standard mathematical functions, "decode", and the
// variables "Pi" and "e".
#include <cmath>

#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

// Text is converted by result_to_number, which also stores the number in the argument, so a second
// read of the same argument costs nothing.
double number(Result* r) { return result_to_number(r); }

// The one-argument functions read argv[0] without looking at argc, so the count registered in
// plugin_init_math must match the body. Out-of-domain input follows the C library: sqrt(-1) gives
// NaN.
void my_sqrt(Result& result, int, Result* argv[]) { result_set_number(result, std::sqrt(number(argv[0]))); }
void my_exp(Result& result, int, Result* argv[]) { result_set_number(result, std::exp(number(argv[0]))); }
void my_ln(Result& result, int, Result* argv[]) { result_set_number(result, std::log(number(argv[0]))); }
void my_log(Result& result, int, Result* argv[]) { result_set_number(result, std::log10(number(argv[0]))); }
void my_sin(Result& result, int, Result* argv[]) { result_set_number(result, std::sin(number(argv[0]))); }
void my_cos(Result& result, int, Result* argv[]) { result_set_number(result, std::cos(number(argv[0]))); }
void my_tan(Result& result, int, Result* argv[]) { result_set_number(result, std::tan(number(argv[0]))); }
void my_floor(Result& result, int, Result* argv[]) { result_set_number(result, std::floor(number(argv[0]))); }
void my_ceil(Result& result, int, Result* argv[]) { result_set_number(result, std::ceil(number(argv[0]))); }

// A comparison with NaN is false, so b is the result when either argument is NaN; my_max behaves
// the same way.
void my_min(Result& result, int, Result* argv[]) {
  double a = number(argv[0]), b = number(argv[1]);
  result_set_number(result, b > a ? a : b);
}

void my_max(Result& result, int, Result* argv[]) {
  double a = number(argv[0]), b = number(argv[1]);
  result_set_number(result, a > b ? a : b);
}

// "decode"(n, v0, v1, ...): a copy of v<n>, keeping its type; the empty
// string when n (truncated) is out of range.
void my_decode(Result& result, int argc, Result* argv[]) {
  // argc counts n as well, so 2 is the least that leaves a value to choose.
  if (argc < 2) {
    log_error("decode(): wrong number of parameters");
    result_set_string(result, "");
    return;
  }
  // With decode(1.9, 'a', 'b', 'c'), argc is 4 and n becomes 1; 1 < 3 holds, so argv[2], 'b', is
  // copied. An n of -0.5 truncates to zero and selects v0, while NaN fails both comparisons and
  // gives the empty string.
  double n = std::trunc(number(argv[0]));
  if (n >= 0 && n < argc - 1) {
    // The range check comes before the cast, because converting an out-of-range double to int is
    // undefined.
    result_copy(result, *argv[static_cast<int>(n) + 1]);
  } else {
    result_set_string(result, "");
  }
}

}  // namespace

int plugin_init_math() {
  // The cfg plugin has already stored the user's variables by now, so a user variable named Pi or
  // e is replaced here.
  eval_set_number("Pi", 3.141592653589793);
  eval_set_number("e", 2.718281828459045);
  eval_add_function("sqrt", 1, my_sqrt);
  eval_add_function("exp", 1, my_exp);
  eval_add_function("ln", 1, my_ln);
  eval_add_function("log", 1, my_log);
  eval_add_function("sin", 1, my_sin);
  eval_add_function("cos", 1, my_cos);
  eval_add_function("tan", 1, my_tan);
  eval_add_function("min", 2, my_min);
  eval_add_function("max", 2, my_max);
  eval_add_function("floor", 1, my_floor);
  eval_add_function("ceil", 1, my_ceil);
  // Registered with -1 instead of a fixed count, which is why my_decode checks argc itself.
  eval_add_function("decode", -1, my_decode);
  return 0;
}
