#include "tests/fuzz/fuzz_quiet.h"

#include "core/flags.h"
#include "core/log.h"

namespace {

int drop_line(char*) { return 1; }

}  // namespace

void fuzz_silence_log() {
  verbose_level = 0;
  foreground = 1;  // never open the system log
  log_set_terminal_hook(&drop_line);
}
