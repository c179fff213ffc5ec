#include "program/pid.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/format_bounded.h"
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

// What a path that is no regular file names, for the message.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// Refuses a PID file name that names something other than a regular file:
// reading a FIFO or a terminal would block, and a directory or a device is
// no one's PID file. Returns 0 when it is a regular file, -1 (logged) when not.
int refuse_other_kinds(const char* pidfile, mode_t mode) {
  if (S_ISREG(mode)) return 0;
  log_error("PID file %s is %s, not a regular file: choose another with -p, or stay in the foreground with -F",
            pidfile, kind_of(mode));
  return -1;
}

// After a PID file could not be written: how to go on.
void writable_hint(const char* pidfile) {
  log_follow_up();
  log_error("cannot write the PID file %s: choose a writable one with -p, or stay in the foreground with -F",
            pidfile);
}

// Writes "%d\n" into a new temporary file; returns 0 or -1 (logged, removed).
int write_temporary(char* name, const char* pidfile) {
  Descriptor file(mkstemp(name));
  if (file.fd < 0) {
    log_error("mkstemp(%s) failed: %s", name, std::strerror(errno));
    if (errno == EACCES || errno == EROFS || errno == ENOENT || errno == EPERM) writable_hint(pidfile);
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
  // Without blocking: the name may have been replaced by a FIFO meanwhile.
  Descriptor file(open(pidfile, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) {
    if (errno == ENOENT) return 0;
    log_error("open(%s) failed: %s", pidfile, std::strerror(errno));
    return -1;
  }
  struct stat st;
  if (fstat(file.fd, &st) != 0 || refuse_other_kinds(pidfile, st.st_mode) < 0) return -1;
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

// Whether the process has ended and only waits for its parent to collect
// it (a zombie): it holds no PID file any more, although signal 0 still
// reaches it. A parent that never collects (a container's first process
// that is no init) would otherwise keep every later start out.
bool has_ended(pid_t pid) {
  char name[32];
  format_bounded(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
  Descriptor file(open(name, O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return false;
  char text[512];
  ssize_t n = read(file.fd, text, sizeof text - 1);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* close_paren = std::strrchr(text, ')');  // the name may hold blanks and parentheses
  return close_paren != nullptr && close_paren[1] == ' ' && close_paren[2] == 'Z';
}

}  // namespace

int pid_init(const char* pidfile) {
  char temporary[256];
  format_bounded(temporary, sizeof temporary, "%s.%s", pidfile, "XXXXXX");
  struct stat st;
  if (stat(pidfile, &st) == 0 && refuse_other_kinds(pidfile, st.st_mode) < 0) return -1;
  if (write_temporary(temporary, pidfile) < 0) return -1;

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
      writable_hint(pidfile);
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
    if ((kill(holder, 0) < 0 && errno == ESRCH) || has_ended(holder)) {
      log_error("removing stale PID file %s", pidfile);
      if (unlink(pidfile) == 0 || errno == ENOENT) continue;
      log_error("unlink(%s) failed: %s", pidfile, std::strerror(errno));
    }
    unlink(temporary);
    return holder;
  }
}

void pid_exit(const char* pidfile) { unlink(pidfile); }
