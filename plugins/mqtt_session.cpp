#include "plugins/mqtt_session.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "core/clock.h"
#include "core/flags.h"
#include "core/log.h"
#include "core/loop_input.h"
#include "core/timer.h"
#include "plugins/mqtt_library.h"

namespace {

constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";
constexpr int kStatusQos = 1;
// Bytes written while saying goodbye: the status and the disconnect are a
// few dozen bytes, a loaded socket takes them in one call or not at all.
constexpr int kGoodbyeWrites = 4;
// At boot the broker may start after us: failed attempts of the first
// seconds are information; an error only once that time has passed.
constexpr int64_t kStartGraceMs = 10000;

struct ClientDeleter {
  const MqttLibrary* library;
  void operator()(mosquitto* client) const { library->destroy(client); }
};

// A name looked up on a helper thread, so that a resolver that does not
// answer never holds up the loop. The thread owns its share and ends by
// itself; a session that is gone no longer looks at the result.
struct Lookup {
  std::atomic<bool> done{false};
  std::string address;  // numeric, when found
  std::string error;    // the resolver's text, when not
};

// An attempt that the broker has not answered by then is given up: a
// connection whose packets vanish would otherwise wait for the kernel's
// own time-out of minutes. The keep-alive, when shorter, bounds it too.
constexpr int64_t kAnswerWaitMs = 10000;

// Looks the loop's collecting timer up this often while a lookup runs.
constexpr int kLookupPollMs = 20;

struct SessionState {
  MqttSettings settings;
  void (*connected_hook)() = nullptr;
  const MqttLibrary* library = nullptr;     // loaded at the first tick
  std::unique_ptr<mosquitto, ClientDeleter> client{nullptr, ClientDeleter{nullptr}};
  bool started = false;                     // settings given, not stopped
  bool tried = false;                       // the first tick has run
  int64_t first_attempt_ms = 0;             // monotonic time of the first attempt
  bool connected = false;                   // the broker accepted us
  bool down_reported = false;               // the current outage was logged
  int watched_fd = -1;                      // the socket in the main loop's wait
  int retry_s = 1;                          // wait before the next attempt
  int64_t next_attempt_ms = 0;              // monotonic; 0: no attempt pending
  int64_t attempt_ms = 0;                   // when the current attempt began, 0: none underway
  int last_refusal = -1;                    // the broker's last CONNACK refusal, logged once
  std::map<std::string, MqttValue> topics;  // subscribed topics and their last values
  uint64_t delivered = 0;                   // messages the library handed over
  std::string library_error;                // the library's last error line, for the next failure
  std::shared_ptr<Lookup> lookup;           // the broker's name being looked up, or null
  std::set<std::string> refused;            // topics refused (and told) already
};
SessionState session;

std::string where() {
  const MqttSettings& s = session.settings;
  return s.port == 0 ? s.host : s.host + ":" + std::to_string(s.port);
}

// Brings the main loop's wait in line with the library: its current socket,
// and output readiness only while it has bytes queued.
void sync_watch();

void on_ready(int fd, short events, void*) {
  if (!session.client || fd != session.watched_fd) return;
  const MqttLibrary& lib = *session.library;
  mosquitto* client = session.client.get();
  if ((events & POLLOUT) != 0) lib.loop_write(client, 1);
  if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
    // One packet per call; more only while the socket holds more bytes (or,
    // with TLS, whose library keeps bytes of its own, while packets keep
    // coming), and never more than a bounded number in one wake-up.
    bool tls = !session.settings.ca_file.empty() || !session.settings.ca_path.empty();
    for (int n = 0; n < kMqttReadsPerWakeup && session.client; ++n) {
      uint64_t before = session.delivered;
      if (lib.loop_read(client, 1) != kMqttSuccess) break;
      int pending = 0;
      int socket = lib.socket(client);
      if (socket < 0 || ioctl(socket, FIONREAD, &pending) != 0) break;
      if (pending <= 0 && !(tls && session.delivered != before)) break;
    }
  }
  sync_watch();
}

// The next attempt after the current wait, which then doubles up to its
// limit; a connection the broker accepts starts again at one second.
void schedule_retry() {
  session.next_attempt_ms = clock_now_ms() + session.retry_s * 1000LL;
  // A timer of its own, so the attempt is made on time rather than at the
  // next tick; it finds nothing to do when the session ended or got in
  // through an earlier attempt.
  timer_add([](void*) { mqtt_session_tick(); }, nullptr, session.retry_s * 1000, 1);
  session.retry_s = std::min(session.retry_s * 2, kMqttRetryMaxS);
}

// A library text without its closing full stop, to sit inside our line.
std::string reason_text(const char* text) {
  std::string reason = text != nullptr ? text : "";
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason;
}

