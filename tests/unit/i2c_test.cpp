// The I2C layer against the simulated bus and expander: opening and slave
// selection with their failures, wiring names and the two transfers.
#include "drivers/generic/drv_generic_i2c.h"

#include <gtest/gtest.h>
#include <linux/i2c.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "log_capture.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_i2c.h"

namespace {

constexpr const char* kSection = "Display:I";

// Tests install the simulated bus, configure the section and then open. The simulated clock holds
// for the life of each test.
class I2cTest : public ::testing::Test {
 protected:
  // The device is closed while the simulation is still in place. OpenFailures also calls this
  // after each case, so it has to work after a failed open and twice in a row.
  void TearDown() override {
    i2c_close();
    fault::reset();
    sim_i2c::uninstall();
    config_exit();
  }
  // A null argument leaves the entry out altogether. Port is quoted here, but device is passed as
  // written so that a case can choose between a number, 32, and a text, '0x20'.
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
  // The comparison starts at the driver's first message and runs to the end, so it fixes the order
  // of the steps and rules out further output.
  EXPECT_EQ(all.substr(all.find("Drv:")),
            "Drv: initializing I2C bus /dev/i2c-0\n"
            "Drv: selecting slave device 0x20\n"
            "Drv: initializing I2C slave device 0x20\n");
  ASSERT_EQ(sim_i2c::transfers().size(), 1u);
  // The slave is probed with a quick transfer, the only traffic an open may cause.
  EXPECT_EQ(sim_i2c::transfers()[0].size, static_cast<uint32_t>(I2C_SMBUS_QUICK));
}

TEST_F(I2cTest, OpenFailures) {
  struct Case {
    const char* port;
    const char* device;
    bool refuse_quick;
    const char* op;
    int nth;
    const char* message;
  };
  // The cases follow the open from step to step. Where op is set, the nth call of that kind fails:
  // the first request is the slave selection, while the second open is the one reported as the
  // bus. Address 33, or 0x21, can be selected, but nothing answers the probe there.
  const Case cases[] = {
      {"/dev/i2c-0", nullptr, false, nullptr, 0, "Drv: no 'Display:I.Device' entry from test.conf"},
      {"/dev/i2c-0", "'0x20'", false, nullptr, 0, "Drv: bad Display:I.Device '0x20' from test.conf"},
      {nullptr, "32", false, nullptr, 0, "Drv: no 'Display:I.Port' entry from test.conf"},
      {"/dev/i2c-0", "32", false, "device.open", 2, "Drv: I2C bus /dev/i2c-0 open failed !\n"},
      {"/dev/i2c-0", "32", false, "device.request", 1, "Drv: error selecting slave device 0x20\n"},
      {"/dev/i2c-0", "32", true, nullptr, 0, "Drv: error initializing device 0x20\n"},
      {"/dev/i2c-0", "33", false, nullptr, 0, "Drv: error initializing device 0x21\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    sim_i2c::Options options;
    options.refuse_quick = c.refuse_quick;
    sim_i2c::install(options);
    fault::wrap_device_io();
    if (c.op != nullptr) fault::fail_call(c.op, c.nth, EACCES);
    configure(c.port, c.device);
    LogCapture log;
    EXPECT_EQ(i2c_open(kSection, "Drv"), -1);
    EXPECT_TRUE(log.contains(c.message)) << log.joined();
    // Without this, entries would carry over, and the case without a Port would find the one from
    // the case before.
    TearDown();
  }
}

TEST_F(I2cTest, WiringNames) {
  struct Case {
    const char* configured;
    uint8_t mask;
    std::vector<std::string> messages;
  };
  // A name DBn gives the mask 1 << n, so the default DB4 is 0x10. Case is ignored, GND gives 0 and
  // an unknown name 255. The null case must stay first, because once Wire.RS is configured the
  // default no longer applies.
  const Case cases[] = {
      {nullptr, 0x10, {"Drv: wiring: [DISPLAY:RS]<==>[i2c:DB4]"}},
      {"db3", 0x08, {"Drv: wiring: [DISPLAY:RS]<==>[i2c:DB3]"}},
      {"GND", 0, {"Drv: wiring: [DISPLAY:RS]<==>[i2c:GND]"}},
      {"DB8", 255, {"Drv: unknown signal <DB8> for wire <RS>", "Drv: should be DB0..7 or GND"}},
  };
  sim_i2c::install();
  configure("/dev/i2c-0", "32");
  // The messages checked below start with the name handed over here, so the open has to come
  // first.
  ASSERT_EQ(i2c_open(kSection, "Drv"), 0);
  for (const Case& c : cases) {
    if (c.configured != nullptr) config_add(kSection, "Wire.RS", std::string("'") + c.configured + "'", 0);
    LogCapture log(1);
    EXPECT_EQ(i2c_wire("RS", "DB4"), c.mask);
    for (const std::string& m : c.messages) EXPECT_TRUE(log.contains(m)) << log.joined();
  }
}

TEST_F(I2cTest, TransfersReachTheExpander) {
  sim_i2c::install();
  configure("/dev/i2c-0", "32");
  ASSERT_EQ(i2c_open(kSection, "Drv"), 0);
  std::vector<uint8_t> seen;
  sim_i2c::listen([&](uint8_t lines, int64_t) { seen.push_back(lines); });
  i2c_data(0x5A);
  // One call puts the byte on the lines twice, and both times it must be the same value.
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x5A, 0x5A}));
  EXPECT_EQ(sim_i2c::lines(), 0x5A);

  std::vector<uint8_t> forty(40, 0x11);
  EXPECT_EQ(i2c_command(0x07, forty.data(), 40), 0);
  const sim_i2c::Transfer& block = sim_i2c::transfers().back();
  EXPECT_EQ(block.size, static_cast<uint32_t>(I2C_SMBUS_BLOCK_DATA));
  EXPECT_EQ(block.command, 0x07);
  // An SMBus block holds at most 32 bytes. Of the 40 given the last eight are dropped, and the
  // call still returns 0.
  EXPECT_EQ(block.data.size(), 32u);

  fault::wrap_device_io();
  // The two failures cover one request from each of the calls below; those made by the open are
  // not counted. Between them the calls log a single message, and i2c_command() also returns -1.
  fault::fail_call("device.request", 1, EIO, 2);
  LogCapture log(1);
  i2c_data(0x01);
  EXPECT_EQ(i2c_command(0x01, forty.data(), 1), -1);
  EXPECT_EQ(log.joined(), "I2C: device 9100 IOCTL failed !\n\n");
}

}  // namespace
