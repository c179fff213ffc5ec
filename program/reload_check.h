// The check before a restart: a SIGHUP re-executes the program, which then
// stops at the first bad setting and leaves the display dark. The running
// daemon first checks the configuration with the program the restart would
// execute, beside its main loop (the display keeps its rate meanwhile), and
// keeps running unchanged when the check fails.
//
// The file is read once: the check and the restart both load the bytes read
// then (program/handover.h), so a file replaced between the check and the
// restart cannot be loaded unchecked.
#pragma once

#include <ctime>
#include <string>
#include <vector>

enum class ReloadOutcome {
  kNone,     // no check, or it is still running
  kPassed,   // restart now, with reload_check_handover_fd()
  kRefused,  // logged; the program goes on as it is
};

// Starts the check in a child process, which reads config_file once (with
// the checks of a load) into a sealed hand-over, together with seen (the
// display this run has seen), and then runs args[0] with "-t" and the other
// arguments of args (the restart's arguments) on those bytes, without a
// display. The caller does not wait for the file. A check still running is
// given up for the new one: the file may have changed again. Returns false
// after logging why it could not begin (the reload is refused then).
bool reload_check_begin(const std::vector<std::string>& args, const std::string& config_file,
                        const std::string& seen);

// Collects what the running check printed (the main loop wakes when it
// does) and returns kPassed or kRefused once when it has ended, else kNone.
// A check that does not finish within ten seconds is ended and refused. A
// refused reload logs the check's first 20 lines, the number of lines left
// out and the check's last line ("N problems").
ReloadOutcome reload_check_poll();

// After kPassed: the hand-over for the restart (close-on-exec; see
// handover_pass): the checked bytes, and seen, the display this run has
// seen (the check's own hand-over when seen is unchanged since the begin).
// Returns -1 after logging why it cannot be made.
int reload_check_handover_fd(const std::string& seen);

// Shortens delay to the time the running check has left, so that the main
// loop's sleep ends in time to end a check that hangs.
void reload_check_limit_wait(struct timespec* delay);

// Ends a running check and forgets it (a stop came first, the restart).
void reload_check_end();

// Whether a check runs now.
bool reload_check_running();
