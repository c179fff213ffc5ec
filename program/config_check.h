// The configuration check (-t): reads the configuration as a start would,
// without the display, without the daemon and without running any command,
// and reports every problem a start would meet.
#pragma once

struct Options;

// Checks options.config_file with the -c overrides already stored: file
// security, "Display" and its driver, the display section's values, "Quiet",
// the layout and every widget it places (their settings compile and their
// numbers are in range), and keys that nothing reads. Every problem is logged
// as an error with its file and line; then prints "configuration ok" on
// stdout or "N problems" on stderr. Leaves the configuration, plugins,
// widgets and timers released. Returns the exit status: 0 ok, 1 problems.
int config_check(const Options& options);
