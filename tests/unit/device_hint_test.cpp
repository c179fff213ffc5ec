// A display whose device does not open at start: the lines after the
// system error lead to the fix on every bus. A serial port that is not there
// names the ports and the adapters by /dev/serial/by-id that are; a node that
// refuses this user names who may open it and how to become one of them; a
// USB module that is not plugged in names its IDs for lsusb.
#include "drivers/generic/buses/device_hint.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/flags.h"
#include "drivers/generic/buses/i2c.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/buses/usb.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_i2c.h"
#include "tests/sim/sim_usb.h"
#include "tests/temp_dir.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/usb_test_support.h"

namespace {

constexpr const char* kSection = "Display:S";

std::string me() { return getpwuid(geteuid())->pw_name; }

// text with every {name} replaced by value.
std::string filled(std::string text, const std::string& name, const std::string& value) {
  const std::string mark = "{" + name + "}";
  for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += value.size())
    text.replace(at, mark.size(), value);
  return text;
}

class DeviceHintTest : public ::testing::Test {
 protected:
  ~DeviceHintTest() override {
    serial_close();
    i2c_close();
    device_hint_set_dev_dir(nullptr);
    config_exit();
  }
  // The lines serial_open logs for port.
  std::vector<std::string> serial_lines(const std::string& port) {
    config_exit();
    config_add(kSection, "Port", "'" + port + "'", 0);
    log.clear();
    EXPECT_EQ(serial_open(kSection, "Test", 0), -1);
    return log.all();
  }
  LogCapture log;
  fault::Scope faults;
  TempDir dir;
};

