// The i2c_sensors plugin: "i2c_sensors"(name) gives a hardware monitoring
// value (temperature, voltage, current, fan speed) of one sensor chip, or
// "??" when it is not available.
//
// The chip's directory is the top-level setting "i2c_sensors-path", or the
// first chip found below /sys/bus/i2c/devices/, else /proc/sys/dev/sensors/,
// else /sys/class/hwmon/ (where the sensors of current machines are, the
// CPU's chip first), chosen at the first call. In the sysfs form each value
// has its own file (temp1_input holds 45000 for 45 degrees); in the older
// procfs form one file holds several values (temp1: "hysteresis max input").
// Values are kept for 250 ms.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cfg.h"
#include "core/log.h"
#include "eval/evaluator.h"
#include "plugins/hwmon_tree.h"
#include "plugins/keyed_table.h"
#include "eval/plugins.h"
#include "plugins/plugin_i2c_sensors.h"
#include "plugins/plugin_text.h"

namespace {

constexpr int kReuseMs = 250;
constexpr std::size_t kLineSize = 32;  // a value line of at most 31 characters
constexpr const char* kUnavailable = "??";
constexpr const char* kSearchBases[] = {"/sys/bus/i2c/devices/", "/proc/sys/dev/sensors/"};
constexpr const char* kChipMarkers[] = {"temp_input1", "temp1_input", "temp1"};

enum class Setup { kNotYet = 0, kReady = 1, kFailed = -1 };

struct SensorsState {
  Setup setup = Setup::kNotYet;
  std::string directory;  // ends with '/'
  bool procfs = false;    // which reader the directory needs
  KeyedTable table;       // value names, one sample
  std::string root;       // test trees; empty for the real ones
};

SensorsState sensors;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

std::string real_path(const std::string& path) { return sensors.root + path; }

bool is_directory_entry(const std::string& parent, const dirent* entry) {
  if (entry->d_type == DT_DIR || entry->d_type == DT_LNK) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat st{};
  return lstat(real_path(parent + entry->d_name).c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode));
}

bool holds_chip_marker(const std::string& directory) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(real_path(directory).c_str()));
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    for (const char* marker : kChipMarkers) {
      if (std::strcmp(entry->d_name, marker) == 0) return true;
    }
  }
  return false;
}

// The first directory below base that holds a chip, or "".
std::string search(const std::string& base) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(real_path(base).c_str()));
  if (!dir) return "";
  while (const dirent* entry = readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!is_directory_entry(base, entry)) continue;
    std::string candidate = base + entry->d_name + "/";
    if (holds_chip_marker(candidate)) return candidate;
  }
  return "";
}

// The first hwmon chip that holds a chip marker, the CPU's chips before the
// others (a PC lists the ACPI zone or a drive first), or "".
std::string search_hwmon() {
  std::vector<HwmonChip> chips = hwmon_chips(sensors.root);
  std::stable_partition(chips.begin(), chips.end(), [](const HwmonChip& c) { return hwmon_is_cpu_chip(c.name); });
  for (const HwmonChip& chip : chips) {
    for (const std::string& dir : hwmon_chip_dirs(chip)) {
      if (holds_chip_marker(dir)) return dir;
    }
  }
  return "";
}

bool choose_directory() {
  std::string path = config_get(nullptr, "i2c_sensors-path", "").value_or("");
  if (!path.empty()) {
    if (!path.ends_with('/')) {
      log_error("i2c_sensors: please add a trailing slash to %s from %s", path.c_str(), config_source());
      path += '/';
    }
    log_debug("plugin_i2c_sensors: using i2c sensors at %s (from %s)", path.c_str(), config_source());
  } else {
    for (const char* base : kSearchBases) {
      path = search(base);
      if (!path.empty()) break;
    }
    if (path.empty()) path = search_hwmon();
    if (path.empty()) {
      log_error("i2c_sensors: unable to autodetect i2c sensors!");
      return false;
    }
    log_debug("plugin_i2c_sensors: using i2c sensors at %s (autodetected)", path.c_str());
  }
  if (!path.starts_with("/sys") && !path.starts_with("/proc")) {
    log_error("i2c_sensors: unknown path %s, should start with /sys or /proc", path.c_str());
    return false;
  }
  sensors.directory = path;
  sensors.procfs = path.starts_with("/proc");
  return true;
}

