/*
 * Drives a non-blocking TCP socket against one deadline per client. Sending and receiving try the
 * system call first and enter wait_for only when it would block; connecting waits there for its
 * outcome. Received bytes gather in pending_, from which read_line cuts one line and read_until
 * takes everything. The wait limit and the interruption are process-wide, so they act on all
 * clients at once.
 */
#include "plugins/line_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace {

int wait_limit_ms = 5000;

// The interruption: a flag and a pipe whose reading end every wait polls.
std::atomic<bool> interrupted{false};
int interrupt_pipe[2] = {-1, -1};
std::once_flag interrupt_pipe_made;

int interrupt_fd() {
  std::call_once(interrupt_pipe_made, [] {
    // Without a pipe, waits poll the socket alone and notice the flag only at their next turn.
    if (pipe2(interrupt_pipe, O_CLOEXEC | O_NONBLOCK) != 0) interrupt_pipe[0] = interrupt_pipe[1] = -1;
  });
  return interrupt_pipe[0];
}

// The budget runs on the system's monotonic clock, not the program's
// replaceable one: a test that stops the program's clock must not stop time
// for a stalled peer.
long long monotonic_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

void line_client_set_wait_limit_ms(int ms) { wait_limit_ms = ms; }

void line_client_interrupt(bool on) {
  int fd = interrupt_fd();
  // The flag stops waits that have not reached poll, the byte those already in it. No waiter reads
  // the byte, so one is enough to wake every client.
  interrupted = on;
  if (fd < 0) return;
  if (on) {
    char byte = 1;
    ssize_t ignored = write(interrupt_pipe[1], &byte, 1);
    (void)ignored;
  } else {
    char drain[64];
    // The pipe is non-blocking, so the loop ends once it is empty. A byte left behind would cut
    // short later waits.
    while (read(fd, drain, sizeof drain) > 0) {
    }
  }
}
int line_client_wait_limit_ms() { return wait_limit_ms; }

void LineClient::restart_budget(int ms) { deadline_ms_ = monotonic_ms() + (ms < 0 ? wait_limit_ms : ms); }

int LineClient::fail(LineFailure failure, const char* reason) {
  failure_ = failure;
  reason_ = reason;
  return -1;
}

int LineClient::fail_errno(LineFailure failure) { return fail(failure, std::strerror(errno)); }

void LineClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Bytes from the old peer must not show up in the next connection's replies. The failure and
  // reason stay readable.
  pending_.clear();
}

// 1 when the descriptor is ready for events, 0 when the budget ran out, -1
// on a poll error (errno set).
int LineClient::wait_for(short events) {
  for (;;) {
    long long left = deadline_ms_ - monotonic_ms();
    if (left <= 0 || interrupted) return 0;
    pollfd p[2] = {{fd_, events, 0}, {interrupt_fd(), POLLIN, 0}};
    // The time left is worked out anew each turn, so signals don't extend the budget. The cap
    // keeps the cast within int: a 150000 ms budget polls for up to 60000, 60000 and 30000.
    int n = poll(p, p[1].fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60000)));
    // Errors and hang-ups count as ready too, as the caller's next system call reports them. A
    // ready socket wins over an interruption.
    if (n > 0 && p[0].revents != 0) return 1;
    if (n > 0) return 0;  // interrupted
    if (n < 0 && errno != EINTR) return -1;
  }
}

