#include "program/daemon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/flags.h"
#include "core/log.h"
#include "program/pid.h"
#include "program/start_report.h"

namespace {

int fail(const char* what) {
  log_error("%s failed: %s", what, std::strerror(errno));
  return 1;
}

// Forks; returns -1 on failure. The parent of the first fork (the process
// the user started) waits for the daemon's start report and exits with its
// outcome; the parent of the second exits at once.
int fork_and_leave_parent(bool first) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid > 0) _exit(first ? start_report_wait() : 0);
  start_report_child(!first);
  return 0;
}

}  // namespace

int daemon_start(const char* pidfile) {
  log_debug("statorium: going background...");
  start_report_open();
  if (fork_and_leave_parent(true) < 0) return fail("fork(#1)");
  setsid();
  if (fork_and_leave_parent(false) < 0) return fail("fork(#2)");
  if (chdir("/") != 0) return fail("chdir(\"/\")");
  umask(0);
  if (std::freopen("/dev/null", "r", stdin) == nullptr) return fail("freopen (/dev/null)");
  int null = open("/dev/null", O_WRONLY, 0666);
  if (null < 0) return fail("open (/dev/null)");
  std::fflush(stdout);
  dup2(null, 1);
  std::fflush(stderr);
  dup2(null, 2);
  close(null);
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGQUIT, SIG_IGN);

  int holder = pid_init(pidfile);
  if (holder > 0) {
    log_error("statorium already running as process %d", holder);
    return 1;
  }
  if (holder < 0) return 1;
  running_background = 1;
  return 0;
}
