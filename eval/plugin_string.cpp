// The string plugin: "strlen" and "strupper".
#include <cstring>
#include <string>

#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

void my_strlen(Result& result, int, Result* argv[]) {
  result_set_number(result, static_cast<double>(std::strlen(result_text(argv[0]))));
}

// Only the ASCII letters change; other bytes (UTF-8 included) pass unchanged.
void my_strupper(Result& result, int, Result* argv[]) {
  std::string text = result_text(argv[0]);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  result_set_string(result, text.c_str());
}

}  // namespace

int plugin_init_string() {
  eval_add_function("strlen", 1, my_strlen);
  eval_add_function("strupper", 1, my_strupper);
  return 0;
}
