/*
 * Defines the process-wide flags, which start at zero and return there on flags_reset.
 */
#include "core/flags.h"

volatile sig_atomic_t stop_request = 0;
int verbose_level = 0;
int foreground = 0;
int running_background = 0;
int main_loop_running = 0;

void flags_reset() {
  stop_request = 0;
  verbose_level = 0;
  foreground = 0;
  running_background = 0;
  main_loop_running = 0;
}
