// The PID file of a daemon, created atomically through a hard link.
#pragma once

// Returns 0 when the file now holds this process's number, the number of
// another living process that holds it, or -1 on error (logged). No
// temporary file is left behind on any path.
int pid_init(const char* pidfile);

// Removes the file.
void pid_exit(const char* pidfile);
