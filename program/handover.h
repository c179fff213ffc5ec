// What a running program hands to the program it executes: the check of a
// reload and the restart after it.
//
// The hand-over is a sealed memory file (nobody can change it once it is
// written) whose descriptor the executed program inherits; its number is in
// the environment variable STATORIUM_HANDOVER. It carries the configuration
// bytes that were read once and checked, so the restart loads exactly what
// its check passed, and for the restart also the display the daemon had seen.
//
// Only a descriptor that is such a sealed file of this program counts: the
// variable alone, set in a unit's environment or a shell, hands nothing
// over, and no first start can skip its checks that way.
#pragma once

#include <string>

struct Handover {
  std::string config_file;  // the name the user gave: messages and the next reload
  std::string config;       // the bytes that were checked
  std::string seen;         // tag of the display seen before the restart, or ""
};

// Writes handover into a new sealed memory file. Returns its descriptor
// (close-on-exec; the caller clears that for the program it executes), or -1
// after logging why.
int handover_create(const Handover& handover);

// The two steps of handover_create, for a file filled in another process:
// a new empty memory file (-1 after logging why), and writing and sealing
// it (false on failure, with nothing logged).
int handover_open();
bool handover_fill(int fd, const Handover& handover);

// Reads the configuration of a hand-over descriptor made by handover_create;
// false when fd is not one.
bool handover_read(int fd, Handover& handover);

// Points STATORIUM_HANDOVER at fd and keeps fd open across execv; to be
// called just before it (in a child, or by the restart).
void handover_pass(int fd);

// At the very start: takes the hand-over the environment names, when it is
// genuine, closes its descriptor and removes the variable (before the
// program closes the descriptors it inherited).
void handover_take();

// Applies what handover_take took: the configuration for the next load of
// its file and the display seen before. Does nothing without a hand-over;
// forgets it after.
void handover_apply();
