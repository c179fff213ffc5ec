#include "program/reload_check.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/clock.h"
#include "core/flags.h"
#include "core/log.h"

namespace {

// The check of even a large file takes well under a second; the display
// stands still while it runs.
constexpr int kCheckTimeoutMs = 10000;

enum class Outcome { kFinished, kTimedOut, kStopped };

// In the child: the check's error lines into the pipe, its other output
// away; signals as a fresh program expects them; then the check.
[[noreturn]] void run_check(const std::vector<std::string>& args, int write_end) {
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
  }
  dup2(write_end, 2);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<char*> argv;
  std::string check = "-t";
  argv.push_back(const_cast<char*>(args[0].c_str()));
  argv.push_back(check.data());
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  dprintf(2, "cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

// Reads the child's lines until it closes the pipe, the time is up, or a
// signal asks the program to stop (which must not wait for the check).
Outcome read_lines(int fd, std::vector<std::string>& lines) {
  const int64_t end = clock_now_ms() + kCheckTimeoutMs;
  std::string pending;
  for (;;) {
    const int64_t left = end - clock_now_ms();
    if (left <= 0) return Outcome::kTimedOut;
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (stop_request != 0 && stop_request != SIGHUP) return Outcome::kStopped;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Outcome::kTimedOut;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      lines.push_back(pending.substr(0, nl));
    }
  }
  if (!pending.empty()) lines.push_back(pending);
  return Outcome::kFinished;
}

}  // namespace

bool reload_check(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    log_error("statorium: reload: pipe() failed: %s; keeping the running configuration", std::strerror(errno));
    return false;
  }
  pid_t child = fork();
  if (child < 0) {
    log_error("statorium: reload: fork() failed: %s; keeping the running configuration", std::strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (child == 0) run_check(args, fds[1]);
  close(fds[1]);
  std::vector<std::string> lines;
  Outcome outcome = read_lines(fds[0], lines);
  close(fds[0]);
  if (outcome != Outcome::kFinished) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (outcome == Outcome::kStopped) return false;  // the stop request stands
  if (outcome == Outcome::kFinished && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  for (const std::string& line : lines) log_error("statorium: reload: %s", line.c_str());
  if (outcome == Outcome::kTimedOut) {
    log_error("statorium: reload: the check did not finish in %d s", kCheckTimeoutMs / 1000);
  }
  log_error("statorium: reload refused; still running with the configuration loaded before");
  return false;
}
