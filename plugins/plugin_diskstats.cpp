// The diskstats plugin: "diskstats"(pattern, column, delay) sums the change
// per second of one /proc/diskstats column over every device whose name the
// pattern matches, such as "diskstats"('^sda$', 'read_sectors', 1000).
//
// The pattern is a case-insensitive basic regular expression and is not
// anchored: 'sda' also takes sda1, sda2 and so on. Each device's whole line is
// kept with 64 samples and split into named columns when asked. The file is
// read at most once per 10 ms.
#include <iterator>
#include <string_view>

#include "eval/evaluator.h"
#include "plugins/keyed_table.h"
#include "eval/plugins.h"
#include "plugins/kept_file.h"
#include "plugins/plugin_text.h"
#include "plugins/table_source.h"

namespace {

constexpr const char* kPath = "/proc/diskstats";
constexpr int kReuseMs = 10;
constexpr std::size_t kLineMax = 1023;
constexpr std::size_t kKeySize = 64;

constexpr const char* kColumns[] = {
    "major",  "minor",        "name",          "reads",       "read_merges", "read_sectors", "read_ticks",
    "writes", "write_merges", "write_sectors", "write_ticks", "in_flight",   "io_ticks",     "time_in_queue",
};

KeyedTable table;
KeptFile file(kPath);

// The key is the device name, the third word of the line.
void parse_line(std::string_view line) {
  Words words(line, " ");
  words.next();
  words.next();
  std::string_view name = words.next();
  if (name.empty()) return;
  char key[kKeySize];
  table_put_delta(table, copy_text(key, sizeof key, name), line);
}

int refresh() { return table_source_refresh(table, file, kReuseMs, kLineMax, parse_line); }

void my_diskstats(Result& result, int, Result* argv[]) {
  if (refresh() < 0) {
    result_set_string(result, "");
    return;
  }
  const char* pattern = result_text(argv[0]);
  const char* column = result_text(argv[1]);
  result_set_number(result, table_get_regex(table, pattern, column, whole_argument(argv[2])));
}

}  // namespace

int plugin_init_diskstats() {
  table_init(table);
  table_set_delimiter(table, " \n");
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) table_set_columns(table, i, kColumns[i]);
  eval_add_function("diskstats", 3, my_diskstats);
  return 0;
}

void plugin_exit_diskstats() {
  file.close();
  table_destroy(table);
}
