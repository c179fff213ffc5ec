// The time plugin: "time" and "strftime".
#include <cmath>
#include <ctime>

#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

void my_time(Result& result, int, Result*[]) { result_set_number(result, static_cast<double>(std::time(nullptr))); }

// "strftime"(format, t): t in local time; the empty string when the text does
// not fit in 255 characters or t is no representable time.
void my_strftime(Result& result, int, Result* argv[]) {
  char text[256] = "";
  double seconds = std::trunc(result_to_number(argv[1]));
  if (std::isfinite(seconds) && std::fabs(seconds) < 1e15) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The format is the user's own text: that is the point of "strftime".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (localtime_r(&t, &local) != nullptr && std::strftime(text, sizeof text, result_text(argv[0]), &local) == 0) {
      text[0] = '\0';
    }
#pragma GCC diagnostic pop
  }
  result_set_string(result, text);
}

}  // namespace

int plugin_init_time() {
  eval_add_function("time", 0, my_time);
  eval_add_function("strftime", 2, my_strftime);
  return 0;
}