void report_attempt_failed(const char* reason);

// The connection ended (reason from the library) or an attempt failed
// after its start; the next attempt waits.
void lost(const char* reason) {
  bool was_connected = session.connected;
  session.connected = false;
  session.attempt_ms = 0;
  for (auto& [topic, value] : session.topics) value.subscribed = false;
  if (session.next_attempt_ms != 0) return;  // already waiting
  if (was_connected) {
    log_error("mqtt: connection to %s lost: %s; trying again in %d s", where().c_str(), reason, session.retry_s);
    session.down_reported = true;
  } else if (session.last_refusal < 0) {
    report_attempt_failed(reason);
  }
  schedule_retry();
}

void sync_watch() {
  if (!session.client) return;
  const MqttLibrary& lib = *session.library;
  int fd = lib.socket(session.client.get());
  if (fd != session.watched_fd) {
    if (session.watched_fd >= 0) loop_input_remove(session.watched_fd);
    session.watched_fd = fd;
    if (fd >= 0) loop_input_add(fd, on_ready, nullptr);
  }
  if (fd >= 0) {
    loop_input_want_write(fd, lib.want_write(session.client.get()));
  } else if (session.next_attempt_ms == 0) {
    // The library closed it: its own error line, if it wrote one, says why.
    std::string reason = session.library_error.empty() ? "connection closed" : session.library_error;
    session.library_error.clear();
    lost(reason.c_str());
  }
}

void subscribe(const std::string& topic, MqttValue& value) {
  value.subscribed = false;
  session.library->subscribe(session.client.get(), &value.mid, topic.c_str(), 0);
}

void subscribe_all() {
  for (auto& [topic, value] : session.topics) subscribe(topic, value);
}

void on_subscribe(mosquitto*, void*, int mid, int, const int*) {
  for (auto& [topic, value] : session.topics) {
    if (value.mid == mid) value.subscribed = true;
  }
}

void publish_status(const char* status) {
  if (session.settings.status_topic.empty()) return;
  int length = static_cast<int>(std::char_traits<char>::length(status));
  session.library->publish(session.client.get(), nullptr, session.settings.status_topic.c_str(), length, status,
                           kStatusQos, true);
}

void on_connect(mosquitto*, void*, int rc) {
  if (rc != 0) {
    if (rc != session.last_refusal) {
      log_error("mqtt: %s refused the connection: %s", where().c_str(),
                reason_text(session.library->connack_string(rc)).c_str());
    }
    session.last_refusal = rc;
    session.down_reported = true;
    return;  // the broker closes the connection; the retry waits as after any failure
  }
  log_info("mqtt: connected to %s as '%s'", where().c_str(), session.settings.client_id.c_str());
  session.connected = true;
  session.down_reported = false;
  session.last_refusal = -1;
  session.library_error.clear();
  session.attempt_ms = 0;
  session.retry_s = 1;
  session.next_attempt_ms = 0;
  subscribe_all();
  publish_status(kOnline);
  if (session.connected_hook != nullptr) session.connected_hook();
}

void on_disconnect(mosquitto*, void*, int rc) {
  if (rc == 0) return;  // ours
  std::string reason = rc == kMqttKeepalive
                           ? "no answer within the keep-alive (" + std::to_string(session.settings.keepalive_s) + " s)"
                           : reason_text(session.library->strerror(rc));
  lost(reason.c_str());
}

