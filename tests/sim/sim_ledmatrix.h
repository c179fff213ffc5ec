// A simulated LED matrix on a real UDP socket. The driver binds the
// matrix's own port on all local addresses, so the matrix lives in a
// network namespace of its own, joined to this one by a veth pair: the
// driver reaches it at peer_address(). It decodes every frame into a
// picture and answers as the test asks.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How a simulated matrix answers the frames it gets.
enum class LedMatrixReply {
  kAck,           // 3 2 to every frame
  kSilent,        // nothing
  kFourThenAck,   // 4 1 to the first frame, then 3 2
  kOddThenAck,    // 9 9 to the first frame, then 3 2
  kImpostorAck,   // 3 2 from another port of the matrix's host, never from the matrix
  kRefused,       // the matrix's port is closed: its host answers "port unreachable"
};

// The picture a frame shows: 32 rows of 80 characters, '.' off, 'G' green,
// 'R' red, 'Y' both (all off unless the frame has the full 641 bytes).
std::vector<std::string> ledmatrix_picture(const std::vector<unsigned char>& frame);

class SimLedMatrix {
 public:
  using Reply = LedMatrixReply;

  // Creates the namespace and the veth pair and starts the matrix on port.
  // ok() is false (and why() says why) when namespaces are unavailable.
  SimLedMatrix(int port, Reply reply);
  // Stops the matrix and removes the namespace and the pair, always.
  ~SimLedMatrix();
  SimLedMatrix(const SimLedMatrix&) = delete;
  SimLedMatrix& operator=(const SimLedMatrix&) = delete;

  bool ok() const { return ok_; }
  // Answers as reply from the next frame on (kRefused closes the port,
  // another reply opens it again).
  void set_reply(Reply reply) { reply_ = reply; }
  const std::string& why() const { return why_; }
  // The matrix's address, numeric, for "IPAddress".
  const std::string& peer_address() const { return peer_; }

  // Frames received so far, and the size of the last one.
  int frames() const;
  int last_size() const;
  // The last frame's first byte and its raw bytes.
  std::vector<unsigned char> last_frame() const;
  // The last picture (ledmatrix_picture of the last frame).
  std::vector<std::string> picture() const { return ledmatrix_picture(last_frame()); }

 private:
  void serve();
  // Creates the namespace and the pair and binds the matrix's socket: the
  // socket, or -1 with the reason in why_.
  int set_up();
  void remove_namespace();
  bool run(const std::string& command);

  std::string ns_, host_if_, peer_if_, host_, peer_, why_;
  int port_;
  std::atomic<Reply> reply_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  int socket_ = -1;
  mutable std::mutex mutex_;
  int frames_ = 0;
  std::vector<unsigned char> last_;
  std::thread thread_;
};
