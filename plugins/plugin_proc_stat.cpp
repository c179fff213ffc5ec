// The proc_stat plugin: the kernel's global counters from /proc/stat, their
// rates, and the processor load in percent.
//
// Every value of the file is kept with 64 time-stamped samples, so any key can
// be asked for its change per second. The file stays open and is read at most
// once per 10 ms, however many expressions ask.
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

void store(const char* key, std::string_view value) { table_put_delta(table, key, value); }

// cpu, cpu0, ...: the first four numbers as name.user, name.nice, ...
void parse_cpu(std::string_view line) {
  static constexpr std::string_view kFields[] = {"user", "nice", "system", "idle"};
  Words words(line, kBlanks);
  std::string_view name = words.next();
  char key[kKeySize];
  for (std::string_view field : kFields) {
    std::string_view value = words.next();
    if (value.empty()) break;
    store(join_key(key, sizeof key, {name, field}), value);
  }
}

// "page " and "swap ": two numbers as name.in and name.out.
void parse_pair(std::string_view line) {
  Words words(line, kBlanks);
  std::string_view name = words.next();
  char key[kKeySize];
  std::string_view in = words.next(), out = words.next();
  if (!in.empty()) store(join_key(key, sizeof key, {name, "in"}), in);
  if (!out.empty()) store(join_key(key, sizeof key, {name, "out"}), out);
}

// "intr ": the total as intr.sum, then the first sixteen interrupt lines.
void parse_intr(std::string_view line) {
  Words words(line, kBlanks);
  words.next();
  std::string_view value = words.next();
  if (value.empty()) return;
  store("intr.sum", value);
  char number[4], key[kKeySize];
  for (int i = 0; i < 16; ++i) {
    value = words.next();
    if (value.empty()) break;
    format_bounded(number, sizeof number, "%d", i);
    store(join_key(key, sizeof key, {"intr", number}), value);
  }
}

// Old kernels' "disk_io: (major,minor):(io,rio,rblk,wio,wblk) ..." as
// disk_io.major:minor.io and so on.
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

// Any other line: its first word is the key, its second the value.
void parse_single(std::string_view line) {
  Words words(line, kBlanks);
  std::string_view name = words.next(), value = words.next();
  if (value.empty()) return;
  char key[kKeySize];
  store(copy_text(key, sizeof key, name), value);
}

void parse_line(std::string_view line) {
  if (line.starts_with("cpu")) {
    parse_cpu(line);
  } else if (line.starts_with("page ") || line.starts_with("swap ")) {
    parse_pair(line);
  } else if (line.starts_with("intr ")) {
    parse_intr(line);
  } else if (line.starts_with("disk_io:")) {
    parse_disk_io(line);
  } else {
    parse_single(line);
  }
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
  const char* key = result_text(argv[0]);
  if (argc == 1) {
    const char* value = table_get(table, key, nullptr);
    result_set_string(result, value != nullptr ? value : "");
  } else {
    result_set_number(result, table_get_delta(table, key, nullptr, whole_argument(argv[1])));
  }
}

void my_cpu(Result& result, int, Result* argv[]) {
  if (refresh() < 0) {
    result_set_string(result, "");
    return;
  }
  const char* field = result_text(argv[0]);
  int delay = whole_argument(argv[1]);
  double user = table_get_delta(table, "cpu.user", nullptr, delay);
  double nice = table_get_delta(table, "cpu.nice", nullptr, delay);
  double system = table_get_delta(table, "cpu.system", nullptr, delay);
  double idle = table_get_delta(table, "cpu.idle", nullptr, delay);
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
