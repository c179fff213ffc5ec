// The kernel's hardware monitoring trees: the chips below /sys/class/hwmon/
// (found by the "name" file, since hwmonN follows the order in which drivers
// registered) and the zones below /sys/class/thermal/.
//
// Paths given and returned are the system's (/sys/...); every access is made
// below a root that tests choose ("" for the machine's own trees). Value
// files are read through a small replaceable record, so that tests can make
// a read fail as a sensor does (EIO on a bus error, ENODATA when disabled).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One chip: its name and the directory of its files. Drivers from before
// the class directory put their files into the device's directory, which
// is then "device/" below it.
struct HwmonChip {
  std::string name;
  std::string dir;  // "/sys/class/hwmon/hwmon3/", ends with '/'
};

// One thermal zone: its type ("acpitz", "x86_pkg_temp", "cpu-thermal").
struct ThermalZone {
  std::string type;
  std::string dir;  // "/sys/class/thermal/thermal_zone0/"
};

// The chips in the order of their numbers (hwmon2 before hwmon10); a chip
// without a readable name is left out. Empty when there is no tree.
std::vector<HwmonChip> hwmon_chips(const std::string& root);
// The zones in the order of their numbers, likewise.
std::vector<ThermalZone> thermal_zones(const std::string& root);

// The path of a file of the chip, in its directory or else in device/
// below it; "" when neither has it, or when file is no plain file name.
std::string hwmon_chip_file(const std::string& root, const HwmonChip& chip, std::string_view file);
// The directories of the chip that hold a file named file ("dir" and
// "dir/device/"), in that order.
std::vector<std::string> hwmon_chip_dirs(const HwmonChip& chip);

// The file of the chip whose <type>N_label holds label ("Package id 0"),
// as <type>N_input: "" when no label matches.
std::string hwmon_labelled_input(const std::string& root, const HwmonChip& chip, std::string_view type,
                                 std::string_view label);

// What a number of the file is divided by to give its unit: temperatures,
// voltages, currents and humidity come in thousandths (m°C, mV, mA), power
// and energy in millionths (µW, µJ); fan speeds, PWM duty and the status
// files (alarms, faults, types, enables) count as they are (1).
double hwmon_file_divisor(std::string_view file);

// Names of the chips that carry the CPU's temperature: coretemp (Intel),
// k10temp (AMD), cpu_thermal (Raspberry Pi).
bool hwmon_is_cpu_chip(std::string_view name);

// The first line of a small file below root, without its line feed and
// surrounding blanks; false when it cannot be read.
bool read_small_file(const std::string& root, const std::string& path, std::string& text);

// Value files are opened once and read again from their start: sysfs runs
// the driver's read-out anew for every read at offset 0.
struct SensorFileIo {
  int (*open)(const char* path);                              // a descriptor, or -1 with errno
  ssize_t (*read_from_start)(int fd, char* buffer, std::size_t size);  // a count, or -1 with errno
  int (*close)(int fd);
};
const SensorFileIo& sensor_file_io();
// Tests: later calls go to replacement, which must outlive its use
// (nullptr: the system calls again).
void sensor_file_io_replace(const SensorFileIo* replacement);
const SensorFileIo& sensor_file_io_system();
