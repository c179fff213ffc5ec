// The mqtt plugin: values of other hosts from an MQTT broker, and this
// host's values for others.
//
//   "mqtt"(topic)        the last message on topic (one topic, no
//                        wildcards); the empty text, with one line of
//                        information, until the first message
//   "mqtt::age"(topic)   seconds since that message, -1 before it
//
// Section Plugin:MQTT: Host (default 127.0.0.1) and Port (1883), or Socket
// (a local socket's path); ClientId (statorium-<host name>); User and
// Password (never logged); CAFile or CAPath (TLS), CertFile and KeyFile (a
// client certificate); Keepalive (seconds, 60); Status (the topic that says
// "online", and "offline" through the broker's last will; default
// statorium/<ClientId>/status); Discovery (a Home Assistant discovery
// prefix such as 'homeassistant'; empty: no announcements). Each subsection
// "Publish NAME" publishes its Expression to its Topic (retained) every
// Interval milliseconds (10000); Name and Unit go into the announcement.
//
// A topic is subscribed at its first call. Nothing connects before the main
// loop runs: the library is loaded and the broker asked at the plugin's
// first timer (plugins/mqtt_session.h), so the check and the prompt never
// reach the network.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/timer.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "eval/property.h"
#include "plugins/mqtt_session.h"

