#include "core/thread.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/statorium.h"

namespace {

void semaphore_add(int lock, short delta) {
  struct sembuf op = {0, delta, 0};
  semop(lock, &op, 1);
}

// Overwrites the first argument, which process listings show, with the name:
// cut to the argument's length, padded with zero bytes.
void set_process_name(const char* name) {
  if (process_argc < 1 || process_argv == nullptr || process_argv[0] == nullptr) return;
  char* arg = process_argv[0];
  std::size_t room = std::strlen(arg);
  std::size_t n = std::min(room, std::strlen(name));
  std::memcpy(arg, name, n);
  std::memset(arg + n, 0, room - n);
}

}  // namespace

int mutex_create() {
  int lock = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
  if (lock < 0) {
    log_error("fatal error: semget() failed: %s", std::strerror(errno));
    return -1;
  }
  union {
    int val;
  } arg = {1};
  semctl(lock, 0, SETVAL, arg);
  return lock;
}

void mutex_lock(int lock) { semaphore_add(lock, -1); }
void mutex_unlock(int lock) { semaphore_add(lock, 1); }
void mutex_destroy(int lock) { semctl(lock, 0, IPC_RMID); }

int shm_create(void** address, std::size_t size) {
  int segment = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (segment < 0) {
    log_error("fatal error: shmget() failed: %s", std::strerror(errno));
    return -1;
  }
  void* at = shmat(segment, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    log_error("fatal error: shmat() failed: %s", std::strerror(errno));
    shmctl(segment, IPC_RMID, nullptr);  // an unattached segment would outlive the program
    return -1;
  }
  *address = at;
  return segment;
}

void shm_destroy(int segment, void* address) {
  shmdt(address);
  shmctl(segment, IPC_RMID, nullptr);
}

pid_t thread_create(const char* name, void (*work)(void* data), void* data) {
  pid_t pid = fork();
  if (pid < 0) {
    log_error("fatal error: fork(%s) failed: %s", name, std::strerror(errno));
    return -1;
  }
  if (pid > 0) {
    log_info("forked process %d for thread %s", static_cast<int>(pid), name);
    return pid;
  }
  log_info("thread %s starting...", name);
  set_process_name(name);
  work(data);
  log_info("thread %s ended.", name);
  _exit(0);
}

void thread_destroy(pid_t pid) {
  // Collect the killed child: a program that re-executes itself in the
  // foreground keeps its children, and unreaped ones would pile up as zombies.
  if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
}
