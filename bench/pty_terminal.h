// The master side of a pseudo-terminal for the whole-process benchmarks of
// serial displays: the program opens the slave as its "Port", a thread
// drains what it writes and keeps it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

// The master side of a pseudo-terminal, drained by a thread that keeps what
// it reads.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);  // the drain never blocks its stop
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    struct termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
    slave_ = ptsname(master_);
    thread_ = std::thread([this] { drain(); });
  }
  ~Terminal() { hang_up(); }
  const std::string& slave() const { return slave_; }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  void hang_up() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  void drain() {
    char buffer[4096];
    while (!stop_) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(n));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  int master_ = -1;
  std::string slave_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};