namespace {

constexpr const char* kSection = "Plugin:MQTT";
constexpr const char* kPublishPrefix = "Publish:";
constexpr int kTickMs = 1000;
constexpr int kDefaultIntervalMs = 10000;
constexpr int kMinIntervalMs = 100;

struct Publication {
  std::string name;      // the subsection's label
  std::string section;   // Plugin:MQTT.Publish:NAME
  std::string topic;
  std::string title;     // Name, for the announcement
  std::string unit;
  int interval_ms = kDefaultIntervalMs;
  bool loaded = false;   // the expression is compiled at its first use, when every function exists
  Property expression;
};

struct MqttPluginState {
  bool configured = false;                   // the section has keys
  bool absent_reported = false;              // "mqtt" called without the section
  std::string client_id;
  std::string discovery;                     // announcement prefix, "" for none
  std::string status_topic;
  std::vector<std::unique_ptr<Publication>> publications;
  std::set<std::string> waiting_reported;    // topics whose first message is awaited, told once
};
MqttPluginState state;

std::string text(const char* section, const char* key, const char* def) {
  std::optional<std::string> value = config_get(section, key, def);
  return value ? *value : std::string();
}

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

MqttSettings read_settings() {
  MqttSettings s;
  s.client_id = text(kSection, "ClientId", "");
  if (s.client_id.empty()) s.client_id = "statorium-" + host_name();
  std::string socket_path = text(kSection, "Socket", "");
  s.host = text(kSection, "Host", "127.0.0.1");
  config_number(kSection, "Port", 1883, 1, 65535, &s.port);
  if (!socket_path.empty()) {
    s.host = socket_path;
    s.port = 0;  // the library takes a path with port 0
  }
  s.user = text(kSection, "User", "");
  s.password = text(kSection, "Password", "");
  s.ca_file = text(kSection, "CAFile", "");
  s.ca_path = text(kSection, "CAPath", "");
  s.cert_file = text(kSection, "CertFile", "");
  s.key_file = text(kSection, "KeyFile", "");
  config_number(kSection, "Keepalive", 60, 5, 3600, &s.keepalive_s);
  s.status_topic = text(kSection, "Status", "");
  if (s.status_topic.empty()) s.status_topic = "statorium/" + s.client_id + "/status";
  return s;
}

bool starts_with_nocase(const std::string& key, const char* prefix) {
  std::size_t n = std::char_traits<char>::length(prefix);
  if (key.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(key[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// The labels of the "Publish NAME" subsections, in the store's order.
std::vector<std::string> publication_names() {
  std::vector<std::string> names;
  std::string list = config_list(kSection);
  for (std::size_t start = 0; start < list.size();) {
    std::size_t bar = list.find('|', start);
    if (bar == std::string::npos) bar = list.size();
    std::string key = list.substr(start, bar - start);
    start = bar + 1;
    std::size_t dot = key.find('.');
    if (!starts_with_nocase(key, kPublishPrefix) || dot == std::string::npos) continue;
    std::string name = key.substr(std::char_traits<char>::length(kPublishPrefix),
                                  dot - std::char_traits<char>::length(kPublishPrefix));
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

void read_publication(const std::string& name) {
  auto p = std::make_unique<Publication>();
  p->name = name;
  p->section = std::string(kSection) + "." + kPublishPrefix + name;
  const char* sec = p->section.c_str();
  p->topic = text(sec, "Topic", "");
  p->title = text(sec, "Name", name.c_str());
  p->unit = text(sec, "Unit", "");
  config_number(sec, "Interval", kDefaultIntervalMs, kMinIntervalMs, -1, &p->interval_ms);
  const char* expression = config_get_raw(sec, "Expression", nullptr);
  if (p->topic.empty() || expression == nullptr || *expression == '\0') {
    log_error("mqtt: '%s' needs a Topic and an Expression in %s; not published", sec, config_source());
    return;
  }
  state.publications.push_back(std::move(p));
}

// Home Assistant takes only these characters in an object id.
std::string object_id(const std::string& name) {
  std::string id = state.client_id + "_" + name;
  for (char& c : id) {
    bool fits = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    if (!fits) c = '_';
  }
  return id;
}

std::string json_text(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void announce(const Publication& p) {
  std::string id = object_id(p.name);
  std::string config = "{\"name\":" + json_text(p.title) + ",\"unique_id\":" + json_text(id) +
                       ",\"state_topic\":" + json_text(p.topic) +
                       ",\"availability_topic\":" + json_text(state.status_topic);
  if (!p.unit.empty()) config += ",\"unit_of_measurement\":" + json_text(p.unit);
  config += ",\"device\":{\"identifiers\":[" + json_text(state.client_id) + "],\"name\":" +
            json_text(state.client_id) + "}}";
  mqtt_session_publish(state.discovery + "/sensor/" + id + "/config", config, true);
}

void publish_now(Publication& p) {
  if (!mqtt_session_connected()) return;
  if (!p.loaded) {
    p.loaded = true;
    property_load(p.section.c_str(), "Expression", nullptr, p.expression);
  }
  property_eval(&p.expression);
  mqtt_session_publish(p.topic, property_string(&p.expression), true);
}

void on_connected() {
  for (auto& p : state.publications) {
    if (!state.discovery.empty()) announce(*p);
    publish_now(*p);
  }
}

// Timer data is the publication's index: timers outlive a plugin restart
// in the tests, an index is checked where a pointer could dangle.
void publish_timer(void* data) {
  std::size_t index = reinterpret_cast<std::uintptr_t>(data);
  if (index < state.publications.size()) publish_now(*state.publications[index]);
}

void tick_timer(void*) { mqtt_session_tick(); }

bool usable(const std::string& topic) {
  if (!state.configured) {
    if (!state.absent_reported) log_error("mqtt: no section '%s' in %s", kSection, config_source());
    state.absent_reported = true;
    return false;
  }
  return mqtt_session_subscribe(topic) == 0;
}

void my_mqtt(Result& result, int, Result* argv[]) {
  std::string topic = result_text(argv[0]);
  const MqttValue* value = usable(topic) ? mqtt_session_value(topic) : nullptr;
  if (value == nullptr || value->count == 0) {
    if (value != nullptr && state.waiting_reported.insert(topic).second) {
      log_info("mqtt: no message on '%s' yet", topic.c_str());
    }
    result_set_string(result, "");
    return;
  }
  result_set_string(result, value->text.c_str());
}

void my_age(Result& result, int, Result* argv[]) {
  std::string topic = result_text(argv[0]);
  const MqttValue* value = usable(topic) ? mqtt_session_value(topic) : nullptr;
  if (value == nullptr || value->count == 0) {
    result_set_number(result, -1);
    return;
  }
  result_set_number(result, static_cast<double>(clock_now_ms() - value->received_ms) / 1000.0);
}

}  // namespace

int plugin_init_mqtt() {
  eval_add_function("mqtt", 1, my_mqtt);
  eval_add_function("mqtt::age", 1, my_age);
  state = MqttPluginState{};
  if (config_list(kSection).empty()) return 0;
  state.configured = true;
  MqttSettings settings = read_settings();
  state.client_id = settings.client_id;
  state.status_topic = settings.status_topic;
  state.discovery = text(kSection, "Discovery", "");
  for (const std::string& name : publication_names()) read_publication(name);
  mqtt_session_start(settings, on_connected);
  timer_add(tick_timer, nullptr, kTickMs, 0);
  for (std::size_t i = 0; i < state.publications.size(); ++i) {
    timer_add(publish_timer, reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)),
              state.publications[i]->interval_ms, 0);
  }
  return 0;
}

void plugin_exit_mqtt() {
  mqtt_session_stop();
  for (auto& p : state.publications) property_free(p->expression);
  state = MqttPluginState{};
}
