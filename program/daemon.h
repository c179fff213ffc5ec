// Turning the program into a daemon: double fork, new session, "/" as
// working directory, standard streams to /dev/null, and the PID file.
#pragma once

// Returns 0 in the daemon. The process that called it waits here until the
// daemon reports its start (program/start_report.h) and exits 0 or 1.
// Returns 1 (the exit status) after a logged failure or when another instance
// runs already.
int daemon_start(const char* pidfile);
