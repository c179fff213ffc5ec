// The hwmon plugin: temperatures, fan speeds and voltages of the kernel's
// hardware monitoring chips, by the chip's name and the sensor's label or
// channel, and the temperatures of thermal zones by their type.
//
//   "hwmon::temp"(chip, sensor)     °C     hwmon::temp('coretemp', 'Package id 0')
//   "hwmon::fan"(chip, sensor)      rpm    hwmon::fan('nct6775', 2)
//   "hwmon::voltage"(chip, sensor)  V      hwmon::voltage('nct6775', 'Vcore')
//   "hwmon"(chip, file)             any file of the chip, in its unit:
//                                          hwmon('rpi_volt', 'in0_lcrit_alarm')
//   "thermal"(type)                 °C     thermal('x86_pkg_temp')
//   "hwmon::cpu_temp"()             °C of the CPU, where the machine has a sensor
//
// A sensor is its label ("Composite", "Tctl"), its channel number (1 for
// temp1) or its channel (temp1). Several chips of one name (two NVMe drives)
// are told apart by their place: 'nvme#2' is the second in the order of the
// hwmonN numbers; a bare name takes the first that has the sensor.
//
// Each value file is found once, then kept open and read again from its
// start at most every 250 ms. A chip, sensor or zone that is not there, and a
// value file that fails to read, give the empty value and one message; the
// tree is looked at again every 5 s, so a chip whose driver loads later is
// found then, and a chip that went away (its file reads ENODEV) is looked for
// again at once, in case it came back under another number.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "plugins/hwmon_tree.h"
#include "plugins/plugin_hwmon.h"
#include "plugins/plugin_text.h"