TEST_F(DeviceHintTest, MissingSerialPortNamesThePortsAndAdaptersThatExist) {
  struct Case {
    const char* name;
    std::vector<std::string> nodes;    // below the stand-in for /dev
    std::vector<std::string> adapters;  // below its serial/by-id
    std::vector<std::string> hints;     // {dev}: the stand-in for /dev
  };
  const Case cases[] = {
      {"a PC with one adapter",
       {"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyUSB1", "ttyACM0", "tty", "ttyS", "ttyUSBx", "console"},
       {"usb-FTDI_FT232R_USB_UART_A1-if00-port0"},
       {"Test: the serial ports in {dev}/ are ttyS0 to ttyS3, ttyUSB1, ttyACM0",
        "Test: USB serial adapters by names that stay (ls -l {dev}/serial/by-id/ shows their ports): "
        "usb-FTDI_FT232R_USB_UART_A1-if00-port0"}},
      {"two ports, a gap, many adapters",
       {"ttyS0", "ttyS1", "ttyAMA0", "ttyUSB0", "ttyUSB2", "ttyUSB3", "ttyUSB4"},
       {"usb-FTDI_FT232R_USB_UART_A1-if00-port0", "usb-FTDI_FT232R_USB_UART_A2-if00-port0",
        "usb-FTDI_FT232R_USB_UART_A3-if00-port0", "usb-Prolific_USB-Serial_Controller-if00-port0"},
       {"Test: the serial ports in {dev}/ are ttyS0, ttyS1, ttyUSB0, ttyUSB2 to ttyUSB4, ttyAMA0",
        "Test: USB serial adapters by names that stay (ls -l {dev}/serial/by-id/ shows their ports): "
        "usb-FTDI_FT232R_USB_UART_A1-if00-port0, usb-FTDI_FT232R_USB_UART_A2-if00-port0, "
        "usb-FTDI_FT232R_USB_UART_A3-if00-port0 and 1 more"}},
      {"nothing at all",
       {},
       {},
       {"Test: no serial port exists here ({dev}/ttyS*, ttyUSB*, ttyACM*, ttyAMA*)",
        "Test: no USB serial adapter is plugged in (nothing in {dev}/serial/by-id/); plug it in and look with ls -l "
        "{dev}/serial/by-id/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dev;
    for (const std::string& node : c.nodes) dev.write(node, "");
    std::filesystem::create_directories(dev.path() + "/serial/by-id");
    for (const std::string& adapter : c.adapters) dev.write("serial/by-id/" + adapter, "");
    device_hint_set_dev_dir(dev.path().c_str());
    const std::string port = dir.path() + "/ttyUSB0";  // not there
    std::vector<std::string> expected = {"Test: open(" + port + ") failed: No such file or directory"};
    for (const std::string& hint : c.hints) expected.push_back(filled(hint, "dev", dev.path()));
    EXPECT_EQ(serial_lines(port), expected);
  }
}

// The node exists but refuses this user (the refusal is injected, so that
// root sees it too); what the line says depends on the node's group and mode.
TEST_F(DeviceHintTest, RefusedNodeNamesWhoMayOpenIt) {
  const group* dialout = getgrnam("dialout");
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    mode_t mode;
    bool to_dialout;  // the node belongs to group dialout (needs root)
    std::string hint;  // {node}: the node, {me}: this user
  };
  const std::string owner = me();
  const Case cases[] = {
      {"open to its group", 0660, true,
       "Test: {node} may be opened by group 'dialout' (-rw-rw---- " + owner +
           ":dialout): sudo adduser {me} dialout, then log in again (ls -l {node} and id show its groups and yours)"},
      {"open to its owner only", 0600, false,
       "Test: only " + owner + " may open {node} (-rw------- " + owner + ":" + getgrgid(getegid())->gr_name +
           "): start as root (sudo), or give it to group 'dialout' with a udev rule of your own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.to_dialout && (!root || dialout == nullptr)) continue;  // giving a file away needs root
    std::string node = dir.write(std::string("tty-") + (c.to_dialout ? "g" : "o"), "", c.mode);
    if (c.to_dialout) {
      ASSERT_EQ(chown(node.c_str(), geteuid(), dialout->gr_gid), 0);
    }
    fault::wrap_device_io();
    fault::fail_call("device.open", 1, EACCES);
    std::string hint = filled(filled(c.hint, "node", node), "me", me());
    EXPECT_EQ(serial_lines(node),
              (std::vector<std::string>{"Test: open(" + node + ") failed: Permission denied", hint}));
    fault::reset();
  }
}

// The same on the I2C bus, whose group comes with i2c-tools.
TEST_F(DeviceHintTest, RefusedI2cBusNamesTheGroupAndItsPackage) {
  sim_clock::Scope clock;
  sim_i2c::install();
  std::string bus = dir.write("i2c-1", "", 0600);
  config_add("Display:I", "Port", "'" + bus + "'", 0);
  config_add("Display:I", "Device", "32", 0);
  config_set_source("test.conf");
  fault::wrap_device_io();
  fault::fail_call("device.open", 2, EACCES);  // the first open reads /proc/cpuinfo
  EXPECT_EQ(i2c_open("Display:I", "Drv"), -1);
  fault::reset();  // the wrapper first: it holds the simulated bus
  sim_i2c::uninstall();
  EXPECT_EQ(log.all(), (std::vector<std::string>{
                           "Drv: I2C bus " + bus + " open failed: Permission denied",
                           "Drv: only " + me() + " may open " + bus + " (-rw------- " + me() + ":" +
                               getgrgid(getegid())->gr_name +
                               "): start as root (sudo), or give it to group 'i2c' with the i2c-tools package (its "
                               "udev rule)"}));
}

// Every USB driver without its module on the bus: the IDs to look for.
TEST_F(DeviceHintTest, MissingUsbModuleNamesItsIdsForLsusb) {
  struct Case {
    const char* driver;
    const char* keys;
    const char* missing;
    const char* ids;
  };
  const Case cases[] = {
      {"LCD2USB", "", "LCD2USB USB LCD", "0403:c630"},
      {"picoLCD", "", "picoLCD", "04d8:0002"},
      {"BWCT", "", "BWCT USB LCD", "03da:"},
      {"TREFON", "", "TREFON USB LCD", "fff0:fffe"},
      {"USBLCD", "Port 'libusb'", "USBLCD", "10d2:0001 (or -d 1212:0001)"},
      {"USBHUB", "Vendor '0x0410'\nProduct '0x00AB'", "USB HUB", "0410:00ab"},
  };
  sim_usb::Scope buses;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    log.clear();
    EXPECT_EQ(driver_run::start(usb_test::config("Driver '" + std::string(c.driver) + "'\nSize '16x2'\n" + c.keys)),
              -1);
    driver_run::stop();
    std::string driver = c.driver;
    EXPECT_EQ(log.all(), (std::vector<std::string>{
                             driver + ": could not find a " + c.missing,
                             driver + ": is it plugged in? lsusb -d " + c.ids +
                                 " lists it once the system sees it; a normal user then needs group plugdev to "
                                 "open it"}));
  }
  log.clear();
  usb_io_report_missing("New", "new module", nullptr);  // a driver that names no IDs
  EXPECT_EQ(log.all().at(1), "New: is it plugged in? lsusb lists the devices once the system sees it; a normal user "
                             "then needs group plugdev to open it");
}

// A module that is found but refuses this user: group plugdev, which the
// package's udev rule gives it (whatever the machine's own node holds).
TEST_F(DeviceHintTest, RefusedUsbModuleNamesPlugdev) {
  UsbDevice device;
  device.name = "017";
  usb_io_report_unopened("LCD2USB", "003", device, -EACCES);
  ASSERT_EQ(log.all().size(), 2u) << log.joined();
  EXPECT_EQ(log.all()[0], "LCD2USB: /dev/bus/usb/003/017: Permission denied");
  EXPECT_EQ(log.all()[1].rfind("LCD2USB: ", 0), 0u);
  EXPECT_NE(log.all()[1].find("group 'plugdev'"), std::string::npos) << log.all()[1];

  log.clear();
  usb_io_report_unopened("LCD2USB", "003", device, -EBUSY);  // not a matter of permission
  EXPECT_EQ(log.all(), (std::vector<std::string>{"LCD2USB: /dev/bus/usb/003/017: Device or resource busy"}));
}

}  // namespace
