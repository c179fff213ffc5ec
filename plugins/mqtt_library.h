// The MQTT client library (libmosquitto), loaded by its name when the mqtt
// plugin first connects, so that a daemon without MQTT maps none of it.
//
// Only the calls the plugin uses are declared here, with the types of the
// library's documented interface; the library's own structures stay opaque
// except the received message, whose layout is part of that interface.
#pragma once

#include <cstdint>

struct mosquitto;

struct MqttMessage {
  int mid;
  char* topic;
  void* payload;
  int payloadlen;
  int qos;
  bool retain;
};

using MqttConnectCallback = void (*)(mosquitto*, void* data, int rc);
using MqttSubscribeCallback = void (*)(mosquitto*, void* data, int mid, int granted_count, const int* granted_qos);
using MqttLogCallback = void (*)(mosquitto*, void* data, int level, const char* text);
using MqttMessageCallback = void (*)(mosquitto*, void* data, const MqttMessage* message);

struct MqttLibrary {
  int (*lib_init)();
  int (*lib_cleanup)();
  mosquitto* (*create)(const char* id, bool clean_session, void* data);
  void (*destroy)(mosquitto*);
  int (*username_pw_set)(mosquitto*, const char* user, const char* password);
  int (*will_set)(mosquitto*, const char* topic, int length, const void* payload, int qos, bool retain);
  int (*tls_set)(mosquitto*, const char* cafile, const char* capath, const char* certfile, const char* keyfile,
                 int (*password_callback)(char*, int, int, void*));
  int (*connect_async)(mosquitto*, const char* host, int port, int keepalive);
  int (*disconnect)(mosquitto*);
  int (*socket)(mosquitto*);
  bool (*want_write)(mosquitto*);
  int (*loop_read)(mosquitto*, int max_packets);
  int (*loop_write)(mosquitto*, int max_packets);
  int (*loop_misc)(mosquitto*);
  int (*subscribe)(mosquitto*, int* mid, const char* topic, int qos);
  int (*publish)(mosquitto*, int* mid, const char* topic, int length, const void* payload, int qos, bool retain);
  void (*connect_callback_set)(mosquitto*, MqttConnectCallback);
  void (*disconnect_callback_set)(mosquitto*, MqttConnectCallback);
  void (*message_callback_set)(mosquitto*, MqttMessageCallback);
  void (*subscribe_callback_set)(mosquitto*, MqttSubscribeCallback);
  void (*log_callback_set)(mosquitto*, MqttLogCallback);
  const char* (*strerror)(int error);
  const char* (*connack_string)(int code);
};

// Result codes of the library's calls that the plugin tells apart.
inline constexpr int kMqttSuccess = 0;
inline constexpr int kMqttNoConnection = 4;
inline constexpr int kMqttErrno = 14;
inline constexpr int kMqttKeepalive = 19;  // the library's text for it is "Unknown error."
// The level of the library's own error lines (a failed TLS handshake).
inline constexpr int kMqttLogError = 8;

// The library's calls, loaded and initialised once per process; nullptr
// (after logging why, once) when the library or one of its calls is
// missing.
const MqttLibrary* mqtt_library_load();

// The file name the plugin loads (tests point it at a missing one).
void mqtt_library_set_name(const char* soname);
