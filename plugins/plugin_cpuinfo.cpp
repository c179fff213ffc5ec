// The cpuinfo plugin: "cpuinfo"(key) gives a value of /proc/cpuinfo, such as
// "cpuinfo"('model name'), from the last processor block of the file.
//
// Every "key : value" line is stored; a key that each processor repeats keeps
// the last processor's value. The file is read at most once per second.
#include <string_view>

#include "core/log.h"
#include "eval/evaluator.h"
#include "plugins/keyed_table.h"
#include "eval/plugins.h"
#include "plugins/kept_file.h"
#include "plugins/plugin_text.h"
#include "plugins/table_source.h"

namespace {

constexpr const char* kPath = "/proc/cpuinfo";
constexpr int kReuseMs = 1000;
constexpr std::size_t kLineMax = 255;

KeyedTable table;
KeptFile file(kPath);

void parse_line(std::string_view line) {
  std::string_view key, value;
  if (!split_at_colon(line, key, value)) return;
  char name[kLineMax + 1];
  table_put(table, copy_text(name, sizeof name, key), value);
}

int refresh() { return table_source_refresh(table, file, kReuseMs, kLineMax, parse_line); }

void my_cpuinfo(Result& result, int, Result* argv[]) {
  if (refresh() < 0) {
    result_set_string(result, "");
    return;
  }
  const char* value = table_get(table, result_text(argv[0]), nullptr);
  result_set_string(result, value != nullptr ? value : "");
}

}  // namespace

int plugin_init_cpuinfo() {
  table_init(table);
  eval_add_function("cpuinfo", 1, my_cpuinfo);
  return 0;
}

void plugin_exit_cpuinfo() {
  file.close();
  table_destroy(table);
}
