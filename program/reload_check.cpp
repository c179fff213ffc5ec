#include "program/reload_check.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/loop_input.h"
#include "program/handover.h"

namespace {

// The check of even a large file takes well under a second.
constexpr int kCheckTimeoutMs = 10000;
// A refused reload shows this many of the check's lines; a file with
// thousands of problems must not flood the log at every SIGHUP.
constexpr std::size_t kShownLines = 20;
// A longer line is cut: the log cuts its lines anyway.
constexpr std::size_t kLineLimit = 1024;

// The one check that runs, or the last one that ended.
struct Check {
  pid_t child = -1;
  int output = -1;                 // read end of the check's error stream
  int config_fd = -1;              // the hand-over the check reads
  std::string seen;                // the display seen, in that hand-over
  int64_t deadline_ms = 0;
  std::string pending;             // the start of a line not complete yet
  std::vector<std::string> shown;  // its first kShownLines lines
  std::string last;                // its last line, once there are more
  unsigned left_out = 0;           // lines between the shown ones and the last
  bool ended = false;              // the check's output is complete
  bool timed_out = false;
};
Check check;

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// In the child: reads the file into the hand-over (what a read logs goes
// into the pipe, where the check's lines go); returns false when it cannot.
bool fill_handover(int fd, const std::string& config_file, const std::string& seen) {
  std::vector<LogLine> lines;
  log_capture_thread(&lines);
  Handover handover{config_file, "", seen};
  bool read = config_read_file(config_file.c_str(), handover.config) == 0;
  log_capture_thread(nullptr);
  for (const LogLine& line : lines) dprintf(2, "%s\n", line.text.c_str());
  if (read && !handover_fill(fd, handover)) {
    dprintf(2, "cannot keep the configuration for the check: %s\n", std::strerror(errno));
    return false;
  }
  return read;
}

// In the child: the check's error lines into the pipe, its other output
// away; signals as a fresh program expects them; the file's bytes read and
// handed over; then the check.
[[noreturn]] void run_check(const std::vector<std::string>& args, int write_end, int config_fd,
                            const std::string& config_file, const std::string& seen) {
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
  }
  dup2(write_end, 2);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!fill_handover(config_fd, config_file, seen)) _exit(1);
  handover_pass(config_fd);
  std::vector<char*> argv;
  std::string option = "-t";
  argv.push_back(const_cast<char*>(args[0].c_str()));
  argv.push_back(option.data());
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  dprintf(2, "cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

void keep_line(std::string line) {
  if (check.shown.size() < kShownLines) {
    check.shown.push_back(std::move(line));
    return;
  }
  if (!check.last.empty()) ++check.left_out;
  check.last = std::move(line);
}

void take_output(const char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\n') {
      keep_line(std::move(check.pending));
      check.pending.clear();
    } else if (check.pending.size() < kLineLimit) {
      check.pending += bytes[i];
    }
  }
}

void stop_watching() {
  if (check.output < 0) return;
  loop_input_remove(check.output);
  close_fd(check.output);
}

// Reads what the check wrote so far; at its end, the output is complete.
void on_output(int fd, short, void*) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) break;
    take_output(buffer, static_cast<std::size_t>(n));
  }
  if (!check.pending.empty()) keep_line(std::move(check.pending));
  check.pending.clear();
  check.ended = true;
  stop_watching();
}

// The check's exit status, waiting for it; -1 when it did not exit.
int reap(bool kill_first) {
  if (check.child < 0) return -1;
  if (kill_first) kill(check.child, SIGKILL);
  int status = 0;
  pid_t done;
  while ((done = waitpid(check.child, &status, 0)) < 0 && errno == EINTR) {
  }
  check.child = -1;
  return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void log_refusal() {
  for (const std::string& line : check.shown) log_error("statorium: reload: %s", line.c_str());
  if (check.left_out > 0) {
    log_error("statorium: reload: ... %u more lines of the check left out", check.left_out);
  }
  if (!check.last.empty()) log_error("statorium: reload: %s", check.last.c_str());
  if (check.timed_out) log_error("statorium: reload: the check did not finish in %d s", kCheckTimeoutMs / 1000);
  log_error("statorium: reload refused; still running with the configuration loaded before");
}

ReloadOutcome refuse() {
  log_refusal();
  reload_check_end();
  return ReloadOutcome::kRefused;
}

}  // namespace

bool reload_check_begin(const std::vector<std::string>& args, const std::string& config_file,
                        const std::string& seen) {
  reload_check_end();
  if (args.empty()) return false;
  check.seen = seen;
  check.config_fd = handover_open();
  int fds[2];
  if (check.config_fd < 0 || pipe2(fds, O_CLOEXEC) != 0) {
    if (check.config_fd >= 0) log_error("statorium: reload: pipe() failed: %s", std::strerror(errno));
    refuse();
    return false;
  }
  check.child = fork();
  if (check.child < 0) {
    log_error("statorium: reload: fork() failed: %s", std::strerror(errno));
    close(fds[0]);
    close(fds[1]);
    refuse();
    return false;
  }
  if (check.child == 0) run_check(args, fds[1], check.config_fd, config_file, seen);
  close(fds[1]);
  check.output = fds[0];
  fcntl(check.output, F_SETFL, fcntl(check.output, F_GETFL) | O_NONBLOCK);
  check.deadline_ms = clock_now_ms() + kCheckTimeoutMs;
  loop_input_add(check.output, on_output, nullptr);
  return true;
}

ReloadOutcome reload_check_poll() {
  if (check.child < 0) return ReloadOutcome::kNone;
  if (!check.ended && check.output >= 0) on_output(check.output, 0, nullptr);  // also without a wake-up
  if (!check.ended) {
    if (clock_now_ms() < check.deadline_ms) return ReloadOutcome::kNone;
    check.timed_out = true;
    reap(true);
    return refuse();
  }
  if (reap(false) != 0) return refuse();
  check.shown.clear();
  check.last.clear();
  return ReloadOutcome::kPassed;
}

int reload_check_handover_fd(const std::string& seen) {
  Handover handover;
  if (seen == check.seen && check.config_fd >= 0) {
    return fcntl(check.config_fd, F_DUPFD_CLOEXEC, 3);  // what the check read, as it is
  }
  if (check.config_fd < 0 || !handover_read(check.config_fd, handover)) {
    log_error("statorium: reload: the checked configuration is gone; reload refused");
    return -1;
  }
  handover.seen = seen;
  return handover_create(handover);
}

void reload_check_limit_wait(struct timespec* delay) {
  if (check.child < 0 || check.ended) return;
  int64_t left_ms = check.deadline_ms - clock_now_ms();
  if (left_ms < 0) left_ms = 0;
  int64_t delay_ms = static_cast<int64_t>(delay->tv_sec) * 1000 + delay->tv_nsec / 1000000;
  if (left_ms < delay_ms) {
    delay->tv_sec = static_cast<time_t>(left_ms / 1000);
    delay->tv_nsec = static_cast<long>(left_ms % 1000) * 1000000;
  }
}

void reload_check_end() {
  stop_watching();
  reap(true);
  close_fd(check.config_fd);
  check = Check{};
}

bool reload_check_running() { return check.child >= 0; }
