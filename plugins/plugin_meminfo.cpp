// The meminfo plugin: "meminfo"(key) gives a value of /proc/meminfo in kB,
// without its unit, such as "meminfo"('MemFree').
//
// Only lines whose value ends in " kB" are kept; counts without a unit (huge
// pages) read as the empty string. The file is read at most once per 10 ms.
#include <string_view>

#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/keyed_table.h"
#include "eval/plugins.h"
#include "plugins/kept_file.h"
#include "plugins/plugin_text.h"
#include "plugins/table_source.h"

namespace {

constexpr const char* kPath = "/proc/meminfo";
constexpr int kReuseMs = 10;
constexpr std::size_t kLineMax = 255;

KeyedTable table;
KeptFile file(kPath, O_RDONLY, KeptFile::Ending::kShortRead);

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void parse_line(std::string_view line) {
  std::string_view key, value;
  if (!split_at_colon(line, key, value)) return;
  std::size_t n = value.size();
  if (n < 3 || !is_blank(value[n - 3]) || value.substr(n - 2) != "kB") return;
  char name[kLineMax + 1];
  table_put(table, copy_text(name, sizeof name, key), value.substr(0, n - 3));
}

int refresh() { return table_source_refresh(table, file, kReuseMs, kLineMax, parse_line); }

void my_meminfo(Result& result, int, Result* argv[]) {
  if (refresh() < 0) {
    result_set_string(result, "");
    return;
  }
  const char* value = table_get(table, result_text(argv[0]), nullptr);
  result_set_string(result, value != nullptr ? value : "");
}

}  // namespace

int plugin_init_meminfo() {
  table_init(table);
  eval_add_function("meminfo", 1, my_meminfo);
  return 0;
}

void plugin_exit_meminfo() {
  file.close();
  table_destroy(table);
}
