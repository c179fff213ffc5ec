// The main loop's wait: descriptors watched while it sleeps, and work done
// once at the end of each pass of timers.
//
// A driver with input (a terminal's keys) registers its descriptor and is
// called when input is ready instead of polling on a timer; a layer that
// would redo the same work after every widget of a pass (packing bar
// shapes, refreshing a terminal) asks for it once per pass instead.
#pragma once

#include <ctime>

// Called with the descriptor and the poll events seen (POLLIN, POLLHUP, ...).
using LoopInputCallback = void (*)(int fd, short events, void* data);
using LoopPassCallback = void (*)();

// Watches fd for input during the main loop's sleep; a second registration of
// the same fd replaces the first. Returns 0, or -1 for a negative fd.
int loop_input_add(int fd, LoopInputCallback callback, void* data);

// Also waits for fd to take output while on (POLLOUT), for a peer whose
// library has bytes queued; only while there are some, since a socket can
// nearly always take more. Returns 0, or -1 when fd is not watched.
int loop_input_want_write(int fd, bool on);

// The same for the poll events given: 0 watches only for a hang-up or an
// error on fd (POLLHUP, POLLERR, POLLNVAL), which a device line that is
// read elsewhere uses to learn at once that it broke.
int loop_input_watch(int fd, short events, LoopInputCallback callback, void* data);

// Stops watching fd (also from inside its own callback).
void loop_input_remove(int fd);

// Asks for callback to run once at the end of the current pass (a callback
// asked for twice runs once). Returns true when it will run then; false when
// no main loop is waiting (start-up, the prompt, shutdown, tests that drive
// the timers themselves): the caller does the work at once.
bool loop_after_pass(LoopPassCallback callback);

// The main loop's sleep: runs the work asked for by the pass, then waits up
// to delay for input on the watched descriptors (or a signal), runs their
// callbacks and the work they asked for, and returns. From the first call
// on, loop_after_pass defers work; once stop_request is set it no longer does.
void loop_wait(const struct timespec* delay);

// Runs the callbacks of the watched descriptors that are ready now, without
// waiting (tests that drive the timers themselves call it after each pass).
void loop_input_poll();

// Runs the work still asked for, forgets every descriptor and leaves the
// deferring mode. For the driver's quit and for tests.
void loop_input_end();
