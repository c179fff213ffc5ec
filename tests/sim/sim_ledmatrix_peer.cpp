/*
 * Emulates a UDP peer without sockets or threads: everything happens inside the driver's own
 * calls. A frame passes from send to take, which picks the reply, and answer queues it in inbox_,
 * where wait sees it and receive removes it. The functions in the table are static and find the
 * object through active, so it must exist for as long as they are installed.
 */
#include "tests/sim/sim_ledmatrix_peer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/datagram_io.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_clock.h"

namespace {

SimLedMatrixPeer* active = nullptr;

// Compares the fields one by one, because sockaddr_in also has padding that callers may fill
// differently. Address and port are both in network byte order.
bool same_address(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

SimLedMatrixPeer::SimLedMatrixPeer(int port, Reply reply) : port_(port), reply_(reply) {
  // Set before the table is installed, since its functions dereference active without a check.
  active = this;
  static const DatagramIo kSimulated = {open_socket, bind_socket, connect_socket, send, wait, receive, close_socket};
  datagram_io_replace(&kSimulated);
}

SimLedMatrixPeer::~SimLedMatrixPeer() {
  datagram_io_replace(nullptr);
  active = nullptr;
}

sockaddr_in SimLedMatrixPeer::address(int port) const {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, peer_address().c_str(), &a.sin_addr);
  return a;
}

int SimLedMatrixPeer::open_socket() {
  // An injected failure returns before the count changes, so open_sockets() counts successful
  // opens only.
  if (fault::should_fail("datagram.open")) return -1;
  ++active->open_;
  return active->next_fd_++;
}

int SimLedMatrixPeer::bind_socket(int, const sockaddr_in*) { return fault::should_fail("datagram.bind") ? -1 : 0; }

int SimLedMatrixPeer::connect_socket(int, const sockaddr_in* peer) {
  active->connected_ = true;
  active->connected_to_ = *peer;
  return 0;
}

// Reports the full size even for a lost datagram, as UDP gives the sender no sign of loss. The
// address to is dereferenced and must not be null.
ssize_t SimLedMatrixPeer::send(int, const void* data, std::size_t size, const sockaddr_in* to) {
  if (fault::should_fail("datagram.send")) return -1;
  // A datagram to any other address or port is lost on the network.
  if (same_address(*to, active->address(active->port_))) active->take(static_cast<const unsigned char*>(data), size);
  return static_cast<ssize_t>(size);
}

void SimLedMatrixPeer::take(const unsigned char* data, std::size_t size) {
  // A refused frame is neither stored nor counted, so the first frame accepted later still has
  // count 1.
  if (reply_ == Reply::kRefused) {
    pending_error_ = ECONNREFUSED;  // the host's "port unreachable"
    return;
  }
  last_.assign(data, data + size);
  int count = ++frames_;
  const std::vector<unsigned char> ack = {3, 2};
  switch (reply_) {
    case Reply::kRefused:
    case Reply::kAck: answer(ack, port_); break;
    case Reply::kSilent: break;
    case Reply::kFourThenAck: answer(count == 1 ? std::vector<unsigned char>{4, 1} : ack, port_); break;
    case Reply::kOddThenAck: answer(count == 1 ? std::vector<unsigned char>{9, 9} : ack, port_); break;
    case Reply::kImpostorAck: answer(ack, port_ + 1); break;
  }
}

void SimLedMatrixPeer::answer(const std::vector<unsigned char>& bytes, int from_port) {
  // The impostor's port_ + 1 differs from the peer of a socket connected to port_, so its reply is
  // dropped and the driver's wait runs out. An unconnected socket receives it and can tell it by
  // the sender.
  sockaddr_in sender = address(from_port);
  // A connected socket takes datagrams from its peer only.
  if (connected_ && !same_address(sender, connected_to_)) return;
  inbox_.push_back({bytes, sender});
}

int SimLedMatrixPeer::wait(int, int timeout_ms) {
  if (fault::should_fail("datagram.wait")) return -1;
  // A pending error also counts as ready, so that the driver goes on to receive and finds it
  // there.
  if (active->pending_error_ != 0 || !active->inbox_.empty()) return 1;
  // The cast comes before the multiplication because an int would overflow from 2148 ms on.
  sim_clock::advance_ns(static_cast<int64_t>(timeout_ms) * 1000000);
  return 0;
}

ssize_t SimLedMatrixPeer::receive(int, void* buffer, std::size_t size, sockaddr_in* sender) {
  if (fault::should_fail("datagram.receive")) return -1;
  if (active->pending_error_ != 0) {
    // Reads and clears the error in one step, so it is reported once and ahead of queued
    // datagrams.
    errno = std::exchange(active->pending_error_, 0);
    return -1;
  }
  if (active->inbox_.empty()) {
    errno = EAGAIN;
    return -1;
  }
  Datagram datagram = std::move(active->inbox_.front());
  active->inbox_.pop_front();
  // A datagram longer than the buffer is cut and its rest is lost, as with a UDP socket.
  std::size_t n = std::min(size, datagram.bytes.size());
  std::memcpy(buffer, datagram.bytes.data(), n);
  *sender = datagram.sender;
  return static_cast<ssize_t>(n);
}

int SimLedMatrixPeer::close_socket(int) {
  --active->open_;
  return 0;
}
