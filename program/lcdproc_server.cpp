#include "program/lcdproc_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/log.h"
#include "core/loop_input.h"
#include "core/stream_io.h"
#include "core/timer.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_screen.h"
#include "program/lcdproc_screens.h"
#include "program/lcdproc_session.h"
#include "widgets/widget_keypad.h"

namespace {

constexpr const char* kSection = "Server:LCDproc";
constexpr int kFrameMs = 125;                 // the rotation's frame: 8 a second
constexpr std::size_t kMaxQueued = 64 * 1024;  // replies waiting for a client that does not read
constexpr std::size_t kReadChunk = 16 * 1024;  // read at most this much from one client per wake
constexpr int kAcceptsPerWake = 64;
constexpr int kAcceptPauseMs = 1000;           // no descriptor left: try accepting again after this

struct Settings {
  bool enabled = false;
  std::string bind = "127.0.0.1";
  struct in_addr address {};
  int port = 13666;
  int clients = 16;
  int duration_s = 4;
  int layout_priority = kLcdInfo;
};

// A socket of stream_listen or stream_accept, closed when its owner goes.
class StreamFd {
 public:
  explicit StreamFd(int fd = -1) : fd_(fd) {}
  ~StreamFd() { reset(); }
  StreamFd(const StreamFd&) = delete;
  StreamFd& operator=(const StreamFd&) = delete;
  int get() const { return fd_; }
  // Gives the socket up to the caller, who closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) stream_close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct Connection {
  StreamFd fd;
  LcdClient* client = nullptr;
  std::string in;  // the start of a line whose newline has not come yet
};

struct Server {
  bool running = false;
  StreamFd listen_fd;
  int port = 0;
  int max_clients = 16;
  LcdState lcd;
  std::vector<std::unique_ptr<Connection>> connections;
  bool frame_armed = false;   // the frame timer is set
  std::uintptr_t generation = 0;  // counts starts: a frame of an earlier run does nothing
  bool accept_paused = false;     // out of descriptors: the listening socket is not watched
  bool screen_shown = false;  // a client's screen is on the display
  std::string shown;          // its cells as last shown
};
Server server;

// Reads the settings; problems are logged by the readers or here.
int read_settings(Settings& s) {
  int problems = 0;
  int enabled = 0;
  if (config_number(kSection, "Enabled", 0, 0, 1, &enabled) < 0) ++problems;
  s.enabled = enabled == 1;
  if (std::optional<std::string> bind = config_get(kSection, "Bind", "127.0.0.1"); bind) s.bind = *bind;
  if (inet_pton(AF_INET, s.bind.c_str(), &s.address) != 1) {
    log_error("lcdproc_server: Bind '%s' in %s is not a numeric IPv4 address", s.bind.c_str(), kSection);
    ++problems;
  }
  if (config_number(kSection, "Port", 13666, 0, 65535, &s.port) < 0) ++problems;
  if (config_number(kSection, "Clients", 16, 1, 1000, &s.clients) < 0) ++problems;
  if (config_number(kSection, "Duration", 4, 1, 3600, &s.duration_s) < 0) ++problems;
  std::string priority = config_get(kSection, "LayoutPriority", "info").value_or("info");
  s.layout_priority = lcdproc_priority(priority);
  if (s.layout_priority < 0 || s.layout_priority > kLcdForeground) {
    log_error("lcdproc_server: LayoutPriority '%s' in %s is none of 'hidden', 'background', 'info', 'foreground'",
              priority.c_str(), kSection);
    s.layout_priority = kLcdInfo;
    ++problems;
  }
  return problems;
}

void show_current();

Connection* find_connection(int fd) {
  for (auto& c : server.connections) {
    if (c->fd.get() == fd) return c.get();
  }
  return nullptr;
}

void drop(Connection* c, const char* why) {
  log_debug("lcdproc_server: client %d %s", c->fd.get(), why);
  loop_input_remove(c->fd.get());
  lcdproc_client_remove(server.lcd, c->client);
  auto& list = server.connections;
  list.erase(std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == c; }));
  show_current();  // its screen may have been on the display
}

