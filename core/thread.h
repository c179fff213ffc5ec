// Worker processes for slow data sources: forked children with a visible
// name, a lock and a block of shared memory.
//
// Nothing here can outlive the program: the shared memory is System V memory
// marked for removal as soon as it is attached, so the system frees it when
// the last process holding it ends; the lock lives in such memory too. A
// worker dies with the process that forked it, and ends the processes it
// started when it does.
#pragma once

#include <sys/types.h>

#include <cstddef>

// A lock shared with workers forked after its creation, free at first. A
// holder that dies does not leave it taken. Returns its handle or -1.
int mutex_create();
void mutex_lock(int lock);
void mutex_unlock(int lock);
void mutex_destroy(int lock);

// A private 0600 segment attached at *address, already marked for removal.
// Returns its id or -1.
int shm_create(void** address, std::size_t size);
// Detaches the segment; the system frees it with its last user.
void shm_destroy(int segment, void* address);

// The process's own argument area (main's argc and argv): a forked worker
// overwrites its first argument with the worker's name. Until it is set,
// workers keep the program's name.
void thread_set_name_area(int argc, char** argv);

// Forks a child that shows name as its process name and runs work(data); it
// exits when work returns. The child starts with default signal handling and
// no blocked signals, leads its own process group, and gets SIGTERM when the
// forking process ends. Returns the child's pid in the parent, or -1.
pid_t thread_create(const char* name, void (*work)(void* data), void* data);
// Ends the worker and everything it started, and collects it; a process that
// is gone already is not an error. A worker that cannot act on the request
// (stopped, say) is killed, and the group of the command it ran is ended
// here, from the record the worker keeps in memory shared with its parent.
void thread_destroy(pid_t pid);

// For work functions: starts "/bin/sh -c command" with its output on a pipe,
// in a process group of its own that also dies when the worker does.
// Returns the shell's pid (its group) and the pipe's reading end in *out,
// or -1.
pid_t thread_spawn_command(const char* command, int* out);
// Ends a command started so: when finished (its output ended), waits for the
// shell and then kills what is left in its group; otherwise kills the group
// at once. Collects the shell in both cases.
void thread_end_command(pid_t command, bool finished);
