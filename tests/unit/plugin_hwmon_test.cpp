// The hwmon plugin on the sensor trees of four kinds of machine, each built
// below a private root: a Raspberry Pi, an Intel PC with coretemp and two
// NVMe drives, an AMD PC with k10temp and an older chip, and a machine with
// no sensors. Values and their units, labels, missing chips and sensors, a
// chip that appears later, the 250 ms cache, and value files that fail to
// read (through the file seam and the fault wrapper).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "log_capture.h"
#include "plugin_test_support.h"
#include "plugins/hwmon_tree.h"
#include "plugins/plugin_hwmon.h"
#include "tests/sim/fault.h"

namespace {

namespace fs = std::filesystem;

using Files = std::initializer_list<std::pair<const char*, const char*>>;

// The value files through the fault wrapper: "sensor.open", "sensor.read".
int faulty_open(const char* path) {
  return fault::should_fail("sensor.open") ? -1 : sensor_file_io_system().open(path);
}
ssize_t faulty_read(int fd, char* buffer, std::size_t size) {
  return fault::should_fail("sensor.read") ? -1 : sensor_file_io_system().read_from_start(fd, buffer, size);
}
const SensorFileIo kFaultyIo = {faulty_open, faulty_read, ::close};

class HwmonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/statorium-hwmon-XXXXXX";
    root_ = mkdtemp(pattern);
    fault::reset();
    hwmon_set_root(root_.c_str());
    sensor_file_io_replace(&kFaultyIo);
    plugin_init_hwmon();
  }
  void TearDown() override {
    plugin_exit_hwmon();
    sensor_file_io_replace(nullptr);
    hwmon_set_root(nullptr);
    eval_free_functions();
    fs::remove_all(root_);
  }

  void file(const std::string& path, const std::string& text) {
    fs::path full = root_ + path;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::trunc) << text;
  }
  // /sys/class/hwmon/hwmonN with its name and files.
  void chip(int n, const char* name, Files files) {
    std::string dir = "/sys/class/hwmon/hwmon" + std::to_string(n) + "/";
    file(dir + "name", std::string(name) + "\n");
    for (const auto& [f, text] : files) file(dir + f, std::string(text) + "\n");
  }
  void zone(int n, const char* type, const char* temp) {
    std::string dir = "/sys/class/thermal/thermal_zone" + std::to_string(n) + "/";
    file(dir + "type", std::string(type) + "\n");
    file(dir + "temp", std::string(temp) + "\n");
  }

  void raspberry_pi() {
    chip(0, "cpu_thermal", {{"temp1_input", "48312"}, {"temp1_crit", "90000"}});
    chip(1, "rpi_volt", {{"in0_lcrit_alarm", "0"}});
    zone(0, "cpu-thermal", "48312");
  }
  void intel_pc() {
    chip(0, "acpitz", {{"temp1_input", "27800"}});
    chip(1, "nvme", {{"temp1_input", "38850"}, {"temp1_label", "Composite"}, {"temp2_input", "41850"},
                     {"temp2_label", "Sensor 1"}});
    chip(2, "coretemp", {{"temp1_input", "45000"}, {"temp1_label", "Package id 0"}, {"temp2_input", "43000"},
                         {"temp2_label", "Core 0"}, {"temp3_input", "44000"}, {"temp3_label", "Core 1"},
                         {"temp1_crit_alarm", "0"}});
    chip(3, "nct6775", {{"fan2_input", "1250"}, {"in0_input", "1104"}, {"in0_label", "Vcore"},
                        {"power1_input", "12500000"}});
    chip(10, "nvme", {{"temp1_input", "33850"}, {"temp1_label", "Composite"}});  // after hwmon3, not after hwmon1
    zone(0, "acpitz", "27800");
    zone(1, "x86_pkg_temp", "46000");
  }
  void amd_pc() {
    // An older driver: its files in the device's directory.
    file("/sys/class/hwmon/hwmon0/device/name", "it8712\n");
    file("/sys/class/hwmon/hwmon0/device/temp1_input", "35000\n");
    file("/sys/class/hwmon/hwmon0/device/fan1_input", "980\n");
    file("/sys/class/hwmon/hwmon0/device/in1_input", "3312\n");
    chip(1, "k10temp", {{"temp1_input", "52125"}, {"temp1_label", "Tctl"}, {"temp3_input", "48250"},
                        {"temp3_label", "Tccd1"}});
  }

  void threadripper() {
    chip(0, "k10temp", {{"temp1_input", "54000"}, {"temp1_label", "Tctl"}, {"temp2_input", "27000"},
                        {"temp2_label", "Tdie"}});
  }
  void old_intel() {
    chip(0, "coretemp", {{"temp1_input", "41000"}, {"temp1_label", "Physical id 0"}});
  }
  void zones_only() {
    zone(0, "acpitz", "27800");
    zone(1, "x86_pkg_temp", "46000");
  }

  static double number(const std::string& expression) { return evaluate_number(expression.c_str()); }
  static std::string text(const std::string& expression) { return evaluate_text(expression.c_str()); }

  struct NumberCase {
    const char* expression;
    double value;
  };
  static void expect_numbers(std::initializer_list<NumberCase> cases) {
    for (const NumberCase& c : cases) {
      Value v = evaluate(c.expression);
      EXPECT_EQ(v.type & R_NUMBER, R_NUMBER) << c.expression << " gave '" << v.text << "'";
      EXPECT_DOUBLE_EQ(v.number, c.value) << c.expression;
    }
  }

  std::string root_;
  FakeClock clock;
  fault::Scope faults;
};

