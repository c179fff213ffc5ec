#include "tests/sim/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair() {
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  char* name = nullptr;
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || (name = ptsname(fd)) == nullptr) {
    close(fd);
    return;
  }
  struct termios raw{};
  if (tcgetattr(fd, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
  }
  slave_ = name;
  master_ = fd;
}

PtyPair::~PtyPair() { hang_up(); }

std::string PtyPair::read_available(int wait_ms) {
  std::string bytes;
  if (master_ < 0) return bytes;
  struct pollfd ready = {master_, POLLIN, 0};
  if (wait_ms > 0) poll(&ready, 1, wait_ms);
  char buffer[4096];
  ssize_t n;
  while ((n = read(master_, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

bool PtyPair::send(const std::string& bytes) {
  if (master_ < 0) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void PtyPair::hang_up() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}
