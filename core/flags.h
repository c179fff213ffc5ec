// Process-wide flags shared by every module of the program.
#pragma once

#include <csignal>

// 0 while the main loop should run; the number of the signal that asked it to
// stop (1 = SIGHUP means restart); -1 after a fatal device error.
extern volatile sig_atomic_t stop_request;

// Number of -v options: the log threshold.
extern int verbose_level;

// Non-zero with -F or -i: no daemon start, no system log.
extern int foreground;

// 1 once the daemon start is complete: log lines no longer reach the terminal.
extern int running_background;

// 1 while the main loop runs: from then on, data sources that talk to peers
// do so without making the loop wait.
extern int main_loop_running;

// Restores the start-up values (used by tests that run the entry point twice).
void flags_reset();