// Sends what the client's queue holds, as far as its socket takes it.
// Returns false when the client must go (its socket failed, or it reads so
// little that the queue passed its bound).
bool flush(Connection* c) {
  std::string& out = c->client->out;
  while (!out.empty()) {
    ssize_t n = stream_send(c->fd.get(), out.data(), out.size());
    if (n > 0) {
      out.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;
  }
  return out.size() <= kMaxQueued;
}

// Shows the screen on the display, or gives the display back to the layout.
void show_current() {
  if (server.lcd.current == nullptr) {
    if (server.screen_shown) drv_screen_show(nullptr, 0, 0);
    server.screen_shown = false;
    server.shown.clear();
    return;
  }
  std::string cells = lcdproc_render(server.lcd, *server.lcd.current, DROWS, DCOLS, drv_screen_full_block());
  if (server.screen_shown && cells == server.shown) return;
  server.screen_shown = drv_screen_show(cells.c_str(), DROWS, DCOLS);
  server.shown = std::move(cells);
}

void frame(void*);

void arm_frame() {
  if (server.frame_armed) return;
  server.frame_armed = true;
  timer_add(frame, reinterpret_cast<void*>(server.generation), kFrameMs, 1);
}

// Flushes every client; those that must go are dropped.
void flush_all() {
  std::vector<Connection*> gone;
  for (auto& c : server.connections) {
    if (!flush(c.get())) gone.push_back(c.get());
  }
  for (Connection* c : gone) drop(c, "does not read its replies: dropped");
}

// The rotation has work while some client has a screen (or one still shows).
bool screens_exist() {
  if (server.lcd.current != nullptr) return true;
  for (const auto& client : server.lcd.clients) {
    if (!client->screens.empty()) return true;
  }
  return false;
}

// One frame of the rotation; the timer runs while there are screens.
void frame(void* generation) {
  if (reinterpret_cast<std::uintptr_t>(generation) != server.generation) return;
  server.frame_armed = false;
  if (!server.running) return;
  lcdproc_frame(server.lcd);
  show_current();
  flush_all();
  if (screens_exist()) arm_frame();
}

// Hands every complete line of the bytes to the protocol. Returns false when
// the client must go: a line too long (after telling it), or "bye".
bool take(Connection* c, const char* data, std::size_t size) {
  std::size_t start = 0;
  for (;;) {
    const void* found = std::memchr(data + start, '\n', size - start);
    if (found == nullptr) break;
    std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    if (c->in.size() + (end - start) > kLcdMaxLine) break;
    c->in.append(data + start, end - start);
    lcdproc_line(server.lcd, c->client, c->in);
    c->in.clear();
    start = end + 1;
    if (c->client->closing) return false;
  }
  if (c->in.size() + (size - start) > kLcdMaxLine) {
    c->client->out += "huh? Line too long\n";
    return false;
  }
  c->in.append(data + start, size - start);
  return true;
}

void on_client(int fd, short events, void*) {
  Connection* c = find_connection(fd);
  if (c == nullptr) return;
  char buffer[kReadChunk];
  ssize_t n = stream_receive(fd, buffer, sizeof buffer);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    drop(c, "went away");
    return;
  }
  if (n < 0) {
    if ((events & (POLLHUP | POLLERR)) != 0) drop(c, "went away");
    return;
  }
  bool stays = take(c, buffer, static_cast<std::size_t>(n));
  // A new screen waits for its first frame, a deleted one for the layout.
  if (screens_exist() || server.screen_shown) arm_frame();
  if (!flush(c)) {
    drop(c, "does not read its replies: dropped");
  } else if (!stays) {
    drop(c, c->client->closing ? "said bye" : "sent a line that is too long: dropped");
  }
}

void on_listen(int fd, short, void*);

void resume_accepting(void* generation) {
  if (reinterpret_cast<std::uintptr_t>(generation) != server.generation || !server.accept_paused) return;
  server.accept_paused = false;
  loop_input_add(server.listen_fd.get(), on_listen, nullptr);
}

