// A scripted TCP peer on loopback for the plugins that hold line dialogues
// (pop3, imon, telmon): a thread accepts connections on 127.0.0.1 and runs a
// handler for each, and every line it receives is recorded for the test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class FakeConnection;

class FakeServer {
 public:
  using Handler = std::function<void(FakeConnection&)>;

  // Listens on 127.0.0.1:port (0: any free port); listening() tells whether
  // that worked (port 110 needs root and a free port).
  explicit FakeServer(Handler handler, int port = 0);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  bool listening() const { return listener_ >= 0; }
  int port() const { return port_; }
  int connections() const { return connections_; }
  bool stopping() const { return stop_; }

  // Every line received so far, without its line end, over all connections.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Waits up to two seconds for line to arrive: a client that sends and
  // hangs up does not wait for the server to read.
  bool received(const std::string& line) const {
    for (int i = 0; i < 200; ++i) {
      std::vector<std::string> all = lines();
      if (std::find(all.begin(), all.end(), line) != all.end()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void record(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }

 private:
  void serve();

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

class FakeConnection {
 public:
  FakeConnection(FakeServer& server, int fd) : server_(server), fd_(fd) {}
  ~FakeConnection() { close(fd_); }

  // The next line ("\r\n" or "\n" removed), recorded; false when the client
  // closed or the server stops.
  bool read_line(std::string& line) {
    for (;;) {
      std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        server_.record(line);
        return true;
      }
      char chunk[1024];
      ssize_t n = receive(chunk, sizeof chunk);
      if (n <= 0) return false;
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void send(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Says nothing until the client closes or the server stops.
  void stay_silent() {
    char chunk[1024];
    while (receive(chunk, sizeof chunk) > 0) {
    }
  }

 private:
  // recv that gives up (0) when the server stops.
  ssize_t receive(char* buffer, std::size_t size) {
    while (!server_.stopping()) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      return recv(fd_, buffer, size, 0);
    }
    return 0;
  }

  FakeServer& server_;
  int fd_;
  std::string pending_;
};

inline FakeServer::FakeServer(Handler handler, int port) : handler_(std::move(handler)) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return;
  }
  listener_ = fd;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

inline FakeServer::~FakeServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

// One connection at a time: the plugins hold one dialogue at a time too.
inline void FakeServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    FakeConnection connection(*this, fd);
    handler_(connection);
  }
}

// A port on loopback where nothing listens (bound, then released).
inline int closed_loopback_port() {
  FakeServer probe([](FakeConnection&) {});
  return probe.port();
}
