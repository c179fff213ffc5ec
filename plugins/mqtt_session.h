// The mqtt plugin's connection to its broker, driven by the main loop.
//
// The library never runs a thread of its own and never blocks the loop: the
// connection is made with its asynchronous connect, its socket is watched by
// the main loop's wait (for output only while it has bytes queued), and a
// timer of the plugin calls mqtt_session_tick once a second for the
// keep-alive and for reconnects. A broker that goes away is tried again
// after 1, 2, 4 ... up to 30 seconds; on every new connection the topics are
// subscribed again and the connected hook runs (it publishes the plugin's
// values). Messages are taken at most kMqttReadsPerWakeup per wake-up, and
// only for the subscribed topics, each kept to kMqttPayloadMax bytes: a
// flood costs bounded work per pass and bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MqttSettings {
  std::string host;         // name or address; or the path of a local socket
  int port = 1883;          // 0 with a socket path
  std::string client_id;
  std::string user;         // empty: no login
  std::string password;     // never logged
  std::string ca_file;      // TLS when this or ca_path is set
  std::string ca_path;
  std::string cert_file;    // a client certificate, with key_file
  std::string key_file;
  int keepalive_s = 60;
  std::string status_topic; // "online" on connect; the broker's last will says "offline"
};

inline constexpr std::size_t kMqttTopicsMax = 256;
inline constexpr std::size_t kMqttPayloadMax = 1024;
inline constexpr int kMqttReadsPerWakeup = 64;
inline constexpr int kMqttRetryMaxS = 30;

// Takes the settings and the hook run on every accepted connection;
// connects at the first mqtt_session_tick. Replaces an earlier session.
void mqtt_session_start(const MqttSettings& settings, void (*connected)());

// Once a second from the main loop: loads the library and connects the
// first time, then keeps the connection alive or reconnects when due. Does
// nothing while main_loop_running (core/flags.h) is 0.
void mqtt_session_tick();

// Adds topic to the subscriptions (sent at once when connected). Returns 0,
// or -1 for a pattern or when kMqttTopicsMax are taken (told once per
// topic).
int mqtt_session_subscribe(const std::string& topic);

struct MqttValue {
  std::string text;        // the last payload, control bytes shown as '?'
  int64_t received_ms = 0; // monotonic time of the last message, 0: none yet
  uint64_t count = 0;      // messages received on the topic
  bool subscribed = false; // the broker confirmed the subscription on this connection
  int mid = 0;             // the subscription's message id, until confirmed
};

// The topic's value, or nullptr when it is not subscribed.
const MqttValue* mqtt_session_value(const std::string& topic);

// Publishes payload (QoS 0) while connected. Returns 0, or -1 when
// not connected or refused (the library's reason logged at debug level).
int mqtt_session_publish(const std::string& topic, const std::string& payload, bool retain);

bool mqtt_session_connected();

// Seconds until the next connection attempt while disconnected (tests and
// benchmarks).
int mqtt_session_retry_s();

// Says "offline" on the status topic, disconnects, stops watching the socket
// and forgets topics and values. Safe without a session.
void mqtt_session_stop();