namespace {

constexpr int kReuseMs = 250;
constexpr int kLookAgainMs = 5000;
constexpr std::size_t kValueMax = 64;

enum class Kind { kFile, kTemp, kFan, kVoltage, kZone, kCpu };

// Where a value comes from, once found.
struct Source {
  std::string path;  // the value file ("" when not found)
  double divisor = 1;
  bool chip_seen = false;  // a chip of the name exists (tells the two messages apart)
};

// One value asked for: its file and its last reading.
struct Reading {
  Kind kind = Kind::kFile;
  std::string chip;            // chip name as given, or the zone type
  std::string sensor;          // label, channel or file
  Source source;               // path "" until found
  int fd = -1;                 // the value file, kept open
  int64_t read_ms = -1;        // last read (or failed read) of the file
  int64_t looked_ms = -1;      // last search of the tree
  bool has_value = false;      // false: the empty value
  bool is_number = false;
  double number = 0;
  std::string text;            // a value that is no number (a label)
  bool missing_told = false;   // the message for a missing source was given
  bool failure_told = false;   // the message for a failing read was given
};

struct HwmonState {
  std::map<std::string, Reading> readings;  // by kind and arguments
  std::set<std::string> chips_told;         // chip names told missing: once for all their sensors
  std::string root;                         // test trees; "" for the real ones
};

HwmonState hwmon;

// "nvme#2": the name and the place among chips of that name (0: any).
struct ChipChoice {
  std::string name;
  int place = 0;
};

ChipChoice parse_chip(const std::string& text) {
  ChipChoice choice{text, 0};
  std::size_t hash = text.rfind('#');
  if (hash == std::string::npos || hash + 1 == text.size()) return choice;
  char* end = nullptr;
  long place = std::strtol(text.c_str() + hash + 1, &end, 10);
  if (*end != '\0' || place < 1) return choice;
  choice.name = text.substr(0, hash);
  choice.place = static_cast<int>(place);
  return choice;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The input file of a typed sensor on one chip: channel number, channel
// name or label.
std::string typed_input(const HwmonChip& chip, std::string_view type, const std::string& sensor) {
  if (all_digits(sensor)) return hwmon_chip_file(hwmon.root, chip, std::string(type) + sensor + "_input");
  if (sensor.starts_with(type) && all_digits(std::string_view(sensor).substr(type.size()))) {
    return hwmon_chip_file(hwmon.root, chip, sensor + "_input");
  }
  return hwmon_labelled_input(hwmon.root, chip, type, sensor);
}

const char* type_of(Kind kind) {
  switch (kind) {
    case Kind::kTemp: return "temp";
    case Kind::kFan: return "fan";
    case Kind::kVoltage: return "in";
    default: return "";
  }
}

Source find_on_chips(Kind kind, const std::string& chip_text, const std::string& sensor) {
  Source source;
  ChipChoice choice = parse_chip(chip_text);
  int place = 0;
  for (const HwmonChip& chip : hwmon_chips(hwmon.root)) {
    if (chip.name != choice.name) continue;
    ++place;
    if (choice.place != 0 && place != choice.place) continue;
    source.chip_seen = true;
    std::string path = kind == Kind::kFile ? hwmon_chip_file(hwmon.root, chip, sensor)
                                           : typed_input(chip, type_of(kind), sensor);
    if (path.empty()) continue;
    source.path = path;
    source.divisor = hwmon_file_divisor(path.substr(path.rfind('/') + 1));
    return source;
  }
  return source;
}

// Zone types compare with '-' and '_' alike: the hwmon twin of the zone
// "cpu-thermal" is named "cpu_thermal", and users write either.
bool same_zone_type(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '-' ? '_' : a[i], y = b[i] == '-' ? '_' : b[i];
    if (x != y) return false;
  }
  return true;
}

Source find_zone(const std::string& type_text) {
  Source source;
  ChipChoice choice = parse_chip(type_text);
  int place = 0;
  for (const ThermalZone& zone : thermal_zones(hwmon.root)) {
    if (!same_zone_type(zone.type, choice.name)) continue;
    if (choice.place != 0 && ++place != choice.place) continue;
    source.path = zone.dir + "temp";
    source.divisor = 1e3;
    return source;
  }
  return source;
}

// Where the CPU's temperature is, best first: the package sensor of Intel's
// chip (always its temp1, whatever the kernel labels it), AMD's die temperature (or its control value, which the models
// without an offset only have), the Pi's sensor; then the zones that carry
// it on machines whose sensor has no hwmon twin.
Source find_cpu() {
  struct Candidate {
    const char* chip;
    const char* sensor;  // nullptr: chip is a zone type
  };
  static const Candidate kCandidates[] = {
      {"coretemp", "Package id 0"}, {"coretemp", "1"},     {"k10temp", "Tdie"},
      {"k10temp", "Tctl"},          {"k10temp", "1"},      {"cpu_thermal", "1"},
      {"x86_pkg_temp", nullptr},    {"cpu-thermal", nullptr},
  };
  for (const Candidate& c : kCandidates) {
    Source source = c.sensor != nullptr ? find_on_chips(Kind::kTemp, c.chip, c.sensor) : find_zone(c.chip);
    if (!source.path.empty()) return source;
  }
  return Source{};
}

Source find(const Reading& r) {
  switch (r.kind) {
    case Kind::kZone: return find_zone(r.chip);
    case Kind::kCpu: return find_cpu();
    default: return find_on_chips(r.kind, r.chip, r.sensor);
  }
}

const char* kind_word(Kind kind) {
  switch (kind) {
    case Kind::kTemp: return "temperature";
    case Kind::kFan: return "fan";
    case Kind::kVoltage: return "voltage";
    default: return "file";
  }
}

void tell_missing(Reading& r, const Source& found) {
  if (r.missing_told) return;
  r.missing_told = true;
  if (r.kind == Kind::kCpu) {
    log_info("hwmon: no CPU temperature sensor found");
  } else if (r.kind == Kind::kZone) {
    log_error("hwmon: no thermal zone '%s'", r.chip.c_str());
  } else if (!found.chip_seen) {
    if (hwmon.chips_told.insert(r.chip).second) log_error("hwmon: no chip '%s'", r.chip.c_str());
  } else {
    log_error("hwmon: no %s '%s' on chip '%s'", kind_word(r.kind), r.sensor.c_str(), r.chip.c_str());
  }
}

void close_source(Reading& r) {
  if (r.fd >= 0) sensor_file_io().close(r.fd);
  r.fd = -1;
  r.source = Source{};
}

// Searches the tree and opens the value file; false when there is none.
bool look_up(Reading& r, int64_t now_ms) {
  r.looked_ms = now_ms;
  Source found = find(r);
  if (found.path.empty()) {
    tell_missing(r, found);
    return false;
  }
  int fd = sensor_file_io().open((hwmon.root + found.path).c_str());
  if (fd < 0) {
    if (!r.failure_told) log_error("hwmon: cannot open %s: %s", found.path.c_str(), std::strerror(errno));
    r.failure_told = true;
    return false;
  }
  log_debug("plugin_hwmon: %s '%s' '%s' reads %s", kind_word(r.kind), r.chip.c_str(), r.sensor.c_str(),
            found.path.c_str());
  r.source = found;
  r.fd = fd;
  r.missing_told = false;
  hwmon.chips_told.erase(r.chip);
  return true;
}

void store(Reading& r, std::string_view line) {
  std::string text(trim(line.substr(0, line.find('\n'))));
  char* end = nullptr;
  long long whole = std::strtoll(text.c_str(), &end, 10);
  r.has_value = !text.empty();
  r.is_number = r.has_value && *end == '\0';
  r.number = static_cast<double>(whole) / r.source.divisor;
  r.text = r.is_number ? "" : text;
}

// The errors of a file whose chip went away (module unloaded, device
// removed): its number may come back for another chip.
bool chip_gone(int err) { return err == ENODEV || err == ENOENT || err == ENXIO; }

// One read of the open value file; false when it failed.
bool read_value(Reading& r) {
  char buffer[kValueMax];
  ssize_t n = sensor_file_io().read_from_start(r.fd, buffer, sizeof buffer);
  if (n >= 0) {
    store(r, std::string_view(buffer, static_cast<std::size_t>(n)));
    r.failure_told = false;
    return true;
  }
  int err = errno;
  if (chip_gone(err)) {
    close_source(r);
  } else if (!r.failure_told) {
    log_error("hwmon: cannot read %s: %s", r.source.path.c_str(), std::strerror(err));
    r.failure_told = true;
  }
  errno = err;
  return false;
}

bool recent(int64_t then_ms, int64_t now_ms, int window_ms) {
  return then_ms >= 0 && within_reuse_window(now_ms - then_ms, window_ms);
}

// An open file is read again after the reuse window; a source not found
// (or gone) is looked for again after the longer one.
void refresh(Reading& r) {
  int64_t now_ms = clock_now_ms();
  if (r.fd >= 0 ? recent(r.read_ms, now_ms, kReuseMs) : recent(r.looked_ms, now_ms, kLookAgainMs)) return;
  r.read_ms = now_ms;
  r.has_value = false;
  if (r.fd < 0 && !look_up(r, now_ms)) return;
  if (read_value(r) || r.fd >= 0) return;
  // Gone: perhaps it is back under another number already.
  if (look_up(r, now_ms)) read_value(r);
}

void answer(Result& result, Kind kind, const std::string& chip, const std::string& sensor) {
  std::string key = std::to_string(static_cast<int>(kind)) + '\n' + chip + '\n' + sensor;
  auto [it, added] = hwmon.readings.try_emplace(key);
  Reading& r = it->second;
  if (added) {
    r.kind = kind;
    r.chip = chip;
    r.sensor = sensor;
  }
  refresh(r);
  if (!r.has_value) result_set_string(result, "");
  else if (r.is_number) result_set_number(result, r.number);
  else result_set_string(result, r.text.c_str());
}

void my_hwmon(Result& result, int, Result* argv[]) {
  answer(result, Kind::kFile, result_text(argv[0]), result_text(argv[1]));
}
void my_temp(Result& result, int, Result* argv[]) {
  answer(result, Kind::kTemp, result_text(argv[0]), result_text(argv[1]));
}
void my_fan(Result& result, int, Result* argv[]) {
  answer(result, Kind::kFan, result_text(argv[0]), result_text(argv[1]));
}
void my_voltage(Result& result, int, Result* argv[]) {
  answer(result, Kind::kVoltage, result_text(argv[0]), result_text(argv[1]));
}
void my_thermal(Result& result, int, Result* argv[]) { answer(result, Kind::kZone, result_text(argv[0]), ""); }
void my_cpu(Result& result, int, Result*[]) { answer(result, Kind::kCpu, "", ""); }

}  // namespace

void hwmon_set_root(const char* root) { hwmon.root = root != nullptr ? root : ""; }

int plugin_init_hwmon() {
  eval_add_function("hwmon", 2, my_hwmon);
  eval_add_function("hwmon::temp", 2, my_temp);
  eval_add_function("hwmon::fan", 2, my_fan);
  eval_add_function("hwmon::voltage", 2, my_voltage);
  eval_add_function("hwmon::cpu_temp", 0, my_cpu);
  eval_add_function("thermal", 1, my_thermal);
  return 0;
}

void plugin_exit_hwmon() {
  for (auto& [key, r] : hwmon.readings) close_source(r);
  hwmon.readings.clear();
  hwmon.chips_told.clear();
}