// A waiting connection that cannot be taken keeps the socket ready: watched
// on, it would wake the loop at once, again and again. It waits a second.
void pause_accepting(int error) {
  log_error("lcdproc_server: accept() failed: %s; accepting again in %d ms", std::strerror(error), kAcceptPauseMs);
  server.accept_paused = true;
  loop_input_remove(server.listen_fd.get());
  timer_add(resume_accepting, reinterpret_cast<void*>(server.generation), kAcceptPauseMs, 1);
}

void on_listen(int fd, short, void*) {
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    StreamFd client_fd(stream_accept(fd));
    if (client_fd.get() < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pause_accepting(errno);
      else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        log_error("lcdproc_server: accept() failed: %s", std::strerror(errno));
      return;
    }
    if (static_cast<int>(server.connections.size()) >= server.max_clients) {
      static const char kFull[] = "huh? Too many clients\n";
      stream_send(client_fd.get(), kFull, sizeof kFull - 1);  // closed at once: a lost line costs nothing
      continue;
    }
    auto c = std::make_unique<Connection>();
    int watched = client_fd.get();
    c->fd.reset(client_fd.release());
    c->client = lcdproc_client_add(server.lcd);
    server.connections.push_back(std::move(c));
    loop_input_add(watched, on_client, nullptr);
  }
}

const char* key_name(int value) {
  switch (value & (WIDGET_KEY_UP | WIDGET_KEY_DOWN | WIDGET_KEY_LEFT | WIDGET_KEY_RIGHT | WIDGET_KEY_CONFIRM |
                   WIDGET_KEY_CANCEL)) {
    case WIDGET_KEY_UP: return "Up";
    case WIDGET_KEY_DOWN: return "Down";
    case WIDGET_KEY_LEFT: return "Left";
    case WIDGET_KEY_RIGHT: return "Right";
    case WIDGET_KEY_CONFIRM: return "Enter";
    case WIDGET_KEY_CANCEL: return "Escape";
    default: return nullptr;
  }
}

bool on_key(int value) {
  if ((value & WIDGET_KEY_RELEASED) != 0) return false;
  const char* name = key_name(value);
  if (name == nullptr || !lcdproc_key(server.lcd, name)) return false;
  flush_all();
  return true;
}

int listen_on(const Settings& s) {
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr = s.address;
  address.sin_port = htons(static_cast<uint16_t>(s.port));
  int fd = stream_listen(&address, 64);
  if (fd < 0) {
    log_error("lcdproc_server: cannot listen on %s port %d: %s", s.bind.c_str(), s.port, std::strerror(errno));
    return -1;
  }
  server.port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

int lcdproc_server_start(const char* driver) {
  Settings s;
  if (read_settings(s) > 0) return -1;
  if (!s.enabled) return 0;
  lcdproc_server_stop();
  int fd = listen_on(s);
  if (fd < 0) return -1;
  server.listen_fd.reset(fd);
  server.max_clients = s.clients;
  server.running = true;
  server.lcd = LcdState();
  server.lcd.display = {DCOLS, DROWS, XRES, YRES, std::string(driver != nullptr ? driver : "") + " driver"};
  server.lcd.default_duration = s.duration_s * (1000 / kFrameMs);
  server.lcd.layout_priority = s.layout_priority;
  server.lcd.layout_exists = s.layout_priority > kLcdHidden;
  loop_input_add(fd, on_listen, nullptr);
  drv_screen_on_key(on_key);
  log_info("lcdproc_server: listening on %s port %d", s.bind.c_str(), server.port);
  return 0;
}

void lcdproc_server_stop() {
  if (!server.running) return;
  while (!server.connections.empty()) drop(server.connections.back().get(), "closed at the stop");
  loop_input_remove(server.listen_fd.get());
  server.listen_fd.reset();
  drv_screen_on_key(nullptr);
  if (server.screen_shown) drv_screen_show(nullptr, 0, 0);
  server.screen_shown = false;
  server.shown.clear();
  server.running = false;
  server.frame_armed = false;
  server.accept_paused = false;
  ++server.generation;  // a frame still pending belongs to this run
  server.port = 0;
}

int lcdproc_server_check() {
  Settings s;
  return read_settings(s);
}

int lcdproc_server_port() { return server.running ? server.port : 0; }

int lcdproc_server_clients() { return static_cast<int>(server.connections.size()); }
