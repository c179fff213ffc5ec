// The apm plugin: "apm"(field) gives one word of /proc/apm, the APM BIOS
// interface's battery and power state, such as "apm"('battery_percent').
//
// Fields: driver_version, bios_version, bios_flags, line_status,
// battery_status, battery_flag, battery_percent, battery_remaining and
// time_units. The file is read at most once per 10 ms. A file that cannot be
// opened is not tried again: each later refresh reports the failed seek.
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/log.h"
#include "eval/evaluator.h"
#include "plugins/keyed_table.h"
#include "eval/plugins.h"
#include "plugins/kept_file.h"
#include "plugins/plugin_text.h"

namespace {

constexpr int kReuseMs = 10;
constexpr std::size_t kReadMax = 127;

constexpr const char* kFields[] = {
    "driver_version", "bios_version",    "bios_flags",        "line_status", "battery_status",
    "battery_flag",   "battery_percent", "battery_remaining", "time_units",
};

KeyedTable table;
KeptFile file("/proc/apm", O_RDONLY | O_NONBLOCK);

int fail(const char* operation) {
  log_error("%s(/proc/apm) failed: %s", operation, std::strerror(errno));
  file.mark_failed();
  return -1;
}

int refresh() {
  if (within_reuse_window(table_age(table, nullptr), kReuseMs)) return 0;
  if (file.state() == KeptFile::State::kUnopened && file.open() < 0) return fail("open");
  if (file.rewind() < 0) return fail("lseek");
  char text[kReadMax + 1];
  ssize_t n = file.read(text, kReadMax);
  if (n < 0) return fail("read");

  Words words(std::string_view(text, static_cast<std::size_t>(n)), " \t\n");
  for (const char* field : kFields) {
    std::string_view word = words.next();
    if (word.empty()) break;
    table_put(table, field, word);
  }
  return 0;
}

void my_apm(Result& result, int, Result* argv[]) {
  const char* value = refresh() == 0 ? table_get(table, result_text(argv[0]), nullptr) : nullptr;
  result_set_string(result, value != nullptr ? value : "");
}

}  // namespace

int plugin_init_apm() {
  table_init(table);
  eval_add_function("apm", 1, my_apm);
  return 0;
}

void plugin_exit_apm() {
  file.close();
  table_destroy(table);
}
