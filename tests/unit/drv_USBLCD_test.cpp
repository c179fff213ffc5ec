// The USBLCD driver against the simulated adapter, through libusb and
// through the kernel driver's device file: the byte stream, the version
// checks and the transport choice.
#include <strings.h>

#include <list>

#include <gtest/gtest.h>

#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_usblcd.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/usb_test_support.h"

namespace {

// Keeps the simulated adapters in a list so that references from make() stay valid. TearDown
// checks both ways a device can be held, the libusb handles and the device file, but sees the
// files of only those devices still in the list; tests that drop a device stop the driver first.
class UsblcdTest : public ::testing::Test {
 protected:
  void TearDown() override {
    driver_run::stop();
    EXPECT_EQ(sim_usb::open_handles(), 0) << "a handle was left open";
    for (const SimUsblcd& device : devices) EXPECT_EQ(device.file_fd, -1) << "the device file was left open";
  }
  SimUsblcd& make(int rows = 2, int cols = 16) { return devices.emplace_back(rows, cols); }
  // Does not plug anything in: the test must first call sim_usb::plug() or attach_file(),
  // depending on the transport that its Port selects.
  int start(const std::string& keys, const std::string& layout = "", const std::string& extra = "") {
    return driver_run::start(usb_test::config("Driver 'USBLCD'\n" + keys, layout, extra));
  }

