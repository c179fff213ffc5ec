// The netdev plugin: traffic of the network interfaces from /proc/net/dev.
//
//   "netdev"(pattern, column, delay)     change per second of a column, summed
//                                        over the interfaces that the pattern
//                                        matches (basic regular expression,
//                                        case ignored, not anchored)
//   "netdev::fast"(name, column, delay)  the same for one interface by name
//
// Each interface's whole line is kept with 64 samples. The column names come
// from the file's header line: every word before its last '|' is a receive
// column ("Rx_bytes"), every word after it a transmit column ("Tx_bytes").
// The file stays open and is read at most once per 10 ms.
#include <string>
#include <string_view>

#include "core/format_bounded.h"
#include "core/log.h"
#include "eval/evaluator.h"
#include "plugins/keyed_table.h"
#include "eval/plugins.h"
#include "plugins/kept_file.h"
#include "plugins/plugin_text.h"
#include "plugins/table_source.h"

namespace {

constexpr const char* kPath = "/proc/net/dev";
constexpr const char* kDelimiters = " :|\t\n";
constexpr int kReuseMs = 10;
constexpr std::size_t kLineMax = 255;
constexpr std::size_t kNameMax = 15;
constexpr std::size_t kColumnNameSize = 32;

struct NetdevState {
  KeyedTable table;
  KeptFile file{kPath};
  bool columns_named = false;  // once per program run
  int line_number = 0;         // of the read in progress
};

NetdevState netdev;

void name_columns(std::string_view header) {
  std::size_t last_bar = header.rfind('|');
  Words words(header, kDelimiters);
  int number = 0;
  for (std::string_view word = words.next(); !word.empty(); word = words.next(), ++number) {
    std::size_t at = static_cast<std::size_t>(word.data() - header.data());
    bool receive = last_bar != std::string_view::npos && at < last_bar;
    char name[kColumnNameSize];
    std::string text(word);
    format_bounded(name, sizeof name, "%s_%s", receive ? "Rx" : "Tx", text.c_str());
    table_set_columns(netdev.table, number, name);
  }
  netdev.columns_named = true;
}

// "  eth0: 1234 ...": the key is the name before the ':', blanks skipped.
void store_interface(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = trim(line.substr(0, colon));
  if (name.empty()) return;
  char key[kNameMax + 1];
  table_put_delta(netdev.table, copy_text(key, sizeof key, name), line);
}

void parse_line(std::string_view line) {
  int number = netdev.line_number++;
  if (number == 0) return;
  if (number == 1) {
    if (!netdev.columns_named) name_columns(line);
    return;
  }
  store_interface(line);
}

int refresh() {
  netdev.line_number = 0;
  return table_source_refresh(netdev.table, netdev.file, kReuseMs, kLineMax, parse_line);
}

void my_netdev(Result& result, int, Result* argv[]) {
  if (refresh() < 0) {
    result_set_string(result, "");
    return;
  }
  const char* pattern = result_text(argv[0]);
  const char* column = result_text(argv[1]);
  result_set_number(result, table_get_regex(netdev.table, pattern, column, whole_argument(argv[2])));
}

void my_netdev_fast(Result& result, int, Result* argv[]) {
  if (refresh() < 0) {
    result_set_string(result, "");
    return;
  }
  const char* name = result_text(argv[0]);
  const char* column = result_text(argv[1]);
  result_set_number(result, table_get_delta(netdev.table, name, column, whole_argument(argv[2])));
}

}  // namespace

int plugin_init_netdev() {
  table_init(netdev.table);
  table_set_delimiter(netdev.table, kDelimiters);
  eval_add_function("netdev", 3, my_netdev);
  eval_add_function("netdev::fast", 3, my_netdev_fast);
  return 0;
}

void plugin_exit_netdev() {
  netdev.file.close();
  table_destroy(netdev.table);
  netdev.columns_named = false;
}
