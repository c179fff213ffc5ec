#include "plugins/table_source.h"

#include <cerrno>
#include <cstring>

#include "core/clock.h"
#include "core/log.h"
#include "plugins/plugin_text.h"

int table_source_refresh(KeyedTable& table, KeptFile& file, int window_ms, std::size_t line_max,
                         LineParser parse_line) {
  // One clock read serves the window test and stamps every stored key.
  int64_t now_us = clock_now_us();
  int64_t age_ms = table.stored ? (now_us - table.stamp_us) / 1000 : -1;
  if (within_reuse_window(age_ms, window_ms)) return 0;
  if (!file.is_open() && file.open() < 0) {
    log_error("fopen(%s) failed: %s", file.path(), std::strerror(errno));
    return -1;
  }
  if (file.read_all() < 0) {
    log_error("read(%s) failed: %s", file.path(), std::strerror(errno));
    file.close();  // opened again by the next call
    return -1;
  }
  table_begin_stores(table, now_us);
  for_each_line(file.text(), line_max, parse_line);
  table_end_stores(table);
  return 0;
}
