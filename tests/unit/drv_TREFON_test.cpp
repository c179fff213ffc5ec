// The TREFON driver against the simulated display: packets, sizes, the
// user-defined characters 1..8 and the backlight.
#include <list>

#include <gtest/gtest.h>

#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_trefon.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/usb_test_support.h"

namespace {

// Plugs simulated USB displays into simulated buses, starts the TREFON driver on them and checks
// what each device received and shows. make() creates a device of a given size, and start() plugs
// it in and starts the driver with the given keys. The tests then call the text and character
// functions directly or let the main loop run with widgets. Before a test goes on to another
// device, it stops the driver and unplugs the one before, so that the driver finds just the device
// under test.
class TrefonTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the driver still has its device and buses while it
  // stops. Handles are counted after the stop, since a running driver holds one.
  void TearDown() override {
    driver_run::stop();
    EXPECT_EQ(sim_usb::open_handles(), 0) << "a handle was left open";
  }
  SimTrefon& make(int rows = 2, int cols = 16) { return devices.emplace_back(rows, cols); }
  int start(SimTrefon& device, const std::string& keys, const std::string& layout = "", const std::string& extra = "") {
    sim_usb::plug(device);
    return driver_run::start(usb_test::config("Driver 'TREFON'\n" + keys, layout, extra));
  }

  // A list keeps its elements in place, so a reference from make() stays valid when another device
  // is added. It is declared first and so destroyed last, after the buses the devices were plugged
  // into.
  std::list<SimTrefon> devices;
  LogCapture log{1};
  fault::Scope faults;
  sim_usb::Scope buses;
};

TEST_F(TrefonTest, TextPacket) {
  SimTrefon& device = make();
  ASSERT_EQ(start(device, "Size '16x2'"), 0);
  write_text(1, 0, "Hi", 2);
  // 0xC0 is 0x80 plus 0x40, the HD44780 instruction that sets the address to the start of the
  // second row. The lengths are given because the text holds zero bytes: 8 bytes of content and 56
  // zeros make a packet of 64.
  std::string expected = std::string("\x02\x06\xC0\x02\x02Hi\xFF", 8) + std::string(56, '\0');
  EXPECT_EQ(device.last_packet, expected);
  // The blank after the text shows that neither the 0xFF nor the zero padding was printed.
  EXPECT_EQ(device.row(1).substr(0, 3), "Hi ");
}

TEST_F(TrefonTest, EverySizeShowsItsRows) {
  for (auto [rows, cols] : {std::pair{1, 8}, {2, 16}, {4, 20}}) {
    SCOPED_TRACE(cols);
    SimTrefon& device = make(rows, cols);
    std::string layout, widgets;
    for (int r = 0; r < rows; ++r) {
      std::string name = "R" + std::to_string(r);
      layout += "Row" + std::to_string(r + 1) + " {\n Col3 '" + name + "'\n}\n";
      widgets += usb_test::text_widget(name, "'r" + std::to_string(r) + "'", 2);
    }
    ASSERT_EQ(start(device, "Size '" + std::to_string(cols) + "x" + std::to_string(rows) + "'", layout, widgets), 0);
    driver_run::run_ms(200);
    for (int r = 0; r < rows; ++r) {
      // Two blanks before Col3 and the two characters of the text leave cols - 4 blanks: 4 on the
      // 8x1 display, 16 on the 20x4.
      EXPECT_EQ(device.row(r), "  r" + std::to_string(r) + std::string(static_cast<std::size_t>(cols - 4), ' '));
    }
    EXPECT_EQ(device.bad_packets, 0);
    driver_run::stop();
    sim_usb::unplug(device);
  }
}

TEST_F(TrefonTest, OnlyItsThreeSizes) {
  struct Case {
    const char* keys;
    const char* message;
  } cases[] = {
      {"Size '20x2'", "TREFON: bad Display:D.Size '20x2' (only 8x1/16x2/20x4) from"},
      {"Size '16x2x'", "TREFON: bad Display:D.Size '16x2x' (only 8x1/16x2/20x4) from"},
      {"", "TREFON: no 'Display:D.Size' entry from"},
  };
  for (const Case& c : cases) {
    SimTrefon& device = make();
    log.clear();
    EXPECT_EQ(start(device, c.keys), -1);
    EXPECT_TRUE(log.contains(c.message)) << log.joined();
    driver_run::stop();
    sim_usb::unplug(device);
  }
}