  std::list<SimUsblcd> devices;
  LogCapture log{2};
  fault::Scope faults;
  sim_usb::Scope buses;
};

TEST_F(UsblcdTest, BothTransportsShowTheLayout) {
  for (const char* port : {"libusb", "LibUSB", "lcd0", "/dev/usb/lcd"}) {
    SCOPED_TRACE(port);
    SimUsblcd& device = make(4, 20);
    // Mirrors the driver's choice: "libusb" in any case means the library, anything else is a
    // file. A name without a leading slash is taken below /dev, so "lcd0" becomes "/dev/lcd0"
    // while "/dev/usb/lcd" stays as it is.
    bool file = strcasecmp(port, "libusb") != 0;
    if (file) {
      device.attach_file(port[0] == '/' ? port : std::string("/dev/") + port);
    } else {
      sim_usb::plug(device);
    }
    std::string widgets = usb_test::text_widget("A", "'top'", 3) + usb_test::text_widget("B", "'low'", 3);
    log.clear();
    ASSERT_EQ(
        start("Size '20x4'\nPort '" + std::string(port) + "'", "Row1 {\n Col1 'A'\n}\nRow4 {\n Col18 'B'\n}", widgets),
        0)
        << log.joined();
    driver_run::run_ms(200);
    EXPECT_EQ(device.row(0).substr(0, 4), "top ");
    // Col18 is index 17, so the three letters fill columns 17 to 19, the last ones of a 20 column
    // row.
    EXPECT_EQ(device.row(3).substr(17), "low");
    EXPECT_EQ(device.lcd.function_set, 0x29);
    if (file) {
      EXPECT_TRUE(log.contains("USBLCD: Driver Version: USBLCD Driver Version 1.05"));
      EXPECT_TRUE(log.contains("USBLCD: Hardware Version: 1.03"));
      EXPECT_GT(device.file_writes, 0);
    } else {
      EXPECT_TRUE(log.contains("drv_USBLCD: using libusb"));
      EXPECT_TRUE(log.contains("USBLCD: found USBLCD V01.03 on bus 001 device 007"));
    }
    driver_run::stop();
    if (file) {
      EXPECT_TRUE(log.contains("drv_USBLCD: closing port /dev/"));
    }
    // Has to come before pop_back(), which destroys the device that the simulated bus may still
    // refer to.
    sim_usb::unplug(device);
    devices.pop_back();  // detaches the file
  }
}

TEST_F(UsblcdTest, ZeroBytesAreEscaped) {
  SimUsblcd& device = make();
  sim_usb::plug(device);
  ASSERT_EQ(start("Size '16x2'\nPort 'libusb'"), 0);
  // Drops what the start sent, so that the comparison below sees the bytes of this one write.
  device.stream.clear();
  write_text(1, 2, std::string("a\0b", 3).c_str(), 3);
  // A zero byte introduces a command, and a zero in the text is sent twice. Row 1, column 2 gives
  // 0x80 + 0x40 + 2 = 0xC2, then come 'a', the doubled zero and 'b': six bytes. The literal is
  // split because \xC2 and \x00 would otherwise take the following letter as another hex digit.
  EXPECT_EQ(device.stream, std::string("\x00\xC2"
                                       "a\x00\x00"
                                       "b",
                                       6));
  EXPECT_GT(device.requests, 0);
  EXPECT_EQ(device.row(1).substr(2, 3), std::string("a\0b", 3));
}

TEST_F(UsblcdTest, LongStreamsSplitWithoutBreakingAnEscape) {
  SimUsblcd& device = make(1, 600);
  sim_usb::plug(device);
  ASSERT_EQ(start("Size '600x1'\nPort 'libusb'"), 0);
  int requests = device.requests;
  device.stream.clear();
  // 2 + 1 + 1198 stream bytes: more than one buffer, the pairs at odd offsets
  std::string text = "a" + std::string(599, '\0');
  write_text(0, 0, text.c_str(), 600);
  // The pairs start at offsets 3, 5 and so on up to 1023, so a cut after 1024 bytes would separate
  // the two zeros at 1023 and 1024. The first request may therefore carry at most 1023 bytes, and
  // the rest fits into the second.
  EXPECT_EQ(device.requests - requests, 2);
  EXPECT_EQ(device.stream.size(), 1201u);
  EXPECT_LE(device.largest, 1024);
  EXPECT_EQ(device.split_escapes, 0);
}

TEST_F(UsblcdTest, KernelDriverVersionsAreChecked) {
  // The first two rows fail on the driver version. The last two have an acceptable one, so that
  // the start gets as far as the hardware version.
  struct Case {
    const char* driver;
    const char* hardware;
    const char* message;
  } cases[] = {
      {"USBLCD Driver Version 2.0", "1.0", "USBLCD: Driver Version 2 not supported!"},
      {"something else", "1.0", "USBLCD: could not read Driver Version!"},
      {"USBLCD Driver Version 1.1", "3.1", "USBLCD: Hardware Version 3 not supported!"},
      {"USBLCD Driver Version 1.1", "v1", "USBLCD: could not read Hardware Version!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SimUsblcd& device = make();
    device.driver_version = c.driver;
    device.hardware_version = c.hardware;
    device.attach_file("/dev/lcd0");
    log.clear();
    EXPECT_EQ(start("Size '16x2'\nPort 'lcd0'"), -1);
    EXPECT_TRUE(log.contains(c.message)) << log.joined();
    EXPECT_EQ(device.file_fd, -1);
    driver_run::stop();
    // Detaches /dev/lcd0, so the next row can attach its own device under the same name.
    devices.pop_back();
  }
}

TEST_F(UsblcdTest, StartFailures) {
  // Left unplugged for the first two starts, so the libusb search finds no adapter.
  SimUsblcd& device = make();
  EXPECT_EQ(start("Size '16x2'\nPort '/nonexistent/lcd'"), -1);
  EXPECT_TRUE(log.contains("USBLCD: open(/nonexistent/lcd) failed: No such file or directory")) << log.joined();
  driver_run::stop();
  EXPECT_EQ(start("Size '16x2'\nPort 'libusb'"), -1);
  EXPECT_TRUE(log.contains("USBLCD: could not find a USBLCD"));
  driver_run::stop();
  device.kernel_driver = "usblcd";  // holds interface 0: the claim fails
  sim_usb::plug(device);
  EXPECT_EQ(start("Size '16x2'\nPort 'libusb'"), -1);
  // Matches up to the colon only; the error text that follows is left open.
  EXPECT_TRUE(log.contains("USBLCD: /dev/bus/usb/001/" + device.descriptor.name + ": ")) << log.joined();
  EXPECT_TRUE(log.contains("USBLCD: maybe you have the usblcd module loaded?"));
}

TEST_F(UsblcdTest, UnpluggedAdapter) {
  SimUsblcd& device = make();
  sim_usb::plug(device);
  std::string widgets = usb_test::counter_widget("T");
  ASSERT_EQ(start("Size '16x2'\nPort 'libusb'", "Row1 {\n Col1 'T'\n}", widgets), 0);
  driver_run::run_ms(200);
  sim_usb::unplug(device);
  // Leaves the driver running for three seconds without its adapter. The stop afterwards must
  // still succeed and close the handle opened before the unplug.
  driver_run::run_ms(3000);
  EXPECT_EQ(driver_run::stop(0), 0);
  EXPECT_EQ(device.open_handles, 0);
}

}  // namespace
