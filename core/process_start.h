// The process as the program finds it at its start: descriptors and signals
// inherited from whoever started it.
#pragma once

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later becomes its standard output by accident,
// and closes every other inherited descriptor, which commands would
// otherwise inherit in turn.
void process_tidy_descriptors();

// Holds SIGHUP, SIGINT, SIGQUIT and SIGTERM from the start on: a signal that
// arrives before the main loop is ready waits for its handler instead of
// killing the program half started (a restart keeps them held across the
// re-execution).
void signals_hold();

// The first of those signals that waits, held, for the main loop; 0 when
// none does. A wait of the start-up ends early when one does: the program
// is asked to stop (or restart) and will do so once its main loop lets the
// signal in, so nothing is gained by waiting any longer.
int signals_stop_pending();

// Installs handler for the four signals, then lets the held ones in.
void signals_handle(void (*handler)(int));

// Lets the held signals in with their default actions (the prompt modes).
void signals_release();
