// The i2c_sensors plugin on sensor trees that each test builds below a
// private root: the sysfs and procfs forms, the configured path and
// autodetection (also of hwmon chips), the 250 ms cache and "??"; and this
// machine's real trees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/cfg.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "log_capture.h"
#include "plugin_test_support.h"
#include "plugins/plugin_i2c_sensors.h"

namespace {

namespace fs = std::filesystem;

// Ends in a slash because file names are appended by plain string concatenation. SysfsValues
// configures the same directory without the slash on purpose.
constexpr const char* kSysChip = "/sys/bus/i2c/devices/0-0290/";
constexpr const char* kProcChip = "/proc/sys/dev/sensors/w83781d-isa-0290/";

// sensor() goes through the evaluator, so the tests call the plugin the way a configuration
// expression does and compare the resulting text.
class I2cSensorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array. root_ takes
    // its own copy because the array ends with this function.
    char pattern[] = "/tmp/statorium-sensors-XXXXXX";
    root_ = mkdtemp(pattern);
    i2c_sensors_set_root(root_.c_str());
    config_set_source("test.conf");
    // The tests add their files and the path setting after this call, so the plugin must put off
    // its search for a chip until the first sensor is read.
    plugin_init_i2c_sensors();
  }
  // Two tests also call this and SetUp by hand to start over in mid-test, so it has to leave a
  // state from which SetUp can run again. The framework's own call then cleans up the second root.
  void TearDown() override {
    plugin_exit_i2c_sensors();
    i2c_sensors_set_root(nullptr);
    config_exit();
    eval_free_functions();
    fs::remove_all(root_);
  }
  // Writes a file of the tree (path from the tree's /).
  void file(const std::string& path, const std::string& text) {
    // Joined as strings: the path operator / would drop root_, since path is absolute, and the
    // file would land in the real tree.
    fs::path full = root_ + path;
    fs::create_directories(full.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next read. An existing file is replaced, which the cache test relies on.
    std::ofstream(full) << text;
  }
  // The value is stored as an expression, so the path needs its own quotes to be a string.
  void configure(const std::string& path) { config_add("", "i2c_sensors-path", "'" + path + "'", 0); }
  static std::string sensor(const std::string& name) { return evaluate_text(("i2c_sensors('" + name + "')").c_str()); }

  std::string root_;
  FakeClock clock;
};

TEST_F(I2cSensorsTest, SysfsValues) {
  LogCapture log(2);
  file(std::string(kSysChip) + "temp1_input", "45000\n");
  file(std::string(kSysChip) + "in0_input", "1504\n");
  file(std::string(kSysChip) + "curr1_input", "-250\n");
  file(std::string(kSysChip) + "fan1_input", "2400\n");
  file(std::string(kSysChip) + "name", "w83781d");  // no line feed: nothing to cut
  file(std::string(kSysChip) + "long", std::string(100, '7') + "\n");
  configure("/sys/bus/i2c/devices/0-0290");
  // Kept in a named variable because the table below stores only a pointer to its characters.
  const std::string first_31(31, '7');
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"temp1_input", "45.000000"}, {"in0_input", "1.504000"}, {"curr1_input", "-0.250000"},
      {"fan1_input", "2400"},       {"name", "w83781d"},       {"long", first_31.c_str()},
      {"temp9_input", "??"},        {"../0-0290/temp1_input", "??"},
  };
  for (const Case& c : cases) EXPECT_EQ(sensor(c.name), c.value) << c.name;
  EXPECT_TRUE(log.contains("i2c_sensors: please add a trailing slash to /sys/bus/i2c/devices/0-0290 from test.conf"));
  EXPECT_TRUE(log.contains("plugin_i2c_sensors: using i2c sensors at /sys/bus/i2c/devices/0-0290/ (from test.conf)"));
  // The logged path is the one from the tree's /, without the private root.
  EXPECT_TRUE(log.contains(
      "i2c_sensors: fopen(/sys/bus/i2c/devices/0-0290/temp9_input) failed: No such file or directory"));
  // One more uncached read, to show that the slash warning belongs to the path and does not come
  // back with each new sensor.
  sensor("temp2_input");
  int slash_warnings = 0;
  for (const std::string& line : log.all()) slash_warnings += line.find("trailing slash") != std::string::npos;
  EXPECT_EQ(slash_warnings, 1);
}

TEST_F(I2cSensorsTest, ProcfsGroups) {
  // One procfs file holds several values, and a sensor name is the value's name plus the file's
  // number. By the order of the columns, 40.0 is temp_hyst1, 60.0 temp_max1 and 45.5 temp_input1.
  file(std::string(kProcChip) + "temp1", "40.0 60.0 45.5\n");
  file(std::string(kProcChip) + "in0", "1.20 1.40 1.31\n");
  // The third column has no name of its own, so its 7 is found under the bare number "2".
  file(std::string(kProcChip) + "fan2", "3000 2500 7\n");
  // Here the number picks the column, counted from 1: fan_div2 is 4 and fan_div3 is 8.
  file(std::string(kProcChip) + "fan_div", "2 4 8 16\n");
  file(std::string(kProcChip) + "temp2", "41.0\n");  // fewer values than names
  configure(kProcChip);
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"temp_input1", "45.5"}, {"temp_max1", "60.0"}, {"temp_hyst1", "40.0"},  // stored by the first read
      {"in_input0", "1.31"},   {"in_min0", "1.20"},   {"fan_input2", "2500"},
      {"fan_min2", "3000"},    {"2", "7"},            {"fan_div2", "4"},
      {"fan_div3", "8"},       {"temp_hyst2", "41.0"}, {"temp_input2", "??"},
      {"volts", "??"},  // fits no group
  };
  for (const Case& c : cases) EXPECT_EQ(sensor(c.name), c.value) << c.name;
}

