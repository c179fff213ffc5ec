// The isdn plugin: the kernel's ISDN status device /dev/isdninfo.
//
//   "isdn::info"(name, i)   word i (from 0) of the device's line "name:"
//   "isdn::cps"(key, delay) bytes per second over delay ms; keys i, o (all
//                           channels) and i0 ... o63 (one channel)
//
// The status lines are read at most every 10 ms, from a fresh non-blocking
// open each time; the byte counters come from one request on a descriptor
// kept open. A device that cannot be opened or refuses that request disables
// "isdn::cps" until a restart.
#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/log.h"
#include "eval/evaluator.h"
#include "plugins/keyed_table.h"
#include "eval/plugins.h"
#include "core/device_io.h"
#include "plugins/kept_file.h"
#include "plugins/plugin_text.h"

namespace {

constexpr const char* kPath = "/dev/isdninfo";
constexpr int kReuseMs = 10;
constexpr std::size_t kLineMax = 4095;
constexpr std::size_t kKeyMax = 15;
// A status device ends its text with "no more data ready"; a file or a
// misbehaving device is cut here instead of being read forever.
constexpr std::size_t kStatusMax = 64 * 1024;
constexpr int kChannels = 64;
constexpr unsigned long kGetCpsRequest = 0x4915;  // IIOCGETCPS: 64 pairs of 32-bit counters

struct IsdnState {
  KeyedTable info;          // "<line name>[<position>]", one sample
  KeyedTable counters;      // i, o, i<n>, o<n>, 64 samples
  KeptFile status{kPath, O_RDONLY | O_NONBLOCK};
  KeptFile counter_device{kPath, O_RDONLY | O_NONBLOCK};
  bool counters_failed = false;  // for good, until the plugin restarts
};

IsdnState isdn;

void store_status_line(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    std::string text(line);
    log_error("Huh? no colon found in <%s>", text.c_str());
    return;
  }
  std::string name(line.substr(0, colon));
  Words words(line.substr(colon + 1), " \t\n");
  int position = 0;
  for (std::string_view word = words.next(); !word.empty(); word = words.next(), ++position) {
    std::string key = (name + "[" + std::to_string(position) + "]").substr(0, kKeyMax);
    table_put(isdn.info, key.c_str(), word);
  }
}

// Reads the status text until its end or until the device has no more
// ready. Returns 0, or -1 after the message.
int read_status(std::string& text) {
  if (isdn.status.open() < 0) {
    log_error("open(%s) failed: %s", kPath, std::strerror(errno));
    return -1;
  }
  char chunk[4096];
  while (text.size() < kStatusMax) {
    ssize_t n = isdn.status.read(chunk, sizeof chunk);
    if (n <= 0) break;  // end, no more ready (EAGAIN), or an error: what arrived counts
    text.append(chunk, static_cast<std::size_t>(n));
  }
  isdn.status.close();
  return 0;
}

int refresh_info() {
  if (within_reuse_window(table_age(isdn.info, nullptr), kReuseMs)) return 0;
  std::string text;
  if (read_status(text) < 0) return -1;
  for_each_line(text, kLineMax, [](std::string_view line) {
    if (!line.empty()) store_status_line(line);
  });
  return 0;
}

void my_info(Result& result, int, Result* argv[]) {
  if (refresh_info() < 0) {
    result_set_string(result, "");
    return;
  }
  std::string key = (std::string(result_text(argv[0])) + "[" + std::to_string(whole_argument(argv[1])) + "]");
  const char* value = table_get(isdn.info, key.substr(0, kKeyMax).c_str(), nullptr);
  result_set_string(result, value != nullptr ? value : "");
}

void store_counter(const std::string& key, uint64_t value) {
  table_put_delta(isdn.counters, key.c_str(), std::to_string(value));
}

// Returns 0, or -1 once the counters are given up.
int refresh_counters() {
  if (isdn.counters_failed) return -1;
  if (within_reuse_window(table_age(isdn.counters, nullptr), kReuseMs)) return 0;
  if (!isdn.counter_device.is_open() && isdn.counter_device.open() < 0) {
    log_error("open(%s) failed: %s", kPath, std::strerror(errno));
    isdn.counters_failed = true;
    return -1;
  }
  uint32_t counts[kChannels * 2] = {};
  if (device_request(isdn.counter_device.descriptor(), kGetCpsRequest, counts) < 0) {
    log_error("ioctl(IIOCGETCPS) failed: %s", std::strerror(errno));
    isdn.counter_device.close();
    isdn.counters_failed = true;
    return -1;
  }
  // The sums are kept in 64 bits: 64 channels overflow 32 bits soon.
  uint64_t in_sum = 0, out_sum = 0;
  for (int channel = 0; channel < kChannels; ++channel) {
    uint32_t in = counts[2 * channel], out = counts[2 * channel + 1];
    store_counter("i" + std::to_string(channel), in);
    store_counter("o" + std::to_string(channel), out);
    in_sum += in;
    out_sum += out;
  }
  store_counter("i", in_sum);
  store_counter("o", out_sum);
  return 0;
}

void my_cps(Result& result, int, Result* argv[]) {
  if (refresh_counters() < 0) {
    result_set_string(result, "");
    return;
  }
  result_set_number(result, table_get_delta(isdn.counters, result_text(argv[0]), nullptr, whole_argument(argv[1])));
}

}  // namespace

int plugin_init_isdn() {
  table_init(isdn.info);
  table_init(isdn.counters);
  eval_add_function("isdn::info", 2, my_info);
  eval_add_function("isdn::cps", 2, my_cps);
  return 0;
}

void plugin_exit_isdn() {
  isdn.status.close();
  isdn.counter_device.close();
  isdn.counters_failed = false;
  table_destroy(isdn.info);
  table_destroy(isdn.counters);
}
