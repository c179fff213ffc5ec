// How the HD44780 driver starts: configuration errors and their messages,
// failing devices, the start-up sequence from a controller in a bad state,
// busy-flag checking and its give-up.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/generic/layers/gpio.h"
#include "hd44780_rig.h"
#include "log_capture.h"
#include "tests/sim/fault.h"

namespace {

using hd44780_rig::Bus;
using hd44780_rig::config;
using hd44780_rig::Rig;
using hd44780_rig::text_widget;

TEST(Hd44780Start, SettingsAndTheirMessages) {
  // Each message is a piece that has to occur somewhere in the log, so other lines do no harm.
  // Where the configuration source stands in the middle of a message, the text before and after it
  // are separate pieces.
  struct Case {
    const char* name;
    Bus bus;
    std::string keys;
    int result;
    std::vector<std::string> messages;
    int gpos = 0;
    const char* fail_op = nullptr;  // a device call that fails once
  };
  // Result 0 goes with settings the driver can drop or correct with a message, such as 4 bits on a
  // model that lacks them; result -1 goes with those it refuses. Some figures are derived: 20x5
  // cannot be shared evenly by two controllers, so 20x4 is proposed. Device 33 is reported in
  // hexadecimal as 0x21. The backlight on DB3 collides with DB7 because the default wiring already
  // has that data line there.
  const Case cases[] = {
      {"fixed wiring", Bus::kParport8, "  Model 'lcm-162'\n  Size '16x2'\n  Bits 4\n  Wire.RS 'AUTOFD'\n", 0,
       {"HD44780: using model 'LCM-162'", "HD44780: ignoring configured signal <AUTOFD> for control line <RS>",
        "HD44780: Model 'LCM-162' does not support 4 bit mode!", "HD44780: using 8 bit mode",
        "HD44780: Model 'LCM-162' should definitely use busy-flag checking!"}},
      {"I2C needs 4 bits", Bus::kParport8, "  Bus 'i2c'\n  Port '/dev/i2c-0'\n  Device 32\n  Size '20x4'\n  Bits 8\n", -1,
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
       {"HD44780: unknown signal <DB9> for control line <RS>"}},
      {"missing port", Bus::kParport8, "  Size '20x4'\n  Port '/dev/statorium-no-such-port'\n", -1,
       {"HD44780: open(/dev/statorium-no-such-port) failed: No such file or directory",
        "HD44780: could not initialize parallel port!", "HD44780: start display failed!"}},
      {"port in use", Bus::kParport8, "  Size '20x4'\n", -1,
       {"HD44780: ioctl(/dev/parport0, PPCLAIM) failed: 16 Device or resource busy"}, 0, "device.request"},
      {"no expander", Bus::kI2c, "  Size '20x4'\n  Device 33\n", -1,
       {"HD44780: error initializing device 0x21: No such device or address",
        "HD44780: could not initialize i2c attached device!"}},
      {"two signals on one expander line", Bus::kI2c, "  Size '20x4'\n  Wire.BACKLIGHT 'DB3'\n", -1,
       {"HD44780: Wire.BACKLIGHT and Wire.DB7 are both on i2c line DB3"}},
      {"bad expander line", Bus::kI2c, "  Size '20x4'\n  Wire.DB5 '!DB9'\n", -1,
       {"HD44780: unknown signal <!DB9> for wire <DB5>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.bus, sim_hd44780::Options{});
    fault::Scope faults;
    if (c.fail_op != nullptr) {
      fault::wrap_device_io();
      // EBUSY is the error 16, "Device or resource busy", that the expected message quotes.
      fault::fail_call(c.fail_op, 1, EBUSY);
    }
    LogCapture log(1);
    EXPECT_EQ(driver_run::start(config(c.bus, c.keys)), c.result);
    for (const std::string& m : c.messages) EXPECT_TRUE(log.contains(m)) << m << "\n" << log.joined();
    // Checked for the refused starts too: they must leave no outputs behind, which is why the
    // default of gpos is 0.
    EXPECT_EQ(GPOS, c.gpos);
    driver_run::stop();
  }
}

// Fixed waits of zero: only the busy flag keeps writes from coming too early.
const std::string kNoWaits =
    "  Timing {\n    EXEC 0\n    WRCG 0\n    CLEAR 0\n    HOME 0\n    ONOFF 0\n  }\n";
// Twenty different characters fill a 20-column row completely, so a lost, doubled or shifted write
// shows in the picture.
const std::string kTwoRows = text_widget("A", "ABCDEFGHIJKLMNOPQRST") + text_widget("B", "abcdefghijklmnopqrst");
const std::string kTwoRowsLayout = "Row1 {\n Col1 'A'\n }\nRow2 {\n Col1 'B'\n }\n";

// The default wiring has no RW line. This adds it on INIT, and a test that uses it must also
// configure Wire.RW 'INIT', or driver and simulated board would disagree.
sim_hd44780::Wiring with_rw() {
  sim_hd44780::Wiring w = hd44780_rig::default_wiring(Bus::kParport8);
  w.rw = 0x04;  // INIT
  return w;
}

// An expander carries four data bits, so that is what an I2C display
// without "Bits" uses; its address may be written as i2cdetect prints it.
TEST(Hd44780Start, I2cWithoutBitsAndAHexadecimalAddress) {
  Rig rig(Bus::kI2c, sim_hd44780::Options{});
  LogCapture log(1);
  // 0x20 is the address 32. The keys name bus, port and device themselves, although the
  // configuration is built for the parallel port, and they leave out Bits so that the driver has
  // to choose the width.
  std::string keys = "  Bus 'i2c'\n  Port '/dev/i2c-0'\n  Device '0x20'\n  Size '20x4'\n";
  ASSERT_EQ(driver_run::start(config(Bus::kParport8, keys, kTwoRows, kTwoRowsLayout)), 0) << log.joined();
  EXPECT_TRUE(log.contains("HD44780: using 4 bit mode"));
  driver_run::run_ms(200);
  EXPECT_EQ(sim_hd44780::picture()[0], "ABCDEFGHIJKLMNOPQRST");
  driver_run::stop();
}

TEST(Hd44780Start, BusyFlagReplacesTheWaits) {
  struct Case {
    const char* name;
    std::string keys;
    bool violations;
  };
  // The second case is the control: with neither waits nor busy checking the simulator has to
  // report writes that came too early. Without it, the first case would also pass if the simulator
  // noticed nothing.
  const Case cases[] = {
      {"with busy checking", "  UseBusy 1\n", false},
      {"without", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(Bus::kParport8, sim_hd44780::Options{}, with_rw());
    LogCapture log;
    std::string keys = "  Size '20x4'\n  Wire.RW 'INIT'\n" + c.keys + kNoWaits;
    ASSERT_EQ(driver_run::start(config(Bus::kParport8, keys, kTwoRows, kTwoRowsLayout)), 0) << log.joined();
    driver_run::run_ms(200);
    // The text is expected to be right in both cases, so the picture alone cannot tell them apart;
    // the violations below do.
    EXPECT_EQ(sim_hd44780::picture()[0], "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(sim_hd44780::picture()[1], "abcdefghijklmnopqrst");
    bool busy = false;
    // Counts just the violations named "busy" and passes over other kinds. Comparing with a
    // std::string compares the text, not an address.
    for (const auto& v : sim_hd44780::violations()) busy |= v.what == std::string("busy");
    EXPECT_EQ(busy, c.violations);
  }
}

// Busy-flag answers by busy-wait: wait n (1-based) reads stuck when
// stuck(n) says so, else never busy.
bool (*stuck_wait)(int n) = nullptr;
// Counts the busy-waits of one case, those of the start-up included. It has to go back to 0 for
// each case because the stuck functions go by absolute numbers.
int waits = 0;

TEST(Hd44780Start, BusyFlagTimeoutsAndGiveUp) {
  struct Case {
    const char* name;
    bool (*stuck)(int n);
    int timeouts;
    bool gives_up;
  };
  // The driver gives up after 20 timeouts in a row, and a success starts the count again. In the
  // second case waits 1 to 19 and 21 to 39 are stuck, which makes 19 + 19 = 38 timeouts, yet
  // neither run reaches 20, so checking stays on. In the last case the count stops at 20 because
  // the flag is no longer read after that.
  const Case cases[] = {
      {"twenty in a row", [](int n) { return n <= 20; }, 20, true},
      {"a success in between", [](int n) { return n <= 39 && n != 20; }, 38, false},
      {"stuck for good", [](int) { return true; }, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(Bus::kParport8, sim_hd44780::Options{}, with_rw());
    stuck_wait = c.stuck;
    waits = 0;
    sim_hd44780::set_busy(sim_hd44780::Busy::kNever);
    // The direction of the data lines at the last change, so that the listener can tell a new wait
    // from one already going on.
    bool input = false;
    // A wait begins when the data lines turn from output to input. The answer for it is chosen at
    // that moment, so repeated reads with the lines still on input see the same answer and count
    // as one wait.
    sim_parport::listen([&input](const sim_parport::Lines& l, int64_t) {
      if (l.input && !input)
        sim_hd44780::set_busy(stuck_wait(++waits) ? sim_hd44780::Busy::kStuck : sim_hd44780::Busy::kNever);
      input = l.input;
    });
    LogCapture log;
    ASSERT_EQ(driver_run::start(config(Bus::kParport8, "  Size '20x4'\n  Wire.RW 'INIT'\n  UseBusy 1\n", kTwoRows,
                                       kTwoRowsLayout)),
              0);
    driver_run::run_ms(200);
    int timeouts = 0;
    // The prefix test yields true or false, which adds 1 or 0. The match ends at "(0x" because the
    // value after it may differ from line to line.
    for (const std::string& line : log.all())
      timeouts += line.rfind("HD44780: timeout waiting for busy flag on controller 1 (0x", 0) == 0;
    EXPECT_EQ(timeouts, c.timeouts);
    EXPECT_EQ(log.contains("HD44780: too many busy flag failures, turning off busy flag checking."), c.gives_up);
    // Checking that goes off inside a text still writes the rest as data.
    EXPECT_EQ(sim_hd44780::picture()[0], "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(sim_hd44780::picture()[1], "abcdefghijklmnopqrst");
  }
}

// A controller as noise or an earlier program may leave it.
void upset(sim_hd44780::Controller& c, bool eight_bit, bool half_byte) {
  c.eight_bit = eight_bit;
  // With this set, the controller takes the next half byte as the low half of a byte begun
  // earlier. Everything sent in 4-bit mode would then be off by one half until the start-up brings
  // both sides back in step.
  c.low_nibble = half_byte;
  c.high = 0x0;
  // These three settings are wrong for a working text display, so the start-up has to set each of
  // them again.
  c.two_line = false;
  c.display_on = false;
  c.increment = false;
  // Any cell that is neither cleared nor written again shows as '#', also in rows without a
  // widget.
  std::memset(c.ddram, '#', sizeof c.ddram);
  // Differs from the icon used below, whose first row is 0x11, so its glyph can match only if it
  // has been defined again.
  std::memset(c.cgram_data, 0x15, sizeof c.cgram_data);
}

struct BadState {
  const char* name;
  Bus bus;
  // Both describe the controller, while the bus above sets the width the driver uses. A
  // half-received byte exists in 4-bit mode only, so eight_bit is false wherever half_byte is
  // true.
  bool eight_bit, half_byte;
};
const BadState kBadStates[] = {
    {"8 bits, controller in 4-bit mode", Bus::kParport8, false, false},
    {"8 bits, half a byte received", Bus::kParport8, false, true},
    {"4 bits, controller in 8-bit mode", Bus::kParport4, true, false},
    {"4 bits, half a byte received", Bus::kParport4, false, true},
    {"I2C, half a byte received", Bus::kI2c, false, true},
};

TEST(Hd44780Start, StartUpRecoversFromAnyState) {
  for (const BadState& b : kBadStates) {
    SCOPED_TRACE(b.name);
    Rig rig(b.bus, sim_hd44780::Options{});
    // The state is spoilt before the driver starts, so the start-up sequence itself has to repair
    // it.
    upset(sim_hd44780::controller(0), b.eight_bit, b.half_byte);
    LogCapture log;
    ASSERT_EQ(driver_run::start(config(b.bus, "  Size '20x4'\n", kTwoRows, kTwoRowsLayout)), 0);
    driver_run::run_ms(200);
    // The two blank rows have no widgets. They are blank only because the start cleared the '#'
    // left there.
    EXPECT_EQ(sim_hd44780::picture(), (std::vector<std::string>{"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrst",
                                                                std::string(20, ' '), std::string(20, ' ')}));
    EXPECT_EQ(hd44780_rig::violations(), std::vector<std::string>{});
  }
}

TEST(Hd44780Start, ReinitRestoresTheDisplay) {
  const std::string widgets = kTwoRows + "Widget Dot {\n  class 'Icon'\n  Bitmap {\n    Row1 '*...*'\n  }\n}\n";
  const std::string layout = kTwoRowsLayout + "Row4 {\n Col20 'Dot'\n }\n";
  // The single icon has character code 7, which is why the last cell of row 4 is \x07 and glyph 7
  // is read below.
  const std::vector<std::string> expected = {"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrst", std::string(20, ' '),
                                             std::string(19, ' ') + "\x07"};
  // '*...*' is binary 10001, or 0x11; the other seven rows of the icon are empty.
  const std::vector<uint8_t> dot = {0x11, 0, 0, 0, 0, 0, 0, 0};
  // The empty string is the control run: it shows that the damage lasts unless Reinit is
  // configured, so the repair in the other run cannot come from ordinary updates.
  for (const char* reinit : {"", "  Reinit 2\n"}) {
    for (const BadState& b : kBadStates) {
      SCOPED_TRACE(std::string(b.name) + (*reinit ? " with Reinit" : " without Reinit"));
      Rig rig(b.bus, sim_hd44780::Options{});
      LogCapture log;
      std::string keys = std::string("  Size '20x4'\n  Icons 1\n") + reinit;
      ASSERT_EQ(driver_run::start(config(b.bus, keys, widgets, layout)), 0) << log.joined();
      driver_run::run_ms(500);
      // The picture has to be right before the damage, or the comparison afterwards would prove
      // nothing.
      ASSERT_EQ(sim_hd44780::picture(), expected);
      upset(sim_hd44780::controller(0), b.eight_bit, b.half_byte);
      // Two minutes, long enough for a Reinit of 2 to come round.
      driver_run::run_ms(2 * 60 * 1000);
      // Tests the first character, which is the terminating zero when no Reinit key is given.
      if (*reinit) {
        EXPECT_EQ(sim_hd44780::picture(), expected);
        // The picture holds only character codes, so the pixels of the icon need a check of their
        // own.
        EXPECT_EQ(sim_hd44780::glyph(0, 7), dot);
        EXPECT_EQ(hd44780_rig::violations(), std::vector<std::string>{});
      } else {
        EXPECT_NE(sim_hd44780::picture(), expected);
      }
    }
  }
}

}  // namespace
