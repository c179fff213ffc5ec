// The check before a restart: a SIGHUP re-executes the program, which then
// stops at the first bad setting and leaves the display dark. The running
// daemon first checks the configuration with the program the restart would
// execute, and keeps running unchanged when the check fails.
#pragma once

#include <string>
#include <vector>

// Runs args[0] with "-t" and the other arguments of args (the restart's
// arguments) in a child process, without a display, and waits for it (at
// most ten seconds; a stop signal meanwhile ends the wait and the check).
// Logs each problem the check printed and, when it failed, that the running
// configuration stays. Returns true when the check passed.
bool reload_check(const std::vector<std::string>& args);
