// The wireless plugin: radio state of a wireless interface through the
// wireless extension requests, one function per value, each taking the
// interface name: "wifi::level", "wifi::noise", "wifi::quality",
// "wifi::protocol", "wifi::frequency" (Hz), "wifi::bitrate" (bit/s),
// "wifi::essid", "wifi::op_mode", "wifi::sensitivity", "wifi::sec_mode".
//
// Values are kept under "<interface>.<field>" and asked again after 100 ms;
// the protocol name is asked on every call. Every refresh first checks that
// the interface speaks the wireless extensions; an interface that does not
// gives the empty string.
#include <net/if.h>  // before the kernel header, which defers to it
#include <linux/wireless.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "eval/evaluator.h"
#include "plugins/keyed_table.h"
#include "eval/plugins.h"
#include "core/device_io.h"
#include "plugins/plugin_text.h"

namespace {

constexpr int kReuseMs = 100;
constexpr std::size_t kRangeSize = sizeof(iw_range) > 1128 ? sizeof(iw_range) : 1128;
constexpr std::size_t kEssidLength = 33;
constexpr const char* kModeNames[] = {"Auto", "Ad-Hoc", "Managed", "Master", "Repeater", "Secondary", "Monitor"};

enum class SocketState { kNotOpened, kOpen, kFailed };

struct WirelessState {
  KeyedTable table;
  SocketState socket_state = SocketState::kNotOpened;
  int socket = -1;
};

WirelessState wireless;

// One request for the interface; false when it failed.
bool request(const char* interface, unsigned long code, iwreq& req) {
  copy_text(req.ifr_name, IFNAMSIZ, interface);
  return device_request(wireless.socket, code, &req) >= 0;
}

bool failed_request(int number) {
  log_error("IOCTL call to wireless extensions in line %d returned error", number);
  return false;
}

void store(const char* interface, const char* field, const char* text) {
  std::string key = std::string(interface) + "." + field;
  table_put(wireless.table, key.c_str(), text);
}

// The range record, all zero when the driver does not give one.
bool get_range(const char* interface, iw_range& range) {
  alignas(iw_range) unsigned char buffer[kRangeSize] = {};
  iwreq req{};
  req.u.data.pointer = buffer;
  req.u.data.length = sizeof buffer;
  bool ok = request(interface, SIOCGIWRANGE, req);
  std::memcpy(&range, buffer, sizeof range);
  if (!ok) std::memset(&range, 0, sizeof range);
  return ok;
}

bool fetch_quality(const char* interface) {
  iw_statistics stats{};
  iwreq req{};
  req.u.data.pointer = &stats;
  // The kernel refuses a buffer shorter than the record it copies back.
  req.u.data.length = sizeof stats;
  req.u.data.flags = 1;  // clear the "updated" flags
  if (!request(interface, SIOCGIWSTATS, req)) return failed_request(462);
  iw_range range;
  get_range(interface, range);
  char text[32];
  if (range.max_qual.level < stats.qual.level) {  // levels in dBm
    std::snprintf(text, sizeof text, "%d", stats.qual.level - 256);
    store(interface, "level", text);
    std::snprintf(text, sizeof text, "%d", stats.qual.noise - 256);
    store(interface, "noise", text);
  } else {
    std::snprintf(text, sizeof text, "%d/%d", stats.qual.level, range.max_qual.level);
    store(interface, "level", text);
    std::snprintf(text, sizeof text, "%d/%d", stats.qual.noise, range.max_qual.noise);
    store(interface, "noise", text);
  }
  std::snprintf(text, sizeof text, "%d/%d", stats.qual.qual, range.max_qual.qual);
  store(interface, "quality", text);
  return true;
}

bool fetch_frequency(const char* interface) {
  iwreq req{};
  if (!request(interface, SIOCGIWFREQ, req)) return failed_request(205);
  char text[32];
  std::snprintf(text, sizeof text, "%g", req.u.freq.m * std::pow(10.0, req.u.freq.e));
  store(interface, "frequency", text);
  return true;
}

bool fetch_bitrate(const char* interface) {
  iwreq req{};
  if (!request(interface, SIOCGIWRATE, req)) return failed_request(320);
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(req.u.bitrate.value));
  store(interface, "bit_rate", text);
  return true;
}

bool fetch_essid(const char* interface) {
  char essid[kEssidLength + 1] = {};  // the extra byte keeps it terminated
  iwreq req{};
  req.u.essid.pointer = essid;
  req.u.essid.length = kEssidLength;
  if (!request(interface, SIOCGIWESSID, req)) return failed_request(253);
  store(interface, "essid", essid);
  return true;
}

