/*
 * Passes socket calls through a table of function pointers, current, which starts as a copy of the
 * system's operations. The stream_ functions forward to the entry in place, and stream_io_replace
 * swaps entries for all later calls.
 */
#include "core/stream_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

int system_listen(sockaddr_in* local, int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  socklen_t length = sizeof *local;
  // The steps run in this order and stop at the first failure. getsockname comes last because it
  // writes the bound address back into local, which is how a caller that passed port 0 learns the
  // real port.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(local), sizeof *local) < 0 || ::listen(fd, backlog) < 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(local), &length) < 0) {
    // close may change errno, so the error of the failed step is kept across it.
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// On Linux an accepted socket does not inherit non-blocking mode from the listener, so the flags
// are given again.
int system_accept(int fd) { return ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }

ssize_t system_receive(int fd, void* buffer, std::size_t size) { return ::recv(fd, buffer, size, MSG_DONTWAIT); }

ssize_t system_send(int fd, const void* data, std::size_t size) {
  return ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

const StreamIo kSystem = {system_listen, system_accept, system_receive, system_send, ::close};

StreamIo current = kSystem;

}  // namespace

int stream_listen(sockaddr_in* local, int backlog) { return current.listen(local, backlog); }
int stream_accept(int fd) { return current.accept(fd); }
ssize_t stream_receive(int fd, void* buffer, std::size_t size) { return current.receive(fd, buffer, size); }
ssize_t stream_send(int fd, const void* data, std::size_t size) { return current.send(fd, data, size); }
int stream_close(int fd) { return current.close(fd); }

void stream_io_replace(const StreamIo* replacement) {
  // Each call starts from the system table, so entries of an earlier replacement do not linger.
  current = kSystem;
  if (replacement == nullptr) return;
  if (replacement->listen != nullptr) current.listen = replacement->listen;
  if (replacement->accept != nullptr) current.accept = replacement->accept;
  if (replacement->receive != nullptr) current.receive = replacement->receive;
  if (replacement->send != nullptr) current.send = replacement->send;
  if (replacement->close != nullptr) current.close = replacement->close;
}
