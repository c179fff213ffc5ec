/*
 * Finds sensor chips and thermal zones in sysfs, picks the file that holds a reading and tells how
 * to scale it. The root is put in front of a path only when the file system is touched; the paths
 * handed back lack it, so callers pass the same root again. Chips come from hwmon_chips, and the
 * file lookups then search each chip's directories in a fixed order. The replaceable I/O table is
 * kept here too, but the lookups themselves use the system calls directly.
 */
#include "plugins/hwmon_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "plugins/plugin_text.h"

namespace {

constexpr const char* kHwmonBase = "/sys/class/hwmon/";
constexpr const char* kThermalBase = "/sys/class/thermal/";
// Text beyond this many bytes is cut off, as only one read is made.
constexpr std::size_t kSmallFileMax = 128;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// The number of an entry named prefix + digits, or -1.
long entry_number(std::string_view entry, std::string_view prefix) {
  // The bare prefix has no number: "hwmon" gives -1, "hwmon12" gives 12.
  if (!entry.starts_with(prefix) || entry.size() == prefix.size()) return -1;
  std::string_view digits = entry.substr(prefix.size());
  // Checked first because strtol would also take a sign or leading blanks.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
  return std::strtol(std::string(digits).c_str(), nullptr, 10);
}

// Entries of base named prefix + digits, by number: (number, entry name).
std::vector<std::pair<long, std::string>> numbered_entries(const std::string& root, const char* base,
                                                           std::string_view prefix) {
  std::vector<std::pair<long, std::string>> found;
  std::unique_ptr<DIR, DirCloser> dir(opendir((root + base).c_str()));
  if (!dir) return found;
  while (const dirent* entry = readdir(dir.get())) {
    long n = entry_number(entry->d_name, prefix);
    if (n >= 0) found.emplace_back(n, entry->d_name);
  }
  // readdir promises no order; sorting by number puts hwmon2 before hwmon10.
  std::sort(found.begin(), found.end());
  return found;
}

// Keeps a lookup inside the chip's directory by refusing path separators and the dot entries.
bool is_plain_name(std::string_view file) {
  return !file.empty() && file != "." && file != ".." && file.find('/') == std::string_view::npos;
}

bool exists(const std::string& root, const std::string& path) {
  struct stat st{};
  return stat((root + path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int system_open(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }
// Reading at offset 0 leaves the file position alone, so a descriptor kept open can be read again
// without seeking. A read interrupted by a signal is repeated.
ssize_t system_read_from_start(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::pread(fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

const SensorFileIo kSystemIo = {system_open, system_read_from_start, ::close};
SensorFileIo current_io = kSystemIo;

}  // namespace

// Gives the trimmed first line; text stays untouched on failure, and an empty file succeeds with
// an empty text.
bool read_small_file(const std::string& root, const std::string& path, std::string& text) {
  int fd = system_open((root + path).c_str());
  if (fd < 0) return false;
  char buffer[kSmallFileMax];
  ssize_t n = system_read_from_start(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n < 0) return false;
  std::string_view line(buffer, static_cast<std::size_t>(n));
  line = line.substr(0, line.find('\n'));
  text = trim(line);
  return true;
}

std::vector<HwmonChip> hwmon_chips(const std::string& root) {
  std::vector<HwmonChip> chips;
  for (const auto& [number, entry] : numbered_entries(root, kHwmonBase, "hwmon")) {
    HwmonChip chip;
    chip.dir = std::string(kHwmonBase) + entry + "/";
    // The name under device/ is tried only when the chip's own cannot be read; a chip with neither
    // is left out.
    if (read_small_file(root, chip.dir + "name", chip.name) || read_small_file(root, chip.dir + "device/name", chip.name)) {
      chips.push_back(std::move(chip));
    }
  }
  return chips;
}

std::vector<ThermalZone> thermal_zones(const std::string& root) {
  std::vector<ThermalZone> zones;
  for (const auto& [number, entry] : numbered_entries(root, kThermalBase, "thermal_zone")) {
    ThermalZone zone;
    zone.dir = std::string(kThermalBase) + entry + "/";
    if (read_small_file(root, zone.dir + "type", zone.type)) zones.push_back(std::move(zone));
  }
  return zones;
}

// The order sets the precedence: a file in the chip's own directory hides one of the same name
// under device/.
std::vector<std::string> hwmon_chip_dirs(const HwmonChip& chip) { return {chip.dir, chip.dir + "device/"}; }

std::string hwmon_chip_file(const std::string& root, const HwmonChip& chip, std::string_view file) {
  if (!is_plain_name(file)) return "";
  for (const std::string& dir : hwmon_chip_dirs(chip)) {
    std::string path = dir + std::string(file);
    if (exists(root, path)) return path;
  }
  return "";
}

// For type "temp", a "temp3_label" file whose text equals label leads to "temp3_input" in the same
// directory. The empty string means no match.
std::string hwmon_labelled_input(const std::string& root, const HwmonChip& chip, std::string_view type,
                                 std::string_view label) {
  for (const std::string& dir : hwmon_chip_dirs(chip)) {
    std::unique_ptr<DIR, DirCloser> listing(opendir((root + dir).c_str()));
    if (!listing) continue;
    while (const dirent* entry = readdir(listing.get())) {
      // The view points into the directory entry, which the next readdir may overwrite, so results
      // are built as copies.
      std::string_view name = entry->d_name;
      if (!name.starts_with(type) || !name.ends_with("_label")) continue;
      std::string_view channel = name.substr(0, name.size() - 6);  // "temp3"
      // Type "in" also begins "intrusion0_label"; "trusion0" is no number, so that entry is
      // skipped.
      if (entry_number(channel, type) < 0) continue;
      std::string text;
      if (!read_small_file(root, dir + std::string(name), text) || text != label) continue;
      std::string input = dir + std::string(channel) + "_input";
      // A matching label without its input file does not end the search.
      if (exists(root, input)) return input;
    }
  }
  return "";
}

// Splits the name into letters, digits and "_item": "temp1_input" gives 1000, so a raw 45000 is 45
// degrees. Names of another shape are not scaled.
double hwmon_file_divisor(std::string_view file) {
  std::size_t type_end = 0;
  while (type_end < file.size() && file[type_end] >= 'a' && file[type_end] <= 'z') ++type_end;
  std::size_t digits_end = type_end;
  while (digits_end < file.size() && file[digits_end] >= '0' && file[digits_end] <= '9') ++digits_end;
  if (digits_end == type_end || digits_end >= file.size() || file[digits_end] != '_') return 1;
  std::string_view item = file.substr(digits_end + 1);
  // Flags and modes are not measurements. Matching the end also covers "temp1_crit_alarm", whose
  // item is "crit_alarm".
  for (const char* status : {"alarm", "beep", "enable", "fault", "type", "mode", "pulses", "div"}) {
    if (item.ends_with(status)) return 1;
  }
  std::string_view type = file.substr(0, type_end);
  if (type == "temp" || type == "in" || type == "curr" || type == "humidity") return 1e3;
  if (type == "power" || type == "energy") return 1e6;
  return 1;
}

bool hwmon_is_cpu_chip(std::string_view name) {
  return name == "coretemp" || name == "k10temp" || name == "cpu_thermal";
}

const SensorFileIo& sensor_file_io() { return current_io; }

// The table is copied, so the replacement need not outlive the call; references from
// sensor_file_io see the change.
void sensor_file_io_replace(const SensorFileIo* replacement) {
  current_io = replacement != nullptr ? *replacement : kSystemIo;
}

const SensorFileIo& sensor_file_io_system() { return kSystemIo; }
