// The refresh step shared by the plugins that keep a whole kernel file in a
// keyed table and parse it line by line (cpuinfo, diskstats, netdev).
#pragma once

#include <cstddef>
#include <string_view>

#include "plugins/keyed_table.h"
#include "plugins/kept_file.h"

using LineParser = void (*)(std::string_view line);

// Unless the table was written within window_ms, opens the file if needed,
// reads it from its start and passes every line (cut to line_max characters)
// to parse_line. Returns 0, or -1 after logging "fopen(<path>) failed: %s"
// or "read(<path>) failed: %s"; a file that failed to open or was closed
// after a failed read is opened again by the next call.
int table_source_refresh(KeyedTable& table, KeptFile& file, int window_ms, std::size_t line_max,
                         LineParser parse_line);
