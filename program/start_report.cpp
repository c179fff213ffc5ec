// Records on the channel: one byte kind ('0' an error line, '1' any other
// line, 'R' ready), two bytes length (little-endian), then the line.
#include "program/start_report.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"

namespace {

constexpr char kReady = 'R';

int fds[2] = {-1, -1};   // [0] read by the waiting process, [1] written by the daemon
bool fork_guard = false;  // the atfork handler is installed

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Sends one record; a waiting process that has gone (interrupted by the
// user) ends the relay without a signal to the daemon.
void send_record(char kind, const char* text, std::size_t length) {
  if (fds[1] < 0) return;
  if (length > 0xffff) length = 0xffff;
  std::string record;
  record += kind;
  record += static_cast<char>(length & 0xff);
  record += static_cast<char>(length >> 8);
  record.append(text, length);
  for (std::size_t done = 0; done < record.size();) {
    ssize_t n = send(fds[1], record.data() + done, record.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      log_set_relay(nullptr);
      close_fd(fds[1]);
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

int relay(int level, const char* line) {
  send_record(level <= 0 ? '0' : '1', line, std::strlen(line));
  return 1;
}

// A process forked by the daemon (a worker) must not keep the waiting
// process waiting after the daemon itself has gone.
void forget_in_child() {
  log_set_relay(nullptr);
  close_fd(fds[1]);
}

bool read_all(int fd, char* buffer, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    ssize_t n = read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int start_report_open() {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    log_error("socketpair() failed: %s", std::strerror(errno));
    fds[0] = fds[1] = -1;
    return -1;
  }
  return 0;
}

int start_report_wait() {
  if (fds[0] < 0) return 0;
  close_fd(fds[1]);
  // The user may give up waiting: the stop signals, held for the daemon's
  // main loop, end this process again as they normally would.
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    std::signal(sig, SIG_DFL);
    sigaddset(&stops, sig);
  }
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  bool told = false;  // an error line said why the start failed
  for (;;) {
    unsigned char head[3];
    std::string line;
    bool whole = read_all(fds[0], reinterpret_cast<char*>(head), sizeof head);
    if (whole && head[0] == kReady) return 0;
    if (whole) {
      line.resize(head[1] | (head[2] << 8));
      whole = read_all(fds[0], line.data(), line.size());
    }
    if (!whole) {
      if (!told) std::fprintf(stderr, "statorium: the daemon ended before its start was complete\n");
      return 1;
    }
    told = told || head[0] == '0';
    std::FILE* stream = head[0] == '0' ? stderr : stdout;
    log_make_printable(line);
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
  }
}

void start_report_child(bool daemon) {
  if (fds[1] < 0) return;
  close_fd(fds[0]);
  log_set_relay(relay);
  if (daemon && !fork_guard) fork_guard = pthread_atfork(nullptr, nullptr, forget_in_child) == 0;
}

int start_report_fd() { return fds[1]; }

void start_report_ready() {
  if (fds[1] < 0) return;
  send_record(kReady, "", 0);
  log_set_relay(nullptr);
  close_fd(fds[1]);
}
