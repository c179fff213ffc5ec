// How the HD44780 driver starts: configuration errors and their messages,
// failing devices, the start-up sequence from a controller in a bad state,
// busy-flag checking and its give-up.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "drivers/generic/drv_generic_gpio.h"
#include "hd44780_rig.h"
#include "log_capture.h"
#include "tests/sim/fault.h"

namespace {

using hd44780_rig::Bus;
using hd44780_rig::config;
using hd44780_rig::Rig;
using hd44780_rig::text_widget;

// Feeds the driver one set of display keys after another and checks how the start ends, what it
// logs and how many outputs it offers. For each row a fresh Rig supplies the hardware, config()
// merges the row's keys with those of its bus, and an optional fault makes one device call fail.
// The expected messages are fragments looked up one by one, so their order and any further
// messages don't matter. Rows with result 0 cover settings that the driver corrects or ignores
// with a message; rows with -1 cover those it refuses.
TEST(Hd44780Start, SettingsAndTheirMessages) {
  // A message that names the configuration's origin is split around it, as in "from " and ",
  // should be '4'", because that part isn't fixed.
  struct Case {
    const char* name;
    Bus bus;
    std::string keys;
    int result;
    std::vector<std::string> messages;
    // The value of GPOS expected after the start: 4 GPOs without a latch wire leave it at 0, with
    // Wire.GPO set it becomes 4.
    int gpos = 0;
    const char* fail_op = nullptr;  // a device call that fails once
  };
  // A key given in a row displaces the same key of the bus, so "missing port" loses the default
  // Port line. "I2C needs 4 bits" is based on kParport8 for that reason: the keys of kI2c would
  // add Bits 4 and hide the error, whereas here no Bits key is set and the message reports 8. In
  // "size of two controllers" 5 rows can't be divided evenly by 2, and the message proposes 4.
  const Case cases[] = {
      {"fixed wiring", Bus::kParport8, "  Model 'lcm-162'\n  Size '16x2'\n  Bits 4\n  Wire.RS 'AUTOFD'\n", 0,
       {"HD44780: using model 'LCM-162'", "HD44780: ignoring configured signal <AUTOFD> for control line <RS>",
        "HD44780: Model 'LCM-162' does not support 4 bit mode!", "HD44780: using 8 bit mode",
        "HD44780: Model 'LCM-162' should definitely use busy-flag checking!"}},
      {"I2C needs 4 bits", Bus::kParport8, "  Bus 'i2c'\n  Port '/dev/i2c-0'\n  Device 32\n  Size '20x4'\n", -1,
       {"HD44780: bad Display:LCD.Bits '8' from ", ", should be '4'"}},
      {"bits", Bus::kParport8, "  Size '20x4'\n  Bits 6\n", -1,
       {"HD44780: bad Display:LCD.Bits '6' from ", ", should be '4' or '8'"}},
      {"sizes for some", Bus::kParport8, "  Controllers 2\n  Size1 '20x2'\n", -1,
       {"HD44780: bad Display:LCD.Size* definition in ",
        "HD44780: either you specify the size for *all* controllers or for none."}},
      {"size of two controllers", Bus::kParport8, "  Controllers 2\n  Size '20x5'\n", -1,
       {"HD44780: bad Display:LCD.Size definition in ", "HD44780: Size 20x5 should be 20x4"}},
      {"bad size", Bus::kParport8, "  Size '20by4'\n", -1, {"HD44780: bad Display:LCD.Size '20by4' from "}},
      {"no size", Bus::kParport8, "", -1, {"HD44780: no 'Display:LCD.Size' entry from "}},
      {"busy without RW", Bus::kParport8, "  Size '20x4'\n  UseBusy 1\n", 0,
       {"HD44780: busy-flag checking is impossible with RW wired to GND!",
        "HD44780: not using busy-flag checking"}},
      {"busy in 4 bits", Bus::kParport4, "  Size '20x4'\n  UseBusy 1\n", 0,
       {"HD44780: Model 'generic' does not support busy-flag checking in 4 bit mode"}},
      {"no outputs on Soekris", Bus::kParport8, "  Model 'Soekris'\n  Size '20x4'\n  GPOs 4\n", 0,
       {"HD44780: Model 'Soekris' does not support GPO's!"}},
      {"outputs without a latch line", Bus::kParport8, "  Size '20x4'\n  GPOs 4\n", 0,
       {"HD44780: no GPO latch wired, running without GPO's"}},
      {"outputs", Bus::kParport8, "  Size '20x4'\n  GPOs 4\n  Wire.GPO 'INIT'\n", 0,
       {"HD44780: using 4 GPO's"}, 4},
      {"unknown model", Bus::kParport8, "  Model 'KS0066'\n  Size '20x4'\n", -1,
       {"HD44780: Display:LCD.Model 'KS0066' is unknown from "}},
      {"unknown bus", Bus::kParport8, "  Bus 'usb'\n  Size '20x4'\n", -1,
       {"HD44780: bad Display:LCD.Bus 'usb' from ", ", should be 'parport' or 'i2c'"}},
      {"model not on I2C", Bus::kI2c, "  Model 'Soekris'\n  Size '20x4'\n", -1,
       {"HD44780: Model 'Soekris' cannot be used on the i2c bus!"}},
      {"bad wire", Bus::kParport8, "  Size '20x4'\n  Wire.RS 'DB9'\n", -1,
       {"HD44780: unknown signal <DB9> for control line <RS>", "HD44780: start display failed!"}},
      {"missing port", Bus::kParport8, "  Size '20x4'\n  Port '/dev/statorium-no-such-port'\n", -1,
       {"HD44780: open(/dev/statorium-no-such-port) failed: No such file or directory",
        "HD44780: could not initialize parallel port!", "HD44780: start display failed!"}},
      {"port in use", Bus::kParport8, "  Size '20x4'\n", -1,
       {"HD44780: ioctl(/dev/parport0, PPCLAIM) failed: 16 Device or resource busy"}, 0, "device.request"},
      {"no expander", Bus::kI2c, "  Size '20x4'\n  Device 33\n", -1,
       {"HD44780: error initializing device 0x21\n", "HD44780: could not initialize i2c attached device!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared first, so it is destroyed last: the simulated bus is still installed when the fault
    // scope and the log capture go.
    Rig rig(c.bus, sim_hd44780::Options{});
    fault::Scope faults;
    // EBUSY is 16 on Linux, the number that the "port in use" message carries.
    if (c.fail_op != nullptr) {
      fault::wrap_device_io();
      fault::fail_call(c.fail_op, 1, EBUSY);
    }
    // Level 1 also takes in messages below warnings, which a capture at level 0 leaves out.
    LogCapture log(1);
    EXPECT_EQ(driver_run::start(config(c.bus, c.keys)), c.result);
    for (const std::string& m : c.messages) EXPECT_TRUE(log.contains(m)) << m << "\n" << log.joined();
    // Read before stop(), while the outcome of the start still stands.
    EXPECT_EQ(GPOS, c.gpos);
    // Runs after failed starts too, and ~Rig calls it again, so stop() has to cope with having
    // nothing to stop.
    driver_run::stop();
  }
}

}  // namespace