TEST_F(HwmonTest, RaspberryPi) {
  raspberry_pi();
  LogCapture log;
  expect_numbers({
      {"hwmon::temp('cpu_thermal', 1)", 48.312},
      {"hwmon::temp('cpu_thermal', 'temp1')", 48.312},
      {"hwmon('cpu_thermal', 'temp1_crit')", 90},
      {"thermal('cpu-thermal')", 48.312},
      {"thermal('cpu_thermal')", 48.312},  // the hwmon twin's spelling
      {"hwmon('rpi_volt', 'in0_lcrit_alarm')", 0},  // a status file: not divided
  });
  file("/sys/class/hwmon/hwmon1/in0_lcrit_alarm", "1\n");  // undervoltage, seen by the open file
  clock.advance_ms(251);
  EXPECT_EQ(number("hwmon('rpi_volt', 'in0_lcrit_alarm')"), 1);
  EXPECT_EQ(log.joined(), "");
}

TEST_F(HwmonTest, IntelPc) {
  intel_pc();
  LogCapture log;
  expect_numbers({
      {"hwmon::temp('coretemp', 'Package id 0')", 45},
      {"hwmon::temp('coretemp', 'Core 1')", 44},
      {"hwmon::temp('nvme', 'Composite')", 38.85},
      {"hwmon::temp('nvme', 'Sensor 1')", 41.85},
      {"hwmon::temp('nvme#2', 'Composite')", 33.85},
      {"hwmon::temp('nvme#1', 'Composite')", 38.85},
      {"hwmon::fan('nct6775', 2)", 1250},
      {"hwmon::voltage('nct6775', 'Vcore')", 1.104},
      {"hwmon::voltage('nct6775', 0)", 1.104},
      {"hwmon('nct6775', 'power1_input')", 12.5},
      {"hwmon('coretemp', 'temp1_crit_alarm')", 0},
      {"thermal('x86_pkg_temp')", 46},
      {"thermal('acpitz')", 27.8},
  });
  EXPECT_EQ(text("hwmon('coretemp', 'temp2_label')"), "Core 0");
  EXPECT_EQ(log.joined(), "");
}

TEST_F(HwmonTest, AmdPcAndAnOlderDriver) {
  amd_pc();
  LogCapture log;
  expect_numbers({
      {"hwmon::temp('k10temp', 'Tctl')", 52.125},
      {"hwmon::temp('k10temp', 'Tccd1')", 48.25},
      {"hwmon::temp('it8712', 1)", 35},
      {"hwmon::fan('it8712', 1)", 980},
      {"hwmon::voltage('it8712', 'in1')", 3.312},
  });
  EXPECT_EQ(log.joined(), "");
}

