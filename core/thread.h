// Worker processes for slow data sources: forked children with a visible
// name, a System V semaphore as lock and System V shared memory.
#pragma once

#include <sys/types.h>

#include <cstddef>

// A private semaphore set of one semaphore, 1 when free. Returns its id or -1.
int mutex_create();
void mutex_lock(int lock);
void mutex_unlock(int lock);
void mutex_destroy(int lock);

// A private 0600 segment attached at *address. Returns its id or -1.
int shm_create(void** address, std::size_t size);
void shm_destroy(int segment, void* address);

// Forks a child that shows name as its process name and runs work(data); it
// exits when work returns. Returns the child's pid in the parent, or -1.
pid_t thread_create(const char* name, void (*work)(void* data), void* data);
// Sends SIGKILL; a process that is gone already is not an error.
void thread_destroy(pid_t pid);