bool fetch_mode(const char* interface) {
  iwreq req{};
  if (!request(interface, SIOCGIWMODE, req)) return failed_request(282);
  store(interface, "op_mode", req.u.mode < std::size(kModeNames) ? kModeNames[req.u.mode] : "n/a");
  return true;
}

// A failing sensitivity request gives the empty string, without a message:
// many drivers do not know the value at all.
bool fetch_sensitivity(const char* interface) {
  iwreq req{};
  if (!request(interface, SIOCGIWSENS, req)) return false;
  int value = req.u.sens.value;
  iw_range range;
  char text[32];
  if (!get_range(interface, range)) std::snprintf(text, sizeof text, "%d", value);
  else if (value < 0) std::snprintf(text, sizeof text, "%d dBm", value);
  else std::snprintf(text, sizeof text, "%d/%d", value, range.sensitivity);
  store(interface, "sens", text);
  return true;
}

// Drivers may return a key with the flags; the buffer holds the longest.
bool fetch_security(const char* interface) {
  unsigned char key[IW_ENCODING_TOKEN_MAX] = {};
  iwreq req{};
  req.u.encoding.pointer = key;
  req.u.encoding.length = sizeof key;
  if (!request(interface, SIOCGIWENCODE, req)) return false;
  if (req.u.encoding.flags & IW_ENCODE_RESTRICTED) store(interface, "sec_mode", "restricted");
  else if (req.u.encoding.flags & IW_ENCODE_OPEN) store(interface, "sec_mode", "open");
  return true;
}

bool socket_ready() {
  if (wireless.socket_state == SocketState::kNotOpened) {
    wireless.socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    wireless.socket_state = wireless.socket >= 0 ? SocketState::kOpen : SocketState::kFailed;
    if (wireless.socket < 0) log_error("Error opening socket for reading wireless stats");
  }
  return wireless.socket_state == SocketState::kOpen;
}

// The name request checks the interface and refreshes "<interface>.proto".
bool is_wireless(const char* interface) {
  iwreq req{};
  if (!request(interface, SIOCGIWNAME, req)) {
    log_debug("plugin_wireless: %s isn't a wirelesss interface !", interface);
    return false;
  }
  char name[IFNAMSIZ + 1] = {};
  std::memcpy(name, req.u.name, IFNAMSIZ);
  store(interface, "proto", name);
  return true;
}

struct Field {
  const char* key;                      // stored under "<interface>.<key>"
  bool (*fetch)(const char* interface);  // nullptr: the name request does it
};

void answer(Result& result, Result* argument, const Field& field) {
  const char* interface = result_text(argument);
  std::string key = std::string(interface) + "." + field.key;
  result_set_string(result, "");
  if (!socket_ready()) return;
  bool cached = field.fetch != nullptr && within_reuse_window(table_age(wireless.table, key.c_str()), kReuseMs);
  if (!cached) {
    if (!is_wireless(interface)) return;
    if (field.fetch != nullptr && !field.fetch(interface)) return;
  }
  const char* value = table_get(wireless.table, key.c_str(), nullptr);
  result_set_string(result, value != nullptr ? value : "");
}

template <const Field& field>
void function(Result& result, int, Result* argv[]) {
  answer(result, argv[0], field);
}

constexpr Field kLevel{"level", fetch_quality};
constexpr Field kNoise{"noise", fetch_quality};
constexpr Field kQuality{"quality", fetch_quality};
constexpr Field kProtocol{"proto", nullptr};
constexpr Field kFrequency{"frequency", fetch_frequency};
constexpr Field kBitrate{"bit_rate", fetch_bitrate};
constexpr Field kEssid{"essid", fetch_essid};
constexpr Field kMode{"op_mode", fetch_mode};
constexpr Field kSensitivity{"sens", fetch_sensitivity};
constexpr Field kSecurity{"sec_mode", fetch_security};

}  // namespace

int plugin_init_wireless() {
  table_init(wireless.table);
  eval_add_function("wifi::level", 1, function<kLevel>);
  eval_add_function("wifi::noise", 1, function<kNoise>);
  eval_add_function("wifi::quality", 1, function<kQuality>);
  eval_add_function("wifi::protocol", 1, function<kProtocol>);
  eval_add_function("wifi::frequency", 1, function<kFrequency>);
  eval_add_function("wifi::bitrate", 1, function<kBitrate>);
  eval_add_function("wifi::essid", 1, function<kEssid>);
  eval_add_function("wifi::op_mode", 1, function<kMode>);
  eval_add_function("wifi::sensitivity", 1, function<kSensitivity>);
  eval_add_function("wifi::sec_mode", 1, function<kSecurity>);
  return 0;
}

void plugin_exit_wireless() {
  if (wireless.socket >= 0) close(wireless.socket);
  wireless.socket = -1;
  wireless.socket_state = SocketState::kNotOpened;
  table_destroy(wireless.table);
}