int LineClient::open(const char* host, int port, bool no_delay) {
  close();
  restart_budget();
  failure_ = LineFailure::kNone;
  // Checked first because htons would cut the number to 16 bits: 65616 would become port 80.
  if (port < 1 || port > 65535) {
    errno = EINVAL;
    return fail_errno(LineFailure::kConnect);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int status = getaddrinfo(host, nullptr, &hints, &found);
  if (status != 0) return fail(LineFailure::kLookup, gai_strerror(status));
  std::unique_ptr<addrinfo, AddressListDeleter> list(found);
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_port = htons(port);
    else if (a->ai_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_port = htons(port);
    else continue;
    // The next address may still work (an IPv4 one after a refused IPv6).
    if (connect_to(a->ai_addr, a->ai_addrlen, a->ai_family, no_delay) == 0) return 0;
  }
  // Still kNone means no address was of a usable family; otherwise the last address tried has set
  // the failure.
  if (failure_ == LineFailure::kNone) return fail(LineFailure::kLookup, "no address");
  return -1;
}

int LineClient::connect_to(const void* address, unsigned length, int family, bool no_delay) {
  fd_ = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return fail_errno(LineFailure::kSocket);
  if (no_delay) {
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  if (::connect(fd_, static_cast<const sockaddr*>(address), length) == 0) return 0;
  if (errno == EINPROGRESS) {
    int ready = wait_for(POLLOUT);
    int error = 0;
    socklen_t size = sizeof error;
    // A writable socket only says that the attempt has ended. SO_ERROR tells whether it connected
    // or, for instance, was refused.
    if (ready > 0 && getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return 0;
    errno = ready == 0 ? ETIMEDOUT : (ready < 0 ? errno : error);
  }
  fail_errno(LineFailure::kConnect);
  // close() may change errno, so the connect error is put back after it.
  int saved = errno;
  close();
  errno = saved;
  return -1;
}

int LineClient::send_text(std::string_view text) {
  if (fd_ < 0) return fail(LineFailure::kClosed, "connection closed");
  while (!text.empty()) {
    ssize_t n = send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    if (n > 0) {
      // The kernel may take only part: if it accepts 6 of 10 bytes, the next turn sends the
      // remaining 4.
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return fail_errno(errno == EPIPE || errno == ECONNRESET ? LineFailure::kClosed : LineFailure::kIo);
    }
    int ready = wait_for(POLLOUT);
    if (ready == 0) return fail(LineFailure::kTimeout, "timed out");
    if (ready < 0) return fail_errno(LineFailure::kIo);
  }
  return 0;
}

// Appends what the peer sent, up to max pending bytes in all. Returns 0, or
// -1 with the failure set.
int LineClient::receive_more(std::size_t max) {
  if (fd_ < 0) return fail(LineFailure::kClosed, "connection closed");
  if (pending_.size() >= max) return fail(LineFailure::kOverflow, "reply too long");
  char chunk[4096];
  for (;;) {
    // Keeps pending_ within max: with 4096 bytes held and a max of 5000, at most 904 are asked
    // for. The check above makes room at least 1, so a count of 0 can only mean that the peer
    // closed.
    std::size_t room = std::min(sizeof chunk, max - pending_.size());
    ssize_t n = recv(fd_, chunk, room, 0);
    if (n > 0) {
      pending_.append(chunk, static_cast<std::size_t>(n));
      return 0;
    }
    if (n == 0) return fail(LineFailure::kClosed, "connection closed");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail_errno(LineFailure::kIo);
    int ready = wait_for(POLLIN);
    if (ready == 0) return fail(LineFailure::kTimeout, "timed out");
    if (ready < 0) return fail_errno(LineFailure::kIo);
  }
}

int LineClient::read_line(std::string& line, std::size_t max) {
  line.clear();
  std::size_t searched = 0;
  for (;;) {
    // Steps back one byte in case the pair was split: after "OK\r" searched is 3, so the search
    // resumes at 2 and finds the pair when "\n" arrives.
    std::size_t end = pending_.find("\r\n", searched > 0 ? searched - 1 : 0);
    // The line end counts towards max, so a max of 512 allows 510 characters. A pair found beyond
    // it falls through to receive_more, which reports kOverflow.
    if (end != std::string::npos && end + 2 <= max) {
      line.assign(pending_, 0, end);
      pending_.erase(0, end + 2);
      return 0;
    }
    searched = pending_.size();
    if (receive_more(max) < 0) return -1;
  }
}

int LineClient::read_until(std::string& text, std::size_t max, bool (*complete)(std::string_view)) {
  for (;;) {
    // Asked before receiving, so bytes left by an earlier read_line may already complete the text.
    if (!pending_.empty() && complete(pending_)) break;
    if (receive_more(max) < 0) {
      text = pending_;
      pending_.clear();
      return -1;
    }
  }
  text = pending_;
  pending_.clear();
  return 0;
}
