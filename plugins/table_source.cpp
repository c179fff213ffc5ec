#include "plugins/table_source.h"

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "plugins/plugin_text.h"

int table_source_refresh(KeyedTable& table, KeptFile& file, int window_ms, std::size_t line_max,
                         LineParser parse_line) {
  if (within_reuse_window(table_age(table, nullptr), window_ms)) return 0;
  if (!file.is_open() && file.open() < 0) {
    log_error("fopen(%s) failed: %s", file.path(), std::strerror(errno));
    return -1;
  }
  if (file.read_all() < 0) {
    log_error("read(%s) failed: %s", file.path(), std::strerror(errno));
    file.close();  // opened again by the next call
    return -1;
  }
  for_each_line(file.text(), line_max, parse_line);
  return 0;
}
