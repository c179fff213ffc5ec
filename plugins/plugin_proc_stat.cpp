// The proc_stat plugin: the kernel's global counters from /proc/stat, their
// rates, and the processor load in percent.
//
// Every line is kept with 64 time-stamped samples, so any key can be asked
// for its change per second. A line is stored once under its first word, cut
// after the last number a key can name, and keys name its columns:
// "cpu0.user" is column 1 of the line "cpu0", "intr.3" column 5 of "intr",
// "ctxt" column 1 of "ctxt". One store per line instead of one per number
// keeps a refresh cheap. The file stays open and is read at most once per
// 10 ms, however many expressions ask.
//
//   "proc_stat"(key)             newest value as a string
//   "proc_stat"(key, delay)      change per second over delay ms (0: value)
//   "proc_stat::cpu"(field, delay)          share of user, nice, system,
//                                           idle or busy time in percent
//   "proc_stat::disk"(device, field, delay) summed rates of "disk_io:" keys
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/keyed_table.h"
#include "eval/plugins.h"
#include "plugins/kept_file.h"
#include "plugins/plugin_text.h"
#include "plugins/table_source.h"

namespace {

constexpr const char* kPath = "/proc/stat";
constexpr int kReuseMs = 10;
constexpr std::size_t kLineMax = 1023;
constexpr std::size_t kKeySize = 32;
constexpr const char* kBlanks = " \t\n";

KeyedTable table;
KeptFile file(kPath, O_RDONLY, KeptFile::Ending::kShortRead);

constexpr const char* kCpuFields[] = {"user", "nice", "system", "idle"};
constexpr int kIntrLines = 16;  // interrupt lines with a key of their own

void store(const char* key, std::string_view value) { table_put_delta(table, key, value); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Stores the line under its first word, cut after `words` words; a line
// without a number is not stored. One pass over the characters.
void store_line(std::string_view line, int words) {
  std::size_t i = 0, n = line.size(), end = 0;
  std::string_view name;
  int count = 0;
  while (count < words) {
    while (i < n && is_blank(line[i])) ++i;
    if (i == n) break;
    std::size_t start = i;
    while (i < n && !is_blank(line[i])) ++i;
    if (count == 0) name = line.substr(start, i - start);
    ++count;
    end = i;
  }
  if (count < 2) return;
  char key[kKeySize];
  store(copy_text(key, sizeof key, name), line.substr(0, end));
}

// Old kernels' "disk_io: (major,minor):(io,rio,rblk,wio,wblk) ..." as
// disk_io.major:minor.io and so on, one key per number (the pattern sums of
// proc_stat::disk run over these keys).
void parse_disk_io(std::string_view line) {
  static constexpr std::string_view kFields[] = {"io", "rio", "rblk", "wio", "wblk"};
  Words words(line, " \t\n():,");
  words.next();
  for (;;) {
    std::string_view major = words.next(), minor = words.next();
    if (minor.empty()) return;
    char dev[kKeySize], key[kKeySize];
    std::size_t n = std::min(major.size(), sizeof dev - 2);
    std::memcpy(dev, major.data(), n);
    dev[n++] = ':';
    copy_text(dev + n, sizeof dev - n, minor);
    for (std::string_view field : kFields) {
      std::string_view value = words.next();
      if (value.empty()) return;
      store(join_key(key, sizeof key, {"disk_io", dev, field}), value);
    }
  }
}

// cpu lines keep four numbers, "page" and "swap" two, "intr" the total and
// sixteen interrupt lines, any other line its first number.
void parse_line(std::string_view line) {
  if (line.starts_with("cpu")) {
    store_line(line, 5);
  } else if (line.starts_with("page ") || line.starts_with("swap ")) {
    store_line(line, 3);
  } else if (line.starts_with("intr ")) {
    store_line(line, 2 + kIntrLines);
  } else if (line.starts_with("disk_io:")) {
    parse_disk_io(line);
  } else {
    store_line(line, 2);
  }
}

// The column of a line's field: -1 for a field the line kind has no key for.
int field_column(std::string_view line_name, const char* field) {
  if (line_name.starts_with("cpu")) {
    for (int i = 0; i < 4; ++i) {
      if (strcasecmp(field, kCpuFields[i]) == 0) return i + 1;
    }
  } else if (line_name == "page" || line_name == "swap") {
    if (strcasecmp(field, "in") == 0) return 1;
    if (strcasecmp(field, "out") == 0) return 2;
  } else if (line_name == "intr") {
    if (strcasecmp(field, "sum") == 0) return 1;
    // "0" to "15", written as the keys were: no sign, no leading zero.
    std::string_view digits(field);
    if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return -1;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    if (n < kIntrLines) return n + 2;
  }
  return -1;
}

// Where the value of key lives: the stored key and its column (-1 for the
// whole text). False when no stored line holds such a key.
struct Place {
  char name[kKeySize];
  int column = -1;
};

bool find_place(const char* key, Place& place) {
  if (const char* stored = table_find_key(table, key)) {
    std::string_view name(stored);
    copy_text(place.name, sizeof place.name, name);
    if (name.find('.') != std::string_view::npos) return true;  // disk_io keys hold one number
    bool single = !name.starts_with("cpu") && name != "page" && name != "swap" && name != "intr";
    place.column = 1;
    return single;
  }
  const char* dot = std::strchr(key, '.');
  if (dot == nullptr) return false;
  copy_text(place.name, sizeof place.name, std::string_view(key, static_cast<std::size_t>(dot - key)));
  const char* stored = table_find_key(table, place.name);
  if (stored == nullptr) return false;
  copy_text(place.name, sizeof place.name, stored);
  place.column = field_column(stored, dot + 1);
  return place.column >= 0;
}

int refresh() { return table_source_refresh(table, file, kReuseMs, kLineMax, parse_line); }

void my_proc_stat(Result& result, int argc, Result* argv[]) {
  if (argc != 1 && argc != 2) {
    log_error("proc_stat(): wrong number of parameters");
    result_set_string(result, "");
    return;
  }
  if (refresh() < 0) {
    result_set_string(result, "");
    return;
  }
  Place place;
  bool found = find_place(result_text(argv[0]), place);
  if (argc == 1) {
    const char* value = found ? table_get_at(table, place.name, place.column) : nullptr;
    result_set_string(result, value != nullptr ? value : "");
  } else {
    int delay = whole_argument(argv[1]);
    result_set_number(result, found ? table_get_delta_at(table, place.name, place.column, delay) : 0);
  }
}

void my_cpu(Result& result, int, Result* argv[]) {
  if (refresh() < 0) {
    result_set_string(result, "");
    return;
  }
  const char* field = result_text(argv[0]);
  int delay = whole_argument(argv[1]);
  double user = table_get_delta_at(table, "cpu", 1, delay);
  double nice = table_get_delta_at(table, "cpu", 2, delay);
  double system = table_get_delta_at(table, "cpu", 3, delay);
  double idle = table_get_delta_at(table, "cpu", 4, delay);
  double total = user + nice + system + idle;

  double value = 0;
  if (strcasecmp(field, "user") == 0) value = user;
  else if (strcasecmp(field, "nice") == 0) value = nice;
  else if (strcasecmp(field, "system") == 0) value = system;
  else if (strcasecmp(field, "idle") == 0) value = idle;
  else if (strcasecmp(field, "busy") == 0) value = total - idle;
  else log_error("proc_stat::cpu(): unknown field '%s'", field);
  result_set_number(result, total > 0 ? value * 100 / total : 0);
}

void my_disk(Result& result, int, Result* argv[]) {
  if (refresh() < 0) {
    result_set_string(result, "");
    return;
  }
  char pattern[32];
  format_bounded(pattern, sizeof pattern, "disk_io\\.%s\\.%s", result_text(argv[0]), result_text(argv[1]));
  result_set_number(result, table_get_regex(table, pattern, nullptr, whole_argument(argv[2])));
}

}  // namespace

int plugin_init_proc_stat() {
  table_init(table);
  eval_add_function("proc_stat", -1, my_proc_stat);
  eval_add_function("proc_stat::cpu", 2, my_cpu);
  eval_add_function("proc_stat::disk", 3, my_disk);
  return 0;
}

void plugin_exit_proc_stat() {
  file.close();
  table_destroy(table);
}