TEST_F(I2cSensorsTest, ValuesAreKeptFor250ms) {
  file(std::string(kSysChip) + "temp1_input", "45000\n");
  configure(kSysChip);
  EXPECT_EQ(sensor("temp1_input"), "45.000000");
  file(std::string(kSysChip) + "temp1_input", "50000\n");
  // A value is still kept at an age of exactly 250 ms; the file is read again at 251.
  clock.advance_ms(250);
  EXPECT_EQ(sensor("temp1_input"), "45.000000");
  clock.advance_ms(1);
  EXPECT_EQ(sensor("temp1_input"), "50.000000");

  LogCapture log;  // a missing file is reported once per 250 ms
  sensor("temp7_input");
  sensor("temp7_input");
  EXPECT_EQ(log.all().size(), 1u);
  clock.advance_ms(251);
  sensor("temp7_input");
  EXPECT_EQ(log.all().size(), 2u);
}

TEST_F(I2cSensorsTest, AutodetectsTheFirstChip) {
  LogCapture log(2);
  file("/sys/bus/i2c/devices/i2c-0/name", "bus\n");  // a bus, no sensors
  file("/sys/bus/i2c/devices/plain-file", "not a directory\n");
  file("/elsewhere/0-002d/temp1_input", "38000\n");
  // The target is an absolute path below root_, so the link resolves inside the private tree.
  // Entries in the real directory are links too, so detection has to follow them.
  fs::create_directory_symlink(root_ + "/elsewhere/0-002d", root_ + "/sys/bus/i2c/devices/0-002d");
  EXPECT_EQ(sensor("temp1_input"), "38.000000");
  EXPECT_TRUE(log.contains("plugin_i2c_sensors: using i2c sensors at /sys/bus/i2c/devices/0-002d/ (autodetected)"));
}

TEST_F(I2cSensorsTest, AutodetectFallsBackToProcfs) {
  fs::create_directories(root_ + "/sys/bus/i2c/devices/i2c-0");
  file(std::string(kProcChip) + "temp1", "1 2 3\n");
  // The empty bus directory does not end the search, and the third column shows that the procfs
  // form is in use.
  EXPECT_EQ(sensor("temp_input1"), "3");
}

// A current PC has nothing in either tree; its chips are in the hwmon class,
// the ACPI zone before the CPU's chip, and an older driver's files in the
// device's directory.
TEST_F(I2cSensorsTest, AutodetectFallsBackToHwmonCpuChipFirst) {
  LogCapture log(2);
  fs::create_directories(root_ + "/sys/bus/i2c/devices/i2c-0");
  file("/sys/class/hwmon/hwmon0/name", "acpitz\n");
  file("/sys/class/hwmon/hwmon0/temp1_input", "27800\n");
  file("/sys/class/hwmon/hwmon1/name", "coretemp\n");
  file("/sys/class/hwmon/hwmon1/temp1_input", "45000\n");
  // hwmon0 comes first by number and has a temp1_input as well, so taking the first match would
  // give 27.800000.
  EXPECT_EQ(sensor("temp1_input"), "45.000000");
  EXPECT_TRUE(log.contains("plugin_i2c_sensors: using i2c sensors at /sys/class/hwmon/hwmon1/ (autodetected)"));
  // Starts over with an empty root and a fresh plugin; otherwise the chip chosen above could still
  // be in use.
  TearDown();
  SetUp();
  file("/sys/class/hwmon/hwmon3/device/name", "it8712\n");
  file("/sys/class/hwmon/hwmon3/device/temp1_input", "35000\n");
  EXPECT_EQ(sensor("temp1_input"), "35.000000");
}

TEST_F(I2cSensorsTest, NothingFoundOrUnusablePath) {
  {
    LogCapture log;
    EXPECT_EQ(sensor("temp1_input"), "??");
    // The second read must add no message: the failed search is reported once, as the exact list
    // below checks.
    EXPECT_EQ(sensor("temp1_input"), "??");
    EXPECT_EQ(log.all(), std::vector<std::string>{"i2c_sensors: unable to autodetect i2c sensors!"});
  }
  TearDown();
  SetUp();
  {
    LogCapture log;
    file("/srv/chip/temp1_input", "1000\n");
    configure("/srv/chip/");
    EXPECT_EQ(sensor("temp1_input"), "??");
    EXPECT_EQ(sensor("temp1_input"), "??");
    EXPECT_EQ(log.all(), std::vector<std::string>{"i2c_sensors: unknown path /srv/chip/, should start with /sys or /proc"});
  }
}

TEST_F(I2cSensorsTest, ThisMachinesTrees) {
  // Undoes the private root from SetUp before the first read, so the search runs on the real
  // directories.
  i2c_sensors_set_root(nullptr);
  LogCapture log(2);
  std::string value = sensor("temp1_input");  // may well find nothing
  // Both outcomes pass, as the machine decides which occurs. The fopen message covers a chip that
  // was found but has no temp1_input.
  if (value == "??") {
    EXPECT_TRUE(log.contains("unable to autodetect") || log.contains("fopen(")) << log.joined();
  } else {
    EXPECT_TRUE(log.contains("(autodetected)")) << log.joined();
  }
}

}  // namespace
