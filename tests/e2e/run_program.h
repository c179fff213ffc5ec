// Runs the built program as a user would: arguments, optional standard input,
// captured standard output and error, and a time limit so that a hang fails
// the test instead of blocking the run.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

struct ProgramRun {
  int status = -1;  // exit status, or -1 when killed or not started
  bool timed_out = false;
  std::string out;
  std::string err;
};

namespace run_program_detail {

// Moves data between the child's pipes and the strings until both output
// pipes are closed or the deadline has passed.
inline void pump(int in_fd, int out_fd, int err_fd, const std::string& input, ProgramRun& run,
                 std::chrono::steady_clock::time_point deadline) {
  std::size_t written = 0;
  if (input.empty() && in_fd >= 0) {
    close(in_fd);
    in_fd = -1;
  }
  while (out_fd >= 0 || err_fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? out_fd : err_fd) = -1;
      }
    }
    if (in_fd >= 0 && fds[2].revents != 0) {
      ssize_t n = (fds[2].revents & POLLOUT) ? write(in_fd, input.data() + written, input.size() - written) : -1;
      if (n > 0) written += static_cast<std::size_t>(n);
      bool again = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      if ((n <= 0 && !again) || written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd})
    if (fd >= 0) close(fd);
}

}  // namespace run_program_detail

// Runs program with args (argv[0] is the program path itself) and input on
// its standard input; the program is killed after timeout_s seconds.
inline ProgramRun run_program(const std::vector<std::string>& args, const std::string& input = "",
                              int timeout_s = 10, const std::string& program = STATORIUM_BINARY) {
  ProgramRun run;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
  signal(SIGPIPE, SIG_IGN);  // a program that stops reading must not kill the test
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Never block on a full input pipe while the program waits for us to read.
  fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  run_program_detail::pump(in[1], out[0], err[0], input, run, deadline);
  if (run.timed_out) kill(pid, SIGKILL);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (!run.timed_out && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  return run;
}

// The answers that the expression prompt printed after its "eval> " marks,
// without line feeds; prompts without an answer are skipped.
inline std::vector<std::string> prompt_answers(const std::string& out) {
  std::vector<std::string> result;
  const std::string mark = "eval> ";
  for (std::size_t at = out.find(mark); at != std::string::npos;) {
    std::size_t start = at + mark.size();
    at = out.find(mark, start);
    std::string answer = out.substr(start, at == std::string::npos ? std::string::npos : at - start);
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    if (!answer.empty()) result.push_back(answer);
  }
  return result;
}
