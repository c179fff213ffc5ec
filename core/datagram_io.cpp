#include "core/datagram_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int system_open() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

int system_bind(int fd, const sockaddr_in* local) {
  return ::bind(fd, reinterpret_cast<const sockaddr*>(local), sizeof *local);
}

int system_connect(int fd, const sockaddr_in* peer) {
  return ::connect(fd, reinterpret_cast<const sockaddr*>(peer), sizeof *peer);
}

ssize_t system_send(int fd, const void* data, std::size_t size, const sockaddr_in* to) {
  return ::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(to), sizeof *to);
}

int system_wait(int fd, int timeout_ms) {
  pollfd wait = {fd, POLLIN, 0};
  return ::poll(&wait, 1, timeout_ms);
}

ssize_t system_receive(int fd, void* buffer, std::size_t size, sockaddr_in* sender) {
  socklen_t length = sizeof *sender;
  return ::recvfrom(fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(sender), &length);
}

const DatagramIo kSystem = {system_open,  system_bind,    system_connect, system_send,
                            system_wait, system_receive, ::close};

DatagramIo current = kSystem;

}  // namespace

int datagram_open() { return current.open(); }
int datagram_bind(int fd, const sockaddr_in& local) { return current.bind(fd, &local); }
int datagram_connect(int fd, const sockaddr_in& peer) { return current.connect(fd, &peer); }
ssize_t datagram_send(int fd, const void* data, std::size_t size, const sockaddr_in& to) {
  return current.send(fd, data, size, &to);
}
int datagram_wait(int fd, int timeout_ms) { return current.wait(fd, timeout_ms); }
ssize_t datagram_receive(int fd, void* buffer, std::size_t size, sockaddr_in* sender) {
  return current.receive(fd, buffer, size, sender);
}
int datagram_close(int fd) { return current.close(fd); }

void datagram_io_replace(const DatagramIo* replacement) {
  current = kSystem;
  if (replacement == nullptr) return;
  if (replacement->open != nullptr) current.open = replacement->open;
  if (replacement->bind != nullptr) current.bind = replacement->bind;
  if (replacement->connect != nullptr) current.connect = replacement->connect;
  if (replacement->send != nullptr) current.send = replacement->send;
  if (replacement->wait != nullptr) current.wait = replacement->wait;
  if (replacement->receive != nullptr) current.receive = replacement->receive;
  if (replacement->close != nullptr) current.close = replacement->close;
}
