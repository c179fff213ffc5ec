// The meminfo plugin: "meminfo"(key) gives a value of /proc/meminfo in kB,
// without its unit, such as "meminfo"('MemFree').
//
// Only lines whose value ends in " kB" count; counts without a unit (huge
// pages) read as the empty string. Keys match without regard to case. The
// file is read at most once per 10 ms, and only the lines asked for are
// parsed: each asked key remembers where its line was, which is where it is
// again on the next read.

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "core/ascii_case.h"
#include "core/clock.h"
#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "plugins/kept_file.h"
#include "plugins/plugin_text.h"

namespace {

constexpr const char* kPath = "/proc/meminfo";
constexpr int kReuseMs = 10;
constexpr std::size_t kLineMax = 255;
constexpr int kRemembered = 16;  // keys whose line position is kept

KeptFile file(kPath, O_RDONLY, KeptFile::Ending::kShortRead);

struct Reading {
  bool valid = false;  // text() holds the file as last read
  int64_t read_us = 0;
};
Reading reading;

struct Place {
  std::string key;
  std::size_t offset = 0;  // start of its line last time
};
Place places[kRemembered];
int next_place = 0;

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of line when its key is key, else false.
bool line_value(std::string_view line, const char* key, std::string_view& value) {
  std::string_view name;
  line = line.substr(0, kLineMax);
  if (!split_at_colon(line, name, value)) return false;
  if (!ascii_case_equal(name, key)) return false;
  std::size_t n = value.size();
  if (n < 3 || !is_blank(value[n - 3]) || value.substr(n - 2) != "kB") return false;
  value = value.substr(0, n - 3);
  return true;
}

std::string_view line_at(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return {};
  std::string_view rest = text.substr(offset);
  return rest.substr(0, rest.find('\n'));
}

// The value of key in the text last read, or false.
bool find_value(const char* key, std::string& out) {
  std::string_view text = file.text(), value;
  Place* place = nullptr;
  for (Place& p : places) {
    if (ascii_case_equal(p.key, key)) place = &p;
  }
  if (place != nullptr && line_value(line_at(text, place->offset), key, value)) {
    out.assign(value);
    return true;
  }
  for (std::size_t offset = 0; offset < text.size();) {
    std::string_view line = line_at(text, offset);
    if (line_value(line, key, value)) {
      if (place == nullptr) {
        place = &places[next_place];
        next_place = (next_place + 1) % kRemembered;
        place->key = key;
      }
      place->offset = offset;
      out.assign(value);
      return true;
    }
    offset += line.size() + 1;
  }
  return false;
}

int read_meminfo() {
  int64_t now_us = clock_now_us();
  if (reading.valid && within_reuse_window((now_us - reading.read_us) / 1000, kReuseMs)) return 0;
  reading.valid = false;
  if (!file.is_open() && file.open() < 0) {
    log_error("fopen(%s) failed: %s", file.path(), std::strerror(errno));
    return -1;
  }
  if (file.read_all() < 0) {
    log_error("read(%s) failed: %s", file.path(), std::strerror(errno));
    file.close();  // opened again by the next call
    return -1;
  }
  reading = Reading{true, now_us};
  return 0;
}

void my_meminfo(Result& result, int, Result* argv[]) {
  std::string value;
  if (read_meminfo() < 0 || !find_value(result_text(argv[0]), value)) {
    result_set_string(result, "");
    return;
  }
  result_set_string(result, value.c_str());
}

}  // namespace

int plugin_init_meminfo() {
  reading = Reading{};
  eval_add_function("meminfo", 1, my_meminfo);
  return 0;
}

void plugin_exit_meminfo() {
  file.close();
  reading = Reading{};
  for (Place& p : places) p = Place{};
  next_place = 0;
}