// Codes 1..8 are handed out; code 8 must land in slot 0 (which code 8
// shows), not in display memory at address 0.
TEST_F(TrefonTest, UserCharactersUseTheirSlot) {
  SimTrefon& device = make();
  ASSERT_EQ(start(device, "Size '16x2'"), 0);
  // Text in the first cells makes a bitmap that goes to display memory by mistake visible.
  write_text(0, 0, "ABCD", 4);
  const unsigned char bitmap[8] = {1, 2, 4, 8, 16, 8, 4, 0xE2};
  for (int code : {1, 7, 8}) {
    SCOPED_TRACE(code);
    define_char(code, bitmap);
    // code & 7 turns 1, 7 and 8 into slots 1, 7 and 0. The last bitmap row 0xE2 arrives as 2,
    // since just the low five bits are kept.
    EXPECT_EQ(device.lcd.glyph(code & 7), (std::vector<unsigned char>{1, 2, 4, 8, 16, 8, 4, 2}));
    EXPECT_EQ(device.row(0).substr(0, 4), "ABCD") << "the bitmap must not reach the screen";
  }
}

TEST_F(TrefonTest, BarsUseCodesOneToEight) {
  SimTrefon& device = make();
  std::string bar = "Widget B {\n class 'Bar'\n expression 50\n min 0\n max 100\n length 16\n update 100\n}\n";
  ASSERT_EQ(start(device, "Size '16x2'", "Row2 {\n Col1 'B'\n}", bar), 0);
  driver_run::run_ms(200);
  std::string row = device.row(1);
  // Half of 16 cells is 8 full blocks of code 255, then 8 blanks. The cast is needed where char is
  // signed, as 255 would read as -1 there.
  EXPECT_EQ(static_cast<unsigned char>(row[0]), 255);
  EXPECT_EQ(row.substr(8), std::string(8, ' '));
  EXPECT_EQ(device.bad_packets, 0);
}

TEST_F(TrefonTest, Backlight) {
  SimTrefon& device = make();
  ASSERT_EQ(start(device, "Size '16x2'"), 0);
  EXPECT_EQ(device.backlight, -1) << "sent only when configured";
  EXPECT_EQ(evaluate_text("LCD::backlight(5)"), "1");
  EXPECT_EQ(device.backlight, 1);
  // The argument is limited to 0 or 1, and the limited value is both returned and sent: 5 gives 1
  // and -5 gives 0.
  EXPECT_EQ(evaluate_text("LCD::backlight(-5)"), "0");
  EXPECT_EQ(device.backlight, 0);
  driver_run::stop();
  sim_usb::unplug(device);
  SimTrefon& second = make();
  ASSERT_EQ(start(second, "Size '16x2'\nBacklight 0"), 0);
  // A configured 0 must be sent too; the device would otherwise still hold -1.
  EXPECT_EQ(second.backlight, 0);
}

TEST_F(TrefonTest, FailuresAndUnplug) {
  SimTrefon& device = make();
  // The first configuration call fails with errno 5, EIO, which is the "Input/output error" in the
  // expected message.
  fault::fail_call("usb.configuration", 1, 5);
  EXPECT_EQ(start(device, "Size '16x2'"), -1);
  EXPECT_TRUE(log.contains("TREFON: /dev/bus/usb/001/" + device.descriptor.name + ": Input/output error"))
      << log.joined();
  driver_run::stop();
  sim_usb::unplug(device);
  log.clear();
  EXPECT_EQ(driver_run::start(usb_test::config("Driver 'TREFON'\nSize '16x2'")), -1);
  EXPECT_TRUE(log.contains("TREFON: could not find a TREFON USB LCD"));
  driver_run::stop();

  SimTrefon& second = make();
  std::string widgets = usb_test::counter_widget("T");
  ASSERT_EQ(start(second, "Size '16x2'", "Row1 {\n Col1 'T'\n}", widgets), 0);
  driver_run::run_ms(200);
  sim_usb::unplug(second);
  // Cleared after the unplug, so the shutdown message must come from here on. Stopping has to
  // succeed and close the handle even though the device is gone.
  log.clear();
  driver_run::run_ms(2000);
  EXPECT_EQ(driver_run::stop(0), 0);
  EXPECT_TRUE(log.contains("TREFON: shutting down.")) << log.joined();
  EXPECT_EQ(second.open_handles, 0);
}

}  // namespace