void set_up() {
  sensors.setup = Setup::kFailed;
  if (!choose_directory()) return;
  table_init(sensors.table);
  sensors.setup = Setup::kReady;
}

// The first line of the chip's file, at most 31 characters. nullopt when the
// file cannot be opened: after the message, "??" is kept for the name asked,
// so that the file is tried again only when that ages out.
std::optional<std::string> first_line(const std::string& file, const std::string& name) {
  std::string path = sensors.directory + file;
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(real_path(path).c_str(), "r"));
  if (!f) {
    log_error("i2c_sensors: fopen(%s) failed: %s", path.c_str(), std::strerror(errno));
    table_put(sensors.table, name.c_str(), kUnavailable);
    return std::nullopt;
  }
  char line[kLineSize] = {};
  if (std::fgets(line, sizeof line, f.get()) == nullptr) line[0] = '\0';
  return std::string(line);
}

void read_sysfs(const std::string& name) {
  std::optional<std::string> line = first_line(name, name);
  if (!line) return;
  std::string value;
  if (name.starts_with("temp") || name.starts_with("curr") || name.starts_with("in") || name.starts_with("vid")) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", std::atof(line->c_str()) / 1000.0);
    value = text;
  } else {
    value = *line;
    if (value.ends_with('\n')) value.pop_back();
  }
  table_put(sensors.table, name.c_str(), value);
}

void read_procfs(const std::string& name) {
  std::string sensor = name.substr(name.size() - 1);
  std::string file;
  std::string names[3];
  if (name.starts_with("temp_")) {
    file = "temp" + sensor;
    names[0] = "temp_hyst" + sensor, names[1] = "temp_max" + sensor, names[2] = "temp_input" + sensor;
  } else if (name.starts_with("in_")) {
    file = "in" + sensor;
    names[0] = "in_min" + sensor, names[1] = "in_max" + sensor, names[2] = "in_input" + sensor;
  } else if (name.starts_with("fan_div")) {
    file = "fan_div";
    names[0] = "fan_div1", names[1] = "fan_div2", names[2] = "fan_div3";
  } else if (name.starts_with("fan_")) {
    file = "fan" + sensor;
    names[0] = "fan_min" + sensor, names[1] = "fan_input" + sensor, names[2] = sensor;
  } else {
    return;
  }
  std::optional<std::string> line = first_line(file, name);
  if (!line) return;
  Words words(*line, " \n");
  for (const std::string& key : names) {
    std::string_view value = words.next();
    if (value.empty()) break;
    table_put(sensors.table, key.c_str(), value);
  }
}

void my_i2c_sensors(Result& result, int, Result* argv[]) {
  if (sensors.setup == Setup::kNotYet) set_up();
  std::string name = result_text(argv[0]);
  // A name is a file of the chip's directory, never a path out of it.
  if (sensors.setup != Setup::kReady || name.empty() || name.find('/') != std::string::npos) {
    result_set_string(result, kUnavailable);
    return;
  }
  if (!within_reuse_window(table_age(sensors.table, name.c_str()), kReuseMs)) {
    if (sensors.procfs) read_procfs(name);
    else read_sysfs(name);
  }
  const char* value = table_get(sensors.table, name.c_str(), nullptr);
  result_set_string(result, value != nullptr ? value : kUnavailable);
}

}  // namespace

void i2c_sensors_set_root(const char* root) { sensors.root = root != nullptr ? root : ""; }

int plugin_init_i2c_sensors() {
  eval_add_function("i2c_sensors", 1, my_i2c_sensors);
  return 0;
}

void plugin_exit_i2c_sensors() {
  table_destroy(sensors.table);
  sensors.setup = Setup::kNotYet;
  sensors.directory.clear();
}
