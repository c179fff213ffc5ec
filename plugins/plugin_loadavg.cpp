// The loadavg plugin: "loadavg"(n) gives the 1-, 5- or 15-minute load average
// (n = 1, 2, 3) from /proc/loadavg.
//
// The three values are cached and read again at most once per 10 ms. A file
// that cannot be opened stays unopened until the program restarts.
#include <cstdlib>

#include "core/clock.h"
#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/number_text.h"
#include "eval/plugins.h"
#include "plugins/kept_file.h"
#include "plugins/plugin_text.h"

namespace {

constexpr int kReuseMs = 10;
constexpr std::size_t kReadMax = 64;

KeptFile file("/proc/loadavg");

struct Cache {
  double values[3] = {0, 0, 0};
  int count = 0;         // values read, 0 while the last read failed
  int64_t read_ms = 0;   // time of the last successful read
};
Cache cache;

// Converts three numbers from the start of text; false if any is missing.
bool parse(const char* text, double (&values)[3]) {
  const char* p = text;
  for (double& v : values) {
    const char* end = nullptr;
    v = number_from_text(p, &end);
    if (end == p) return false;
    p = end;
  }
  return true;
}

int read_loadavg() {
  int64_t now_ms = clock_now_ms();
  if (cache.count > 0 && within_reuse_window(now_ms - cache.read_ms, kReuseMs)) return 0;
  cache.count = 0;
  if (file.state() == KeptFile::State::kUnopened) file.open();
  char text[kReadMax + 1];
  ssize_t n = file.is_open() ? file.read_from_start(text, kReadMax) : -1;
  if (n >= 0) text[n] = '\0';
  if (n < 0 || !parse(text, cache.values)) {
    log_error("getloadavg() failed!");
    return -1;
  }
  cache.count = 3;
  cache.read_ms = now_ms;
  return 0;
}

void my_loadavg(Result& result, int, Result* argv[]) {
  if (read_loadavg() < 0) {
    result_set_string(result, "");
    return;
  }
  int index = whole_argument(argv[0]);
  if (index < 1 || index > cache.count) {
    log_error("loadavg(%d): index out of range!", index);
    result_set_string(result, "");
    return;
  }
  result_set_number(result, cache.values[index - 1]);
}

}  // namespace

int plugin_init_loadavg() {
  cache = Cache{};
  eval_add_function("loadavg", 1, my_loadavg);
  return 0;
}

void plugin_exit_loadavg() {
  file.close();
  cache = Cache{};
}