// The best source on each machine: a model with an offset has Tdie beside
// Tctl; older kernels label coretemp's temp1 otherwise; without hwmon twins
// only the zones are left.
TEST_F(HwmonTest, CpuTemperatureByMachine) {
  struct Case {
    const char* machine;
    std::function<void()> build;
    double value;
  };
  const Case cases[] = {
      {"pi", [this] { raspberry_pi(); }, 48.312},
      {"intel", [this] { intel_pc(); }, 45},
      {"amd", [this] { amd_pc(); }, 52.125},
      {"amd with offset", [this] { threadripper(); }, 27},
      {"older coretemp labels", [this] { old_intel(); }, 41},
      {"zones only", [this] { zones_only(); }, 46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    TearDown();
    SetUp();
    c.build();
    expect_numbers({{"hwmon::cpu_temp()", c.value}});
  }
}

// Each case on a fresh plugin: the value is empty and the message is given
// once, however often the widget asks.
TEST_F(HwmonTest, MissingChipsSensorsAndZonesAreToldOnce) {
  struct Case {
    bool intel;
    const char* expression;
    const char* message;
  };
  const Case cases[] = {
      {false, "hwmon::temp('coretemp', 'Package id 0')", "hwmon: no chip 'coretemp'"},
      {false, "thermal('acpitz')", "hwmon: no thermal zone 'acpitz'"},
      {true, "hwmon::temp('coretemp', 'Package id 9')", "hwmon: no temperature 'Package id 9' on chip 'coretemp'"},
      {true, "hwmon::fan('nct6775', 'CPU fan')", "hwmon: no fan 'CPU fan' on chip 'nct6775'"},
      {true, "hwmon::voltage('coretemp', 0)", "hwmon: no voltage '0' on chip 'coretemp'"},
      {true, "hwmon::temp('nvme#3', 'Composite')", "hwmon: no chip 'nvme#3'"},
      {true, "hwmon('coretemp', '../hwmon0/temp1_input')",
       "hwmon: no file '../hwmon0/temp1_input' on chip 'coretemp'"},
      {true, "hwmon('coretemp', 'temp1_label/..')", "hwmon: no file 'temp1_label/..' on chip 'coretemp'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    TearDown();
    SetUp();
    if (c.intel) intel_pc();
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(text(c.expression), "");
      clock.advance_ms(6000);  // past the reuse window and the next look at the tree
    }
    EXPECT_EQ(log.joined(), std::string(c.message) + "\n");
  }
}

// The demo and the examples ask for it on every machine: where there is no
// sensor that is no error.
TEST_F(HwmonTest, NoCpuSensorIsOnlyInformation) {
  LogCapture info(1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(text("hwmon::cpu_temp()"), "");
    clock.advance_ms(6000);
  }
  EXPECT_EQ(info.joined(), "hwmon: no CPU temperature sensor found\n");
}

TEST_F(HwmonTest, ChipThatAppearsLaterIsFoundAtTheNextLook) {
  LogCapture log;
  EXPECT_EQ(text("hwmon::temp('k10temp', 'Tctl')"), "");
  EXPECT_EQ(text("hwmon::temp('k10temp', 'Tccd1')"), "");  // the chip is told missing once
  EXPECT_EQ(text("hwmon::cpu_temp()"), "");
  amd_pc();  // the module loads
  clock.advance_ms(4999);
  EXPECT_EQ(text("hwmon::temp('k10temp', 'Tctl')"), "");
  clock.advance_ms(2);
  EXPECT_EQ(number("hwmon::temp('k10temp', 'Tctl')"), 52.125);
  EXPECT_EQ(number("hwmon::cpu_temp()"), 52.125);
  EXPECT_EQ(log.joined(), "hwmon: no chip 'k10temp'\n");
}

TEST_F(HwmonTest, ValueIsKeptFor250msFromTheOpenFile) {
  intel_pc();
  EXPECT_EQ(number("hwmon::temp('coretemp', 'Package id 0')"), 45);
  file("/sys/class/hwmon/hwmon2/temp1_input", "47000\n");
  clock.advance_ms(250);
  EXPECT_EQ(number("hwmon::temp('coretemp', 'Package id 0')"), 45);
  EXPECT_EQ(fault::calls("sensor.read"), 1);
  clock.advance_ms(1);
  EXPECT_EQ(number("hwmon::temp('coretemp', 'Package id 0')"), 47);
  EXPECT_EQ(fault::calls("sensor.read"), 2);
  EXPECT_EQ(fault::calls("sensor.open"), 1);
}

// A sensor that is disabled reads ENODATA, one on a failing bus EIO: the
// empty value, one message for the run of failures, the value again after.
TEST_F(HwmonTest, ReadFailuresGiveTheEmptyValueAndOneMessage) {
  struct Case {
    int err;
    const char* message;
  };
  const Case cases[] = {
      {EIO, "hwmon: cannot read /sys/class/hwmon/hwmon2/temp1_input: Input/output error\n"},
      {ENODATA, "hwmon: cannot read /sys/class/hwmon/hwmon2/temp1_input: No data available\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    TearDown();
    SetUp();
    intel_pc();
    LogCapture log;
    const char* expression = "hwmon::temp('coretemp', 'Package id 0')";
    EXPECT_EQ(number(expression), 45);
    fault::fail_call("sensor.read", 1, c.err, 3);
    for (int i = 0; i < 3; ++i) {
      clock.advance_ms(251);
      EXPECT_EQ(text(expression), "");
      EXPECT_EQ(text(expression), "");  // within the window: not read again
    }
    EXPECT_EQ(log.joined(), c.message);
    clock.advance_ms(251);
    EXPECT_EQ(number(expression), 45);
    fault::fail_call("sensor.read", 1, c.err);
    clock.advance_ms(251);
    EXPECT_EQ(text(expression), "");
    EXPECT_EQ(log.joined(), std::string(c.message) + c.message);  // a new run of failures
    EXPECT_EQ(fault::calls("sensor.open"), 1);
  }
}

// A chip whose driver was reloaded reads ENODEV from the old file and is
// found again at once under its new number; one that stays away is told.
TEST_F(HwmonTest, ChipThatGoesAwayIsLookedForAgain) {
  intel_pc();
  LogCapture log;
  const char* expression = "hwmon::temp('coretemp', 'Package id 0')";
  EXPECT_EQ(number(expression), 45);
  fs::rename(root_ + "/sys/class/hwmon/hwmon2", root_ + "/sys/class/hwmon/hwmon7");
  fault::fail_call("sensor.read", 1, ENODEV);
  clock.advance_ms(251);
  EXPECT_EQ(number(expression), 45);
  EXPECT_EQ(fault::calls("sensor.open"), 2);
  EXPECT_EQ(log.joined(), "");

  fs::remove_all(root_ + "/sys/class/hwmon/hwmon7");
  fault::fail_call("sensor.read", 1, ENODEV);
  clock.advance_ms(251);
  EXPECT_EQ(text(expression), "");
  EXPECT_EQ(log.joined(), "hwmon: no chip 'coretemp'\n");
}

TEST_F(HwmonTest, FileUnitsByKind) {
  struct Case {
    const char* file;
    double divisor;
  };
  const Case cases[] = {
      {"temp1_input", 1e3},   {"temp1_crit_hyst", 1e3}, {"in0_input", 1e3},    {"curr1_input", 1e3},
      {"humidity1_input", 1e3}, {"power1_average", 1e6}, {"energy1_input", 1e6}, {"fan1_input", 1},
      {"pwm1", 1},            {"in0_lcrit_alarm", 1},   {"temp1_type", 1},     {"fan1_div", 1},
      {"intrusion0_alarm", 1}, {"update_interval", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(hwmon_file_divisor(c.file), c.divisor) << c.file;
}

TEST_F(HwmonTest, ThisMachinesTrees) {
  hwmon_set_root(nullptr);
  sensor_file_io_replace(nullptr);
  LogCapture log(1);
  Value v = evaluate("hwmon::cpu_temp()");  // may well find nothing
  if (v.text.empty()) {
    EXPECT_EQ(log.joined(), "hwmon: no CPU temperature sensor found\n");
  } else {
    EXPECT_EQ(v.type & R_NUMBER, R_NUMBER) << v.text;
    EXPECT_GT(v.number, -40);
    EXPECT_LT(v.number, 150);
  }
}

}  // namespace
