#include "core/process_start.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

void process_tidy_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    // open() returns the lowest free number, so with 0 open and 1 closed it yields 1 itself and
    // needs no dup2.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  // Where close_range fails, the loop below closes the descriptors one by one.
  if (close_range(3, ~0U, 0) == 0) return;
  struct rlimit limit;
  int highest = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                    ? static_cast<int>(limit.rlim_cur)
                    : 1024;
  for (int fd = 3; fd < highest; ++fd) close(fd);
}

void signals_hold() {
  sigset_t set = stop_signals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

int signals_stop_pending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (int sig : kStopSignals)
    if (sigismember(&pending, sig) == 1) return sig;
  return 0;
}

void signals_handle(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  // The four wait for each other's handler: two that arrive together are
  // then recorded one after the other, the higher number last (a stop after
  // a SIGHUP), never one nested inside the other and overwritten by it.
  action.sa_mask = stop_signals();
  // No SA_RESTART: a signal must end the main loop's sleep at once.
  for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
  sigset_t set = stop_signals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void signals_release() {
  sigset_t set = stop_signals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
