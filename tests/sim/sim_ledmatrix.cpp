/*
 * Runs a UDP responder on its own thread, with its socket inside a separate network namespace
 * built by shell commands. The constructor sets up the network, binds the socket and only then
 * starts serve, which stores each frame and answers according to reply_. While the thread runs,
 * socket_ belongs to it; frames_ and last_ are shared with the test under mutex_, and reply_ and
 * stop_ are atomic.
 */
#include "tests/sim/sim_ledmatrix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A /30 network of its own per test process, so that parallel tests do
// not share a subnet: twelve bits of the PID fill 10.64.0.0 to 10.127.255.255.
std::string address_of(int pid, int host) {
  // PID 1234 gives n = 1234, so 64 + 19 and 18 * 4 make 10.83.72.host; the step of 4 is the size
  // of a /30.
  int n = pid & 0xfff;
  char text[32];
  std::snprintf(text, sizeof text, "10.%d.%d.%d", 64 + (n >> 6), (n & 63) * 4, host);
  return text;
}

// Returns a bound UDP socket, or -1. A socket stays in the namespace it was created in, so the
// thread enters the target only to create it and then returns to its own. setns changes the
// calling thread alone, so other threads are not disturbed.
int bind_in_namespace(const std::string& ns, int port) {
  int self = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  int target = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  int fd = -1;
  if (self >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
      close(fd);
      fd = -1;
    }
    setns(self, CLONE_NEWNET);
  }
  if (self >= 0) close(self);
  if (target >= 0) close(target);
  return fd;
}

}  // namespace

SimLedMatrix::SimLedMatrix(int port, Reply reply) : port_(port), reply_(reply) {
  int pid = getpid();
  ns_ = "stm" + std::to_string(pid);
  host_if_ = "stm" + std::to_string(pid) + "h";
  peer_if_ = "stm" + std::to_string(pid) + "p";
  host_ = address_of(pid, 1);
  peer_ = address_of(pid, 2);
  // A busy machine now and then refuses a step; the whole set-up is tried
  // again from a clean state before the test is skipped.
  for (int attempt = 0; attempt < 3 && socket_ < 0; ++attempt) {
    // Removes what a failed attempt left behind, since adding an existing namespace or link would
    // fail.
    if (attempt > 0) remove_namespace();
    socket_ = set_up();
  }
  if (socket_ < 0) return;
  ok_ = true;
  thread_ = std::thread([this] { serve(); });
}

int SimLedMatrix::set_up() {
  if (!run("ip netns add " + ns_)) {
    why_ = "network namespaces are unavailable (ip netns add failed; the test needs root and iproute2)";
    return -1;
  }
  // The order matters: the pair must exist before one end can move, and the moved end gets its
  // address only inside the namespace, because a move drops addresses set earlier.
  const std::string steps[] = {
      "ip link add " + host_if_ + " type veth peer name " + peer_if_,
      "ip link set " + peer_if_ + " netns " + ns_,
      "ip addr add " + host_ + "/30 dev " + host_if_,
      "ip link set " + host_if_ + " up",
      "ip -n " + ns_ + " addr add " + peer_ + "/30 dev " + peer_if_,
      "ip -n " + ns_ + " link set " + peer_if_ + " up",
      "ip -n " + ns_ + " link set lo up",
  };
  for (const std::string& step : steps) {
    if (run(step)) continue;
    why_ = "could not set up the matrix's network: '" + step + "' failed";
    return -1;
  }
  int fd = bind_in_namespace(ns_, port_);
  if (fd < 0) why_ = "could not bind the matrix's port " + std::to_string(port_) + " in its namespace";
  return fd;
}

// Deleting the host end deletes its peer too. Results are ignored, so this also works after a
// partial set-up.
void SimLedMatrix::remove_namespace() {
  run("ip link del " + host_if_);
  run("ip netns del " + ns_);
}

SimLedMatrix::~SimLedMatrix() {
  // The thread must end before the socket is closed here, as serve may close or reopen it itself.
  // It notices stop_ after a poll of at most 20 ms.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) close(socket_);
  remove_namespace();
}

bool SimLedMatrix::run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

void SimLedMatrix::serve() {
  int impostor = -1;
  if (reply_ == Reply::kImpostorAck) impostor = bind_in_namespace(ns_, port_ + 1);
  while (!stop_) {
    if (reply_ == Reply::kRefused) {
      // With no socket on the port, the kernel itself answers datagrams with "port unreachable".
      // The short sleep keeps the loop from spinning.
      if (socket_ >= 0) close(socket_);
      socket_ = -1;
      usleep(5000);
      continue;
    }
    // Reopens the port after kRefused. If that fails, poll ignores the negative descriptor, times
    // out after 20 ms and the loop tries again.
    if (socket_ < 0) socket_ = bind_in_namespace(ns_, port_);
    pollfd wait = {socket_, POLLIN, 0};
    if (poll(&wait, 1, 20) <= 0) continue;
    unsigned char frame[2048];
    sockaddr_in sender{};
    socklen_t size = sizeof sender;
    ssize_t n = recvfrom(socket_, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&sender), &size);
    if (n < 0) continue;
    int count;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_.assign(frame, frame + n);
      // The copy lets the answer be chosen after the lock is released; 1 marks the first frame.
      count = ++frames_;
    }
    unsigned char ack[] = {3, 2}, four[] = {4, 1}, odd[] = {9, 9};
    const unsigned char* answer = ack;
    int from = socket_;
    switch (reply_.load()) {
      // Reached when the reply changes to kRefused after the check at the top of the loop; that
      // frame still gets an acknowledgement.
      case Reply::kRefused:
      case Reply::kAck: break;
      case Reply::kSilent: continue;
      case Reply::kFourThenAck: answer = count == 1 ? four : ack; break;
      case Reply::kOddThenAck: answer = count == 1 ? odd : ack; break;
      case Reply::kImpostorAck: from = impostor; break;
    }
    if (from >= 0) sendto(from, answer, 2, 0, reinterpret_cast<sockaddr*>(&sender), size);
  }
  if (impostor >= 0) close(impostor);
}

int SimLedMatrix::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

int SimLedMatrix::last_size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(last_.size());
}

// Returns a copy made under the lock, since the thread may overwrite last_ at the next frame.
std::vector<unsigned char> SimLedMatrix::last_frame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

std::vector<std::string> ledmatrix_picture(const std::vector<unsigned char>& frame) {
  std::vector<std::string> rows(32, std::string(80, '.'));
  // One leading byte plus 32 rows of 20 bytes make 641.
  if (frame.size() != 641) return rows;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 80; ++x) {
      // Each byte holds four pixels, leftmost in the top bits, green above red. For x = 5, y = 1
      // this is frame[22] with k = 1, so green is bit 5 and red bit 4; 0x30 there gives 'Y'.
      unsigned char byte = frame[1 + y * 20 + x / 4];
      int k = x % 4;
      bool green = byte >> (7 - 2 * k) & 1, red = byte >> (6 - 2 * k) & 1;
      rows[y][x] = green && red ? 'Y' : green ? 'G' : red ? 'R' : '.';
    }
  }
  return rows;
}
