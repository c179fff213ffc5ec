// The uptime plugin: "uptime"() gives the seconds since boot from
// /proc/uptime; "uptime"(format) formats them, for example
// '%d days %H:%M:%S'.
//
// Conversions: %d days, %h hours, %m minutes and %s seconds in total; %H, %M
// and %S hours, minutes and seconds within the next larger unit, two digits;
// %% a single '%'. Any other '%' sequence is copied unchanged. The value is
// read again at most every 100 ms; a file that cannot be opened stays
// unopened until the program restarts.
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/clock.h"
#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/number_text.h"
#include "eval/plugins.h"
#include "plugins/kept_file.h"
#include "plugins/plugin_text.h"

namespace {

constexpr int kReuseMs = 100;
constexpr std::size_t kReadMax = 35;
constexpr std::size_t kFormattedMax = 255;

KeptFile file("/proc/uptime");

struct Cache {
  double seconds = 0;
  bool valid = false;
  int64_t read_ms = 0;
};
Cache cache;

int refresh() {
  if (cache.valid && within_reuse_window(clock_now_ms() - cache.read_ms, kReuseMs)) return 0;
  cache.valid = false;
  if (file.state() == KeptFile::State::kUnopened) file.open();
  char text[kReadMax + 1];
  ssize_t n = file.is_open() ? file.read_from_start(text, kReadMax) : -1;
  const char* end = text;
  if (n > 0) {
    text[n - 1] = '\0';  // the line feed
    cache.seconds = number_from_text(text, &end);
  }
  if (n <= 0 || end == text) {
    log_error("parse(/proc/uptime) failed!");
    return -1;
  }
  cache.valid = true;
  cache.read_ms = clock_now_ms();
  return 0;
}

void append_number(std::string& out, long long value, bool two_digits) {
  if (two_digits && value < 10) out += '0';
  out += std::to_string(value);
}

// Formats whole seconds by the conversions above, cut to 255 characters.
std::string format_uptime(const char* format, long long seconds) {
  std::string out;
  for (const char* p = format; *p != '\0' && out.size() < kFormattedMax; ++p) {
    if (*p != '%' || p[1] == '\0') {
      out += *p;
      continue;
    }
    switch (*++p) {
      case 'd': append_number(out, seconds / 86400, false); break;
      case 'h': append_number(out, seconds / 3600, false); break;
      case 'H': append_number(out, seconds / 3600 % 24, true); break;
      case 'm': append_number(out, seconds / 60, false); break;
      case 'M': append_number(out, seconds / 60 % 60, true); break;
      case 's': append_number(out, seconds, false); break;
      case 'S': append_number(out, seconds % 60, true); break;
      case '%': out += '%'; break;
      default: out += '%'; out += *p; break;
    }
  }
  if (out.size() > kFormattedMax) out.resize(kFormattedMax);
  return out;
}

void my_uptime(Result& result, int argc, Result* argv[]) {
  if (argc >= 2) {
    log_error("uptime(): wrong number of parameters");
    result_set_string(result, "");
    return;
  }
  if (refresh() < 0) {
    result_set_string(result, "");
    return;
  }
  if (argc == 0) {
    result_set_number(result, cache.seconds);
    return;
  }
  // Whole seconds, kept in a range where the arithmetic cannot overflow.
  double whole = std::trunc(cache.seconds);
  long long seconds = std::isfinite(whole) ? static_cast<long long>(std::fmin(std::fmax(whole, 0), 1e15)) : 0;
  result_set_string(result, format_uptime(result_text(argv[0]), seconds).c_str());
}

}  // namespace

int plugin_init_uptime() {
  cache = Cache{};
  eval_add_function("uptime", -1, my_uptime);
  return 0;
}

void plugin_exit_uptime() {
  file.close();
  cache = Cache{};
}
