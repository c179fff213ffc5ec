// The I2C layer against the simulated bus and expander: opening and slave
// selection with their failures (a missing bus, a path that is no bus),
// wiring names and the one-byte transfer.
#include "drivers/generic/buses/i2c.h"

#include <gtest/gtest.h>
#include <linux/i2c.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "log_capture.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_i2c.h"
#include "tests/temp_dir.h"

namespace {

// Checks the I2C layer by return value, by the transfers the simulated slave receives and by
// captured log text. A test installs the simulated bus, puts Port and Device into the
// configuration and calls i2c_open; the wiring and data calls come after that open. The bus, the
// configuration, the injected failures and the layer itself outlive a single call, so loops that
// open once per row call TearDown themselves to start the next row afresh.
constexpr const char* kSection = "Display:I";

class I2cTest : public ::testing::Test {
 protected:
  // Loops call this at the end of a row and gtest calls it again after the test, so each step has
  // to bear being run twice. The layer is closed first, while the simulated bus is still
  // installed.
  void TearDown() override {
    i2c_close();
    i2c_set_bus_directory(nullptr);
    fault::reset();
    sim_i2c::uninstall();
    config_exit();
  }
  // A nullptr leaves the key out, which gives the "no entry" cases. Port is quoted here, but
  // device goes in as written, so a row can choose between a number (32) and a quoted string
  // ('0x80').
  void configure(const char* port, const char* device) {
    if (port != nullptr) config_add(kSection, "Port", std::string("'") + port + "'", 0);
    if (device != nullptr) config_add(kSection, "Device", device, 0);
    config_set_source("test.conf");
  }
  sim_clock::Scope clock;
};

TEST_F(I2cTest, OpenSelectsTheDecimalAddress) {
  sim_i2c::install();
  configure("/dev/i2c-0", "32");
  LogCapture log(1);
  ASSERT_EQ(i2c_open(kSection, "Drv"), 0);
  EXPECT_EQ(sim_i2c::selected(), 0x20);
  std::string all = log.joined();
  // Cuts off whatever was logged before the layer's first line; from there on the text must match
  // exactly, order included.
  EXPECT_EQ(all.substr(all.find("Drv:")),
            "Drv: initializing I2C bus /dev/i2c-0\n"
            "Drv: selecting slave device 0x20\n"
            "Drv: initializing I2C slave device 0x20\n");
  // Opening probes the slave with a single quick transfer, which carries no data byte, so the
  // expander's outputs are not written by the open.
  ASSERT_EQ(sim_i2c::transfers().size(), 1u);
  EXPECT_EQ(sim_i2c::transfers()[0].size, static_cast<uint32_t>(I2C_SMBUS_QUICK));
}

TEST_F(I2cTest, OpenFailures) {
  struct Case {
    const char* port;
    const char* device;
    bool refuse_quick;
    const char* op;
    // Which call of op fails, counted from 1; 0 goes with a null op, where nothing is injected.
    int nth;
    const char* message;
  };
  // The address rows cover a value too large for 7 bits (0x80, 300), a prefix without digits (0x)
  // and trailing text (32x). Device 33 is well formed, but nothing answers at 0x21, so it fails in
  // the probe with the same error as a slave that refuses the quick transfer.
  const Case cases[] = {
      {"/dev/i2c-0", nullptr, false, nullptr, 0, "Drv: no 'Display:I.Device' entry from test.conf"},
      {"/dev/i2c-0", "'0x80'", false, nullptr, 0, "Drv: bad Display:I.Device '0x80' from test.conf"},
      {"/dev/i2c-0", "'0x'", false, nullptr, 0, "Drv: bad Display:I.Device '0x' from test.conf"},
      {"/dev/i2c-0", "'32x'", false, nullptr, 0, "Drv: bad Display:I.Device '32x' from test.conf"},
      {"/dev/i2c-0", "300", false, nullptr, 0, "Drv: bad Display:I.Device '300' from test.conf"},
      {nullptr, "32", false, nullptr, 0, "Drv: no 'Display:I.Port' entry from test.conf"},
      {"/dev/i2c-0", "32", false, "device.open", 2, "Drv: I2C bus /dev/i2c-0 open failed: Permission denied"},
      {"/dev/i2c-0", "32", false, "device.request", 1, "Drv: error selecting slave device 0x20: Permission denied"},
      {"/dev/i2c-0", "32", false, "device.fstat", 1, "Drv: /dev/i2c-0 is not an I2C bus device (no character device)"},
      {"/dev/i2c-0", "32", true, nullptr, 0, "Drv: error initializing device 0x20: No such device or address"},
      {"/dev/i2c-0", "33", false, nullptr, 0, "Drv: error initializing device 0x21: No such device or address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    sim_i2c::Options options;
    options.refuse_quick = c.refuse_quick;
    sim_i2c::install(options);
    // The wrapper goes on after the bus is installed and before i2c_open, so the calls made by the
    // open itself can be failed.
    fault::wrap_device_io();
    if (c.op != nullptr) fault::fail_call(c.op, c.nth, EACCES);
    configure(c.port, c.device);
    LogCapture log;
    EXPECT_EQ(i2c_open(kSection, "Drv"), -1);
    EXPECT_TRUE(log.contains(c.message)) << log.joined();
    TearDown();
  }
}

// A bus that does not exist names the buses that do; a regular file or a
// FIFO (without a reader it would block a plain open) is refused at once.
TEST_F(I2cTest, PortThatIsNoBus) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Unlike the FIFO, a regular file can be opened; it is turned down by the later check for a
  // character device.
  const std::string file = dir.write("file", "");
  // Created as 7 before 1, while the expected message lists 1 before 7: the order must not depend
  // on creation. The tty0 entry must not be listed as a bus.
  dir.write("i2c-7", "");
  dir.write("i2c-1", "");
  dir.write("tty0", "");
  // An empty directory leads to the hint about the i2c-dev module instead of a list of buses.
  const std::string none = dir.path() + "/none";
  ASSERT_EQ(mkdir(none.c_str(), 0700), 0);
  struct Case {
    std::string port, buses;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {dir.path() + "/i2c-3", dir.path(),
       {"Drv: I2C bus " + dir.path() + "/i2c-3 open failed: No such file or directory",
        "Drv: the I2C buses here are " + dir.path() + "/i2c-1 " + dir.path() + "/i2c-7"}},
      {"/dev/i2c-99", none,
       {"Drv: I2C bus /dev/i2c-99 open failed: No such file or directory",
        "Drv: no I2C bus exists (" + none + "/i2c-*): is the i2c-dev module loaded?"}},
      {file, dir.path(), {"Drv: " + file + " is not an I2C bus device (no character device)"}},
      {fifo, dir.path(), {"Drv: I2C bus " + fifo + " open failed: No such device or address"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    sim_i2c::install();
    i2c_set_bus_directory(c.buses.c_str());
    configure(c.port.c_str(), "32");
    LogCapture log;
    EXPECT_EQ(i2c_open(kSection, "Drv"), -1);
    // Compares the whole log, so the rows for the file and the FIFO also prove that no list of
    // buses follows their message.
    EXPECT_EQ(log.all(), c.messages);
    TearDown();
  }
}

TEST_F(I2cTest, WiringNames) {
  struct Case {
    const char* configured;
    // DBn gives the bit 1 << n, so DB3 is 0x08. GND gives 0, a wire without a line, and 255 marks
    // a refused name; it cannot be mistaken for a single bit.
    uint8_t mask;
    std::vector<std::string> messages;
  };
  // The default row has to come first: the rows share one open and one configuration, so once
  // Wire.RS is set it stays set for the rows after it.
  const Case cases[] = {
      {nullptr, 0x10, {"Drv: wiring: [DISPLAY:RS]<==>[i2c:DB4]"}},
      {"db3", 0x08, {"Drv: wiring: [DISPLAY:RS]<==>[i2c:DB3]"}},
      {"GND", 0, {"Drv: wiring: [DISPLAY:RS]<==>[i2c:GND]"}},
      {"!DB7", 0x80, {"Drv: wiring: [DISPLAY:RS]<==>[i2c:!DB7]"}},
      {"DB8", 255, {"Drv: unknown signal <DB8> for wire <RS>", "Drv: should be DB0..7, !DB0..7 (active low) or GND"}},
      {"!GND", 255, {"Drv: unknown signal <!GND> for wire <RS>"}},
  };
  sim_i2c::install();
  configure("/dev/i2c-0", "32");
  ASSERT_EQ(i2c_open(kSection, "Drv"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured != nullptr ? c.configured : "default");
    if (c.configured != nullptr) config_add(kSection, "Wire.RS", std::string("'") + c.configured + "'", 0);
    LogCapture log(1);
    bool low = false;
    EXPECT_EQ(i2c_wire("RS", "DB4", &low), c.mask);
    // The level is checked just for accepted names: "!DB7" gives mask 0x80 with low true, "db3"
    // gives 0x08 with low false.
    if (c.mask != 255) {
      EXPECT_EQ(low, c.configured != nullptr && c.configured[0] == '!');
    }
    for (const std::string& m : c.messages) EXPECT_TRUE(log.contains(m)) << log.joined();
  }
  // Without room for the level a '!' is refused.
  config_add(kSection, "Wire.RS", "'!DB7'", 0);
  LogCapture log(1);
  EXPECT_EQ(i2c_wire("RS", "DB4"), 255);
  EXPECT_TRUE(log.contains("Drv: should be DB0..7 or GND")) << log.joined();
}

// Every byte is a transfer of its own, so even an expander that takes only
// the first byte of a transfer shows each one; a run of failures is logged
// once.
TEST_F(I2cTest, EachByteIsOneTransfer) {
  for (bool first_only : {false, true}) {
    SCOPED_TRACE(first_only ? "first byte only" : "every byte");
    sim_i2c::Options options;
    options.first_byte_only = first_only;
    sim_i2c::install(options);
    configure("/dev/i2c-0", "32");
    ASSERT_EQ(i2c_open(kSection, "Drv"), 0);
    std::vector<uint8_t> seen;
    sim_i2c::listen([&](uint8_t lines, int64_t) { seen.push_back(lines); });
    int64_t before = sim_clock::now_ns();
    for (uint8_t value : {0x5A, 0xA5, 0x01}) EXPECT_EQ(i2c_data(value), 0);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x5A, 0xA5, 0x01}));
    EXPECT_EQ(sim_clock::now_ns() - before, 3 * 2 * options.byte_ns);  // address and data byte each
    const sim_i2c::Transfer& last = sim_i2c::transfers().back();
    EXPECT_EQ(last.size, static_cast<uint32_t>(I2C_SMBUS_BYTE));
    // An SMBus byte write has no separate data field; the value travels as the command, here the
    // last one written, 0x01.
    EXPECT_EQ(last.command, 0x01);

    fault::wrap_device_io();
    // Fails two requests in a row from the first on: 0x02 and 0x03 are lost, 0x04 gets through.
    // Both failures return -1, but the log may hold one message.
    fault::fail_call("device.request", 1, EIO, 2);
    LogCapture log;
    EXPECT_EQ(i2c_data(0x02), -1);
    EXPECT_EQ(i2c_data(0x03), -1);
    EXPECT_EQ(i2c_data(0x04), 0);
    EXPECT_EQ(log.all(), std::vector<std::string>{"Drv: I2C write to device 0x20 failed: Input/output error"});
    TearDown();
  }
}

}  // namespace
