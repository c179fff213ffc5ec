#include "core/thread.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/log.h"

namespace {

// The process's own argument area, where workers write their name.
int process_argc = 0;
char** process_argv = nullptr;

// Locks by handle; each is a robust, process-shared mutex in its own segment.
std::vector<pthread_mutex_t*> locks;

// In a worker: the process group of the command it runs, or 0.
volatile sig_atomic_t command_group = 0;

// The same group, in memory the forking process shares with the worker: a
// worker that cannot act on SIGTERM (stopped, or killed) leaves its command
// to the forking process, which ends the group itself.
struct CommandRecord {
  std::atomic<pid_t> group{0};
};
static_assert(std::atomic<pid_t>::is_always_lock_free);

CommandRecord* own_record = nullptr;  // in a worker: its record

struct Worker {
  pid_t pid;
  int segment;
  CommandRecord* record;
};
std::vector<Worker> workers;  // in the forking process

CommandRecord* new_record(int& segment) {
  void* block = nullptr;
  segment = shm_create(&block, sizeof(CommandRecord));
  return segment < 0 ? nullptr : new (block) CommandRecord;
}

// Forgets the worker's record; the command group it names, or 0.
pid_t take_record(pid_t pid) {
  auto it = std::find_if(workers.begin(), workers.end(), [pid](const Worker& w) { return w.pid == pid; });
  if (it == workers.end()) return 0;
  pid_t group = it->record->group.load();
  shm_destroy(it->segment, it->record);
  workers.erase(it);
  return group;
}

void set_command_group(pid_t group) {
  command_group = group;
  if (own_record != nullptr) own_record->group.store(group);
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

// Every signal back to its default action and none blocked: a child must not
// run the main loop's handlers, nor inherit signals held during start-up.
void default_signals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// A worker asked to stop (or orphaned) takes its command along.
void worker_stop(int) {
  if (command_group > 0) kill(-command_group, SIGKILL);
  _exit(0);
}

void worker_signals(pid_t parent) {
  default_signals();
  struct sigaction action = {};
  action.sa_handler = worker_stop;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaction(sig, &action, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) worker_stop(0);  // the parent ended before the request
}

}  // namespace

int mutex_create() {
  void* block = nullptr;
  if (shm_create(&block, sizeof(pthread_mutex_t)) < 0) return -1;
  auto* mutex = static_cast<pthread_mutex_t*>(block);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  auto free_slot = std::find(locks.begin(), locks.end(), nullptr);
  if (free_slot != locks.end()) {
    *free_slot = mutex;
    return static_cast<int>(free_slot - locks.begin());
  }
  locks.push_back(mutex);
  return static_cast<int>(locks.size() - 1);
}

void mutex_lock(int lock) {
  if (lock < 0 || lock >= static_cast<int>(locks.size()) || locks[lock] == nullptr) return;
  // A worker killed while holding the lock leaves the data as it was; the
  // next holder takes it over.
  if (pthread_mutex_lock(locks[lock]) == EOWNERDEAD) pthread_mutex_consistent(locks[lock]);
}

void mutex_unlock(int lock) {
  if (lock < 0 || lock >= static_cast<int>(locks.size()) || locks[lock] == nullptr) return;
  pthread_mutex_unlock(locks[lock]);
}

void mutex_destroy(int lock) {
  if (lock < 0 || lock >= static_cast<int>(locks.size()) || locks[lock] == nullptr) return;
  shmdt(locks[lock]);
  locks[lock] = nullptr;
}

int shm_create(void** address, std::size_t size) {
  int segment = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (segment < 0) {
    log_error("fatal error: shmget() failed: %s", std::strerror(errno));
    return -1;
  }
  void* at = shmat(segment, nullptr, 0);
  // Marked at once: the segment goes with its last user, however that ends.
  shmctl(segment, IPC_RMID, nullptr);
  if (at == reinterpret_cast<void*>(-1)) {
    log_error("fatal error: shmat() failed: %s", std::strerror(errno));
    return -1;
  }
  *address = at;
  return segment;
}

void shm_destroy(int, void* address) { shmdt(address); }

void thread_set_name_area(int argc, char** argv) {
  process_argc = argc;
  process_argv = argv;
}

pid_t thread_create(const char* name, void (*work)(void* data), void* data) {
  pid_t parent = getpid();
  int segment = -1;
  CommandRecord* record = new_record(segment);  // without one, the worker alone ends its command
  pid_t pid = fork();
  if (pid < 0) {
    log_error("fatal error: fork(%s) failed: %s", name, std::strerror(errno));
    if (record != nullptr) shm_destroy(segment, record);
    return -1;
  }
  if (pid > 0) {
    setpgid(pid, pid);  // also here, so that the group exists when fork returns
    if (record != nullptr) workers.push_back({pid, segment, record});
    log_info("forked process %d for thread %s", static_cast<int>(pid), name);
    return pid;
  }
  own_record = record;
  for (const Worker& w : workers) shm_destroy(w.segment, w.record);  // the records of its siblings
  workers.clear();
  setpgid(0, 0);
  worker_signals(parent);
  log_info("thread %s starting...", name);
  set_process_name(name);
  work(data);
  log_info("thread %s ended.", name);
  worker_stop(0);
  return 0;
}

void thread_destroy(pid_t pid) {
  if (pid <= 0) return;
  // Asked first, so that the worker ends its command's group; killed when it
  // has not gone within 100 ms. Collected in both cases: a program that
  // re-executes itself keeps its children, and unreaped ones pile up.
  if (kill(pid, SIGTERM) == 0) {
    kill(pid, SIGCONT);  // a stopped worker acts on it, too
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = waitpid(pid, nullptr, WNOHANG) == pid;
      if (!gone) clock_sleep_us(1000);
    }
    if (!gone) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // The worker may have gone without ending its command (killed, or held
  // stopped until the wait was over): its group goes now.
  if (pid_t group = take_record(pid); group > 0) kill(-group, SIGKILL);
}

pid_t thread_spawn_command(const char* command, int* out) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid_t worker = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return -1;
  }
  if (pid == 0) {
    setpgid(0, 0);
    default_signals();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != worker) _exit(127);
    dup2(pipe_fds[1], 1);
    close_range(3, ~0U, 0);  // the display's and the program's own descriptors stay with it
    execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  set_command_group(pid);
  close(pipe_fds[1]);
  *out = pipe_fds[0];
  return pid;
}

void thread_end_command(pid_t command, bool finished) {
  if (command <= 0) return;
  if (finished) {
    waitpid(command, nullptr, 0);
    kill(-command, SIGKILL);  // what the run left behind in its group
  } else {
    kill(-command, SIGKILL);
    waitpid(command, nullptr, 0);
  }
  set_command_group(0);
}
