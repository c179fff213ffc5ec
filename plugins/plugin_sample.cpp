// The sample plugin: trivial functions that show how a plugin registers
// functions of each kind, and that let a user try the evaluator's calls.
//
//   "sample::mul2"(x), "sample::mul3"(x)   2x, 3x
//   "sample::answer"()                     42
//   "sample::diff"(a, b)                   |a - b|
//   "sample::length"(s)                    bytes of s
//   "sample::upcase"(s)                    s with a-z turned into A-Z
//   "sample::concat"(...)                  the arguments joined
#include <cmath>
#include <cstring>
#include <string>

#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

void my_mul2(Result& result, int, Result* argv[]) { result_set_number(result, 2 * result_to_number(argv[0])); }

void my_mul3(Result& result, int, Result* argv[]) { result_set_number(result, 3 * result_to_number(argv[0])); }

void my_answer(Result& result, int, Result*[]) { result_set_number(result, 42); }

void my_diff(Result& result, int, Result* argv[]) {
  result_set_number(result, std::fabs(result_to_number(argv[0]) - result_to_number(argv[1])));
}

void my_length(Result& result, int, Result* argv[]) {
  result_set_number(result, static_cast<double>(std::strlen(result_text(argv[0]))));
}

void my_upcase(Result& result, int, Result* argv[]) {
  std::string text = result_text(argv[0]);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  result_set_string(result, text.c_str());
}

// Any number of arguments: argc says how many were given.
void my_concat(Result& result, int argc, Result* argv[]) {
  std::string text;
  for (int i = 0; i < argc; ++i) text += result_text(argv[i]);
  result_set_string(result, text.c_str());
}

}  // namespace

int plugin_init_sample() {
  eval_add_function("sample::mul2", 1, my_mul2);
  eval_add_function("sample::mul3", 1, my_mul3);
  eval_add_function("sample::answer", 0, my_answer);
  eval_add_function("sample::diff", 2, my_diff);
  eval_add_function("sample::length", 1, my_length);
  eval_add_function("sample::upcase", 1, my_upcase);
  eval_add_function("sample::concat", -1, my_concat);
  return 0;
}
