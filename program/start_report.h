// The start-up handshake of a daemon with the process the user started.
//
// That process waits until the daemon runs its main loop or has failed, so
// that a failed start reaches the terminal and the exit status: meanwhile
// the daemon sends it every log line it would have printed there, and at
// last a "ready" mark. A service manager sees the usual forking daemon: the
// started process exits 0 once the service runs.
#pragma once

// Opens the channel; call before the first fork. Returns 0, or -1 after
// logging why (the daemon then starts without the handshake).
int start_report_open();

// In the parent of the first fork: prints each line the daemon relays (error
// lines on stderr, the others on stdout) and returns the exit status: 0 once
// the daemon reported ready, 1 when it ended before that (with a line that
// says so, unless the daemon sent an error line itself). Lines are shown as
// the log shows them: control characters made visible.
int start_report_wait();

// In each child after a fork. From now on log lines go to the waiting
// process instead of the terminal. daemon is true in the final daemon
// process: processes it forks later (workers) do not hold the channel.
void start_report_child(bool daemon);

// The channel's descriptor in this process, or -1. A step of the daemon
// start that closes inherited descriptors must keep this one open, or the
// waiting process sees a failed start.
int start_report_fd();

// The daemon runs: the waiting process exits 0. Log lines go only to the
// system log from now on. Does nothing without a channel (foreground).
void start_report_ready();