// Printable text of a payload: bytes below 0x20 and 0x7f become '?', the
// rest stays (the display's character set decides what shows); cut at
// kMqttPayloadMax bytes.
void store(MqttValue& value, const MqttMessage& message) {
  std::size_t length = message.payloadlen > 0 ? static_cast<std::size_t>(message.payloadlen) : 0;
  if (length > kMqttPayloadMax) length = kMqttPayloadMax;
  const char* bytes = static_cast<const char*>(message.payload);
  value.text.assign(bytes, length);
  for (char& c : value.text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  value.received_ms = clock_now_ms();
  ++value.count;
}

void on_message(mosquitto*, void*, const MqttMessage* message) {
  ++session.delivered;
  if (message == nullptr || message->topic == nullptr) return;
  auto it = session.topics.find(message->topic);
  if (it != session.topics.end()) store(it->second, *message);
}

// Only the library's error lines are kept (they name a TLS failure); its
// other lines tell of every packet.
void on_library_log(mosquitto*, void*, int level, const char* text) {
  if (level == kMqttLogError && text != nullptr) session.library_error = reason_text(text);
}

bool create_client() {
  const MqttSettings& s = session.settings;
  const MqttLibrary& lib = *session.library;
  mosquitto* client = lib.create(s.client_id.c_str(), true, nullptr);
  if (client == nullptr) {
    log_error("mqtt: cannot create a client '%s'", s.client_id.c_str());
    return false;
  }
  session.client = std::unique_ptr<mosquitto, ClientDeleter>(client, ClientDeleter{&lib});
  lib.connect_callback_set(client, on_connect);
  lib.disconnect_callback_set(client, on_disconnect);
  lib.message_callback_set(client, on_message);
  lib.subscribe_callback_set(client, on_subscribe);
  lib.log_callback_set(client, on_library_log);
  if (!s.user.empty()) lib.username_pw_set(client, s.user.c_str(), s.password.empty() ? nullptr : s.password.c_str());
  if (!s.status_topic.empty()) {
    lib.will_set(client, s.status_topic.c_str(), static_cast<int>(std::char_traits<char>::length(kOffline)),
                 kOffline, kStatusQos, true);
  }
  if (!s.ca_file.empty() || !s.ca_path.empty()) {
    int rc = lib.tls_set(client, s.ca_file.empty() ? nullptr : s.ca_file.c_str(),
                         s.ca_path.empty() ? nullptr : s.ca_path.c_str(),
                         s.cert_file.empty() ? nullptr : s.cert_file.c_str(),
                         s.key_file.empty() ? nullptr : s.key_file.c_str(), nullptr);
    if (rc != kMqttSuccess) {
      log_error("mqtt: TLS settings refused: %s", lib.strerror(rc));
      session.client.reset();
      return false;
    }
  }
  return true;
}

void report_attempt_failed(const char* reason) {
  if (!session.down_reported && clock_now_ms() - session.first_attempt_ms < kStartGraceMs) {
    log_info("mqtt: cannot connect to %s yet: %s; trying again in %d s", where().c_str(), reason, session.retry_s);
  } else if (!session.down_reported) {
    log_error("mqtt: cannot connect to %s: %s; trying again in %d s", where().c_str(), reason, session.retry_s);
    session.down_reported = true;
  } else {
    log_debug("mqtt: cannot connect to %s: %s; trying again in %d s", where().c_str(), reason, session.retry_s);
  }
}

// A broker given by name over plain TCP is looked up on a helper thread and
// reached by its address. With TLS the library needs the name itself to
// check the certificate, and looks it up in the call (the manual page says
// to give an address where that matters).
bool needs_lookup() {
  const MqttSettings& s = session.settings;
  if (s.port == 0 || !s.ca_file.empty() || !s.ca_path.empty()) return false;
  unsigned char buffer[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, s.host.c_str(), buffer) != 1 && inet_pton(AF_INET6, s.host.c_str(), buffer) != 1;
}

void look_up(std::shared_ptr<Lookup> lookup, std::string host) {
  struct addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    lookup->error = rc != 0 ? gai_strerror(rc) : "no address";
  } else {
    // IPv4 first: a broker told to listen on one address mostly has that
    // kind ("localhost" gives ::1 before 127.0.0.1).
    const struct addrinfo* chosen = found;
    for (const struct addrinfo* a = found; a != nullptr; a = a->ai_next) {
      if (a->ai_family == AF_INET) {
        chosen = a;
        break;
      }
    }
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = chosen->ai_family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(chosen->ai_addr)->sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(chosen->ai_addr)->sin_addr);
    inet_ntop(chosen->ai_family, address, text, sizeof text);
    lookup->address = text;
  }
  if (found != nullptr) freeaddrinfo(found);
  lookup->done = true;
}

void connect_to(const std::string& address) {
  const MqttSettings& s = session.settings;
  const MqttLibrary& lib = *session.library;
  int rc = lib.connect_async(session.client.get(), address.c_str(), s.port, s.keepalive_s);
  session.next_attempt_ms = 0;
  session.attempt_ms = rc == kMqttSuccess ? clock_now_ms() : 0;
  if (rc != kMqttSuccess) {
    // A TLS handshake may fail in the call: the library's own line says why.
    std::string reason = rc == kMqttErrno ? std::strerror(errno) : reason_text(lib.strerror(rc));
    if (rc != kMqttErrno && !session.library_error.empty()) reason = session.library_error;
    session.library_error.clear();
    report_attempt_failed(reason.c_str());
    schedule_retry();
  }
  // Otherwise the broker's answer arrives later, through the socket.
  sync_watch();
}

void collect_lookup(void*) {
  std::shared_ptr<Lookup> lookup = session.lookup;
  if (!lookup || !session.client) return;
  if (!lookup->done) {
    timer_add(collect_lookup, nullptr, kLookupPollMs, 1);
    return;
  }
  session.lookup.reset();
  if (lookup->address.empty()) {
    session.next_attempt_ms = 0;
    report_attempt_failed(("cannot look the name up: " + lookup->error).c_str());
    schedule_retry();
    return;
  }
  connect_to(lookup->address);
}

