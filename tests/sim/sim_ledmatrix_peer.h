// A simulated LED matrix behind the datagram functions of core/datagram_io,
// on the simulated clock: the driver's socket is the sim's, a wait for a
// reply that never comes advances the simulated time by the whole wait, and
// the matrix decodes every frame sent to its address and port and answers as
// the test asks. The network acts as the kernel's does for a UDP socket: a
// connected socket hears only its peer, and a closed port makes the next
// wait see an error that the next receive reports (ECONNREFUSED). Each
// call consults the fault wrapper first, as "datagram.open", "datagram.bind",
// "datagram.send", "datagram.wait" and "datagram.receive".
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "tests/sim/sim_ledmatrix.h"

class SimLedMatrixPeer {
 public:
  using Reply = LedMatrixReply;

  // Puts the matrix at peer_address() on port behind the datagram
  // functions; one peer at a time.
  SimLedMatrixPeer(int port, Reply reply);
  // The system's sockets again.
  ~SimLedMatrixPeer();
  SimLedMatrixPeer(const SimLedMatrixPeer&) = delete;
  SimLedMatrixPeer& operator=(const SimLedMatrixPeer&) = delete;

  // Answers as reply from the next frame on.
  void set_reply(Reply reply) { reply_ = reply; }
  // The matrix's address, numeric, for "IPAddress".
  std::string peer_address() const { return "10.64.0.2"; }

  // Frames received so far, and the size of the last one.
  int frames() const { return frames_; }
  int last_size() const { return static_cast<int>(last_.size()); }
  const std::vector<unsigned char>& last_frame() const { return last_; }
  std::vector<std::string> picture() const { return ledmatrix_picture(last_); }
  // Sockets the driver holds open now.
  int open_sockets() const { return open_; }

 private:
  struct Datagram {
    std::vector<unsigned char> bytes;
    sockaddr_in sender;
  };
  static int open_socket();
  static int bind_socket(int fd, const sockaddr_in* local);
  static int connect_socket(int fd, const sockaddr_in* peer);
  static ssize_t send(int fd, const void* data, std::size_t size, const sockaddr_in* to);
  static int wait(int fd, int timeout_ms);
  static ssize_t receive(int fd, void* buffer, std::size_t size, sockaddr_in* sender);
  static int close_socket(int fd);
  // The matrix gets a frame and answers it.
  void take(const unsigned char* data, std::size_t size);
  void answer(const std::vector<unsigned char>& bytes, int from_port);
  sockaddr_in address(int port) const;

  int port_;
  Reply reply_;
  int frames_ = 0, open_ = 0, next_fd_ = 1000;
  std::vector<unsigned char> last_;
  bool connected_ = false;
  sockaddr_in connected_to_{};
  int pending_error_ = 0;
  std::deque<Datagram> inbox_;
};
