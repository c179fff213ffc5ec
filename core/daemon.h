// Turning the program into a daemon: double fork, new session, "/" as
// working directory, standard streams to /dev/null, and the PID file.
#pragma once

// Returns 0 in the daemon; the parents of the forks exit with status 0 here.
// Returns 1 (the exit status) after a logged failure or when another instance
// runs already.
int daemon_start(const char* pidfile);