void attempt() {
  if (!needs_lookup()) {
    connect_to(session.settings.host);
    return;
  }
  if (session.lookup) return;  // one at a time
  auto lookup = std::make_shared<Lookup>();
  session.lookup = lookup;
  // The thread starts with every signal blocked: they stay the main loop's.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  std::thread(look_up, lookup, session.settings.host).detach();
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  timer_add(collect_lookup, nullptr, kLookupPollMs, 1);
}

// Drops an attempt the broker left unanswered: the library cannot close a
// connection that never got in, so a new client takes the place of the old.
void give_up_unanswered() {
  int64_t wait_ms = std::min<int64_t>(kAnswerWaitMs, session.settings.keepalive_s * 1000LL);
  if (session.connected || session.attempt_ms == 0 || clock_now_ms() - session.attempt_ms < wait_ms) return;
  session.attempt_ms = 0;
  if (session.watched_fd >= 0) loop_input_remove(session.watched_fd);
  session.watched_fd = -1;
  session.client.reset();
  if (!create_client()) {
    session.started = false;
    return;
  }
  std::string reason = "no answer within " + std::to_string(wait_ms / 1000) + " s";
  report_attempt_failed(reason.c_str());
  schedule_retry();
}

}  // namespace

void mqtt_session_start(const MqttSettings& settings, void (*connected)()) {
  mqtt_session_stop();
  session.settings = settings;
  session.connected_hook = connected;
  session.started = true;
}

void mqtt_session_tick() {
  // Only the program's main loop reaches the broker: not the check, the
  // prompt, or whatever else drives the timers (the examples' test).
  if (!session.started || main_loop_running == 0) return;
  if (!session.tried) {
    session.tried = true;
    session.library = mqtt_library_load();
    if (session.library == nullptr || !create_client()) {
      session.started = false;
      return;
    }
    session.first_attempt_ms = clock_now_ms();
    attempt();
    return;
  }
  if (!session.client) return;
  give_up_unanswered();
  if (!session.client) return;
  if (session.watched_fd >= 0) session.library->loop_misc(session.client.get());
  sync_watch();
  // Timers run up to their slack early: the retry's own timer counts as on time.
  bool due = clock_now_ms() + kTimerSlackUs / 1000 >= session.next_attempt_ms;
  if (session.watched_fd < 0 && session.next_attempt_ms != 0 && due && !session.lookup) attempt();
}

int mqtt_session_subscribe(const std::string& topic) {
  if (session.topics.count(topic) != 0) return 0;
  bool pattern = topic.empty() || topic.find_first_of("+#") != std::string::npos;
  if (!pattern && session.topics.size() < kMqttTopicsMax) {
    MqttValue& value = session.topics[topic];
    if (session.connected) {
      subscribe(topic, value);
      sync_watch();
    }
    return 0;
  }
  // Told once per topic (widgets ask at every update), and no more topics
  // kept for that than are subscribed at most.
  if (session.refused.size() >= kMqttTopicsMax || !session.refused.insert(topic).second) return -1;
  if (pattern) {
    log_error("mqtt: topic '%s' is not a single topic (no wildcards)", topic.c_str());
  } else {
    log_error("mqtt: %zu topics subscribed already, '%s' is left out", kMqttTopicsMax, topic.c_str());
  }
  return -1;
}

const MqttValue* mqtt_session_value(const std::string& topic) {
  auto it = session.topics.find(topic);
  return it == session.topics.end() ? nullptr : &it->second;
}

int mqtt_session_publish(const std::string& topic, const std::string& payload, bool retain) {
  if (!session.connected) return -1;
  int rc = session.library->publish(session.client.get(), nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                    payload.data(), 0, retain);
  sync_watch();
  if (rc == kMqttSuccess) return 0;
  log_debug("mqtt: publishing to '%s' failed: %s", topic.c_str(), session.library->strerror(rc));
  return -1;
}

bool mqtt_session_connected() { return session.connected; }

int mqtt_session_retry_s() {
  if (session.next_attempt_ms == 0) return 0;
  int64_t left = session.next_attempt_ms - clock_now_ms();
  return left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
}

void mqtt_session_stop() {
  if (session.client) {
    const MqttLibrary& lib = *session.library;
    if (session.connected) {
      // A clean goodbye: the broker sends no will for it, so the status
      // says offline itself.
      publish_status(kOffline);
      lib.disconnect(session.client.get());
      for (int n = 0; n < kGoodbyeWrites && lib.want_write(session.client.get()); ++n) {
        if (lib.loop_write(session.client.get(), 1) != kMqttSuccess) break;
      }
    }
  }
  if (session.watched_fd >= 0) loop_input_remove(session.watched_fd);
  session.client.reset();
  session = SessionState{};
}
