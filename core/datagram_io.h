// UDP sockets of network displays: every socket, bind, connect, send, wait
// and receive goes through the functions below, so that tests can put a
// simulated peer on the simulated clock in place of the network.
//
// The functions behave like the system calls of the same name: a count or 0
// on success, -1 with errno set on failure.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>

// The operations behind the functions; the system calls unless replaced.
struct DatagramIo {
  // A new IPv4 UDP socket (closed on exec).
  int (*open)();
  int (*bind)(int fd, const sockaddr_in* local);
  int (*connect)(int fd, const sockaddr_in* peer);
  ssize_t (*send)(int fd, const void* data, std::size_t size, const sockaddr_in* to);
  // Waits up to timeout_ms for a datagram or an error to read: 1 when one
  // is there, 0 when the time ran out, -1 with errno set (EINTR: a signal).
  int (*wait)(int fd, int timeout_ms);
  // Reads one datagram without waiting; sender gets its address.
  ssize_t (*receive)(int fd, void* buffer, std::size_t size, sockaddr_in* sender);
  int (*close)(int fd);
};

int datagram_open();
int datagram_bind(int fd, const sockaddr_in& local);
int datagram_connect(int fd, const sockaddr_in& peer);
ssize_t datagram_send(int fd, const void* data, std::size_t size, const sockaddr_in& to);
int datagram_wait(int fd, int timeout_ms);
ssize_t datagram_receive(int fd, void* buffer, std::size_t size, sockaddr_in* sender);
int datagram_close(int fd);

// Tests: every later call goes to replacement, which must outlive its use
// (nullptr: the system calls again). Operations left null fall back to the
// system call.
void datagram_io_replace(const DatagramIo* replacement);

// A socket opened with datagram_open, closed with datagram_close when the
// owner goes away or holds another.
class DatagramFd {
 public:
  DatagramFd() = default;
  explicit DatagramFd(int fd) : fd_(fd) {}
  ~DatagramFd() { reset(); }
  DatagramFd(const DatagramFd&) = delete;
  DatagramFd& operator=(const DatagramFd&) = delete;
  DatagramFd(DatagramFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DatagramFd& operator=(DatagramFd&& other) noexcept {
    if (this != &other) {
      reset(other.fd_);
      other.fd_ = -1;
    }
    return *this;
  }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes the held socket (if any) and holds fd instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) datagram_close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};
