// The BWCT driver against the simulated adapter: finding the display
// interface, the start-up sequence, one request per byte and giving up after
// too many failed requests.
#include <cerrno>
#include <list>

#include <gtest/gtest.h>

#include "core/flags.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_bwct.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/usb_test_support.h"

namespace {

// Each test plugs simulated adapters into a simulated bus and runs the driver against them.
// Members are destroyed in reverse order, so the bus scope ends before the devices that were
// plugged into it.
class BwctTest : public ::testing::Test {
 protected:
  // A running driver still holds its handle, so it is stopped before the count. stop_request is
  // global and the giving-up test leaves it at -1; the next test needs 0.
  void TearDown() override {
    driver_run::stop();
    EXPECT_EQ(sim_usb::open_handles(), 0) << "a handle was left open";
    stop_request = 0;
  }
  // A list keeps earlier references valid when a test makes a second device.
  SimBwct& make(int rows = 2, int cols = 16, int product = 0x0002) { return devices.emplace_back(rows, cols, product); }
  int start(SimBwct& device, const std::string& keys, const std::string& layout = "", const std::string& extra = "") {
    sim_usb::plug(device);
    return driver_run::start(usb_test::config("Driver 'BWCT'\n" + keys, layout, extra));
  }

  std::list<SimBwct> devices;
  LogCapture log{1};
  fault::Scope faults;
  sim_usb::Scope buses;
};

TEST_F(BwctTest, DisplayInterfaceByProductOrClass) {
  for (int product : {0x0002, 0x0005}) {
    SCOPED_TRACE(product);
    SimBwct& device = make(4, 16, product);
    ASSERT_EQ(start(device, "Size '16x4'\nContrast 77"), 0) << log.joined();
    EXPECT_EQ(device.claimed, product == 0x0002 ? 0 : 1);
    EXPECT_EQ(device.resets, 1);
    EXPECT_EQ(device.contrast, 77);
    EXPECT_EQ(device.lcd.function_set, 0x29);
    EXPECT_EQ(device.lcd.display_control, 0x0C);
    // Row 3 starts at 0x40 + 16 = 0x50, so column 2 is 0x52. The visible row is 2 blanks, 3
    // letters and 11 blanks.
    write_text(3, 2, "end", 3);  // a 16x4 module continues its rows at 16
    EXPECT_EQ(device.row(3), "  end" + std::string(11, ' '));
    EXPECT_EQ(device.lcd.memory(0x50 + 2, 3), "end");
    EXPECT_EQ(device.wrong_interface, 0);
    // Stopped and unplugged, so that the next pass finds only its own product on the bus.
    driver_run::stop();
    sim_usb::unplug(device);
  }
}

TEST_F(BwctTest, OneRequestPerByte) {
  SimBwct& device = make(4, 20);
  ASSERT_EQ(start(device, "Size '20x4'"), 0);
  int before = device.requests;
  write_text(2, 1, "abc", 3);
  // One request sets the position, then one goes out for each letter. On 20x4, row 2 continues row
  // 0 at 20 = 0x14, so column 1 is 0x15.
  EXPECT_EQ(device.requests - before, 4);
  EXPECT_EQ(device.lcd.memory(0x15, 3), "abc");
  // A glyph row is five dots wide: 0xFF has to arrive as 0x1F.
  const unsigned char bitmap[8] = {0xFF, 0, 0, 0, 0, 0, 0, 1};
  define_char(2, bitmap);
  EXPECT_EQ(device.lcd.glyph(2), (std::vector<unsigned char>{0x1F, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(evaluate_text("LCD::contrast(1000)"), "255");
  EXPECT_EQ(device.contrast, 255);
}

TEST_F(BwctTest, NoAdapter) {
  SimBwct& device = make(2, 16, 0x0005);
  device.descriptor.configs = {{{{0, 0x03, 0x00}}}};  // no display interface
  EXPECT_EQ(start(device, "Size '16x2'"), -1);
  EXPECT_TRUE(log.contains("BWCT: could not find a BWCT USB LCD"));
}

TEST_F(BwctTest, GivesUpAfterMoreThanTwentyFailures) {
  SimBwct& device = make();
  ASSERT_EQ(start(device, "Size '16x2'"), 0);
  // Timeouts, not a lost device: counted, not taken for an outage.
  fault::fail_call("usb.control", 1, ETIMEDOUT, 1000);
  int before = fault::calls("usb.control");
  log.clear();
  // The loop would make 40 requests, but the 21st failure, on the first request of the eleventh
  // write, sets stop_request and the remaining writes send nothing.
  for (int i = 0; i < 20; ++i) write_text(0, 0, "x", 1);  // two requests each
  EXPECT_EQ(fault::calls("usb.control") - before, 21);
  EXPECT_EQ(stop_request, -1);
  int failures = 0, aborts = 0;
  for (const std::string& line : log.all()) {
    failures += line == "BWCT: USB request failed!";
    aborts += line == "BWCT: too many USB errors, aborting.";
  }
  EXPECT_EQ(failures, 21);
  EXPECT_EQ(aborts, 1);
}

TEST_F(BwctTest, SuccessResetsTheCount) {
  SimBwct& device = make();
  ASSERT_EQ(start(device, "Size '16x2'"), 0);
  // Calls 1 to 20 fail, 21 passes and 22 to 41 fail: 40 failures, but no more than 20 in a row.
  // The loop makes 60 requests, so the last 19 pass and the 'y' arrives.
  fault::fail_call("usb.control", 1, ETIMEDOUT, 20);
  fault::fail_call("usb.control", 22, ETIMEDOUT, 20);
  for (int i = 0; i < 30; ++i) write_text(0, 0, "y", 1);
  EXPECT_EQ(stop_request, 0);
  EXPECT_EQ(device.row(0)[0], 'y');
}

TEST_F(BwctTest, UnpluggedAdapterIsGone) {
  SimBwct& device = make();
  std::string widgets = usb_test::counter_widget("T");
  ASSERT_EQ(start(device, "Size '16x2'", "Row1 {\n Col1 'T'\n}", widgets), 0);
  driver_run::run_ms(200);
  sim_usb::unplug(device);
  driver_run::run_ms(30000);
  // Unlike repeated timeouts, a lost device does not end the program.
  EXPECT_EQ(stop_request, 0);
  EXPECT_TRUE(log.contains("display BWCT gone: No such device; looking for it again")) << log.joined();
  int calls = fault::calls("usb.control");
  log.clear();
  driver_run::run_ms(5000);
  EXPECT_EQ(fault::calls("usb.control"), calls) << "nothing is sent any more";
  EXPECT_EQ(driver_run::stop(0), 0);
  EXPECT_TRUE(log.contains("BWCT: shutting down."));
  EXPECT_EQ(device.open_handles, 0);
}

}  // namespace
