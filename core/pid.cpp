#include "core/pid.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

namespace {

constexpr int kAttempts = 10;

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// Writes "%d\n" into a new temporary file; returns 0 or -1 (logged, removed).
int write_temporary(char* name) {
  Descriptor file(mkstemp(name));
  if (file.fd < 0) {
    log_error("mkstemp(%s) failed: %s", name, std::strerror(errno));
    return -1;
  }
  if (fchmod(file.fd, 0644) != 0) {
    log_error("fchmod(%s) failed: %s", name, std::strerror(errno));
    unlink(name);
    return -1;
  }
  char text[16];
  int length = format_bounded(text, sizeof text, "%d\n", static_cast<int>(getpid()));
  if (write(file.fd, text, static_cast<std::size_t>(length)) != length) {
    log_error("write(%s) failed: %s", name, std::strerror(errno));
    unlink(name);
    return -1;
  }
  return 0;
}

// Reads the number in an existing PID file: the number, 0 when the file has
// vanished, -1 on error (logged).
int read_holder(const char* pidfile) {
  Descriptor file(open(pidfile, O_RDONLY));
  if (file.fd < 0) {
    if (errno == ENOENT) return 0;
    log_error("open(%s) failed: %s", pidfile, std::strerror(errno));
    return -1;
  }
  char text[16];
  ssize_t n = read(file.fd, text, 15);
  if (n < 0) {
    log_error("read(%s) failed: %s", pidfile, std::strerror(errno));
    return -1;
  }
  text[n] = '\0';
  int pid = 0;
  if (std::sscanf(text, "%d", &pid) != 1 || pid <= 0) {
    // 0 and negative numbers name no process (and kill() would take them
    // for process groups).
    log_error("scan(%s) failed.", pidfile);
    return -1;
  }
  return pid;
}

}  // namespace

int pid_init(const char* pidfile) {
  char temporary[256];
  format_bounded(temporary, sizeof temporary, "%s.%s", pidfile, "XXXXXX");
  if (write_temporary(temporary) < 0) return -1;

  // A file that keeps vanishing between the link and the read (a dangling
  // symbolic link does so every time) ends the attempts after a few rounds.
  for (int attempt = 0;; ++attempt) {
    if (attempt == kAttempts) {
      log_error("cannot create PID file %s: it keeps vanishing (a dangling symbolic link?)", pidfile);
      unlink(temporary);
      return -1;
    }
    if (link(temporary, pidfile) == 0) {
      unlink(temporary);
      return 0;
    }
    if (errno != EEXIST) {
      log_error("link(%s, %s) failed: %s", temporary, pidfile, std::strerror(errno));
      unlink(temporary);
      return -1;
    }
    int holder = read_holder(pidfile);
    if (holder == 0) continue;  // vanished meanwhile: try the link again
    if (holder < 0) {
      unlink(temporary);
      return -1;
    }
    if (holder == getpid()) {
      log_error("%s already locked by us. uh-oh...", pidfile);
      unlink(temporary);
      return 0;
    }
    if (kill(holder, 0) < 0 && errno == ESRCH) {
      log_error("removing stale PID file %s", pidfile);
      if (unlink(pidfile) == 0 || errno == ENOENT) continue;
      log_error("unlink(%s) failed: %s", pidfile, std::strerror(errno));
    }
    unlink(temporary);
    return holder;
  }
}

void pid_exit(const char* pidfile) { unlink(pidfile); }
