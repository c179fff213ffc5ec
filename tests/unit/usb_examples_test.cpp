// The example configurations of the USB displays start against their
// simulated device, draw their layout and stop without an error.
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/sim/driver_run.h"
#include "tests/sim/sim_bwct.h"
#include "tests/sim/sim_lcd2usb.h"
#include "tests/sim/sim_picolcd.h"
#include "tests/sim/sim_trefon.h"
#include "tests/sim/sim_usbhub.h"
#include "tests/sim/sim_usblcd.h"
#include "tests/unit/log_capture.h"

namespace {

// Streaming an unopened file's buffer adds nothing, so a missing example comes back as an empty
// string, which the test asserts against before any driver starts.
std::string example(const std::string& name) {
  std::ifstream file(std::string(STATORIUM_SOURCE_DIR) + "/examples/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(UsbExamples, StartDrawAndStop) {
  struct Case {
    const char* file;
    std::unique_ptr<SimUsbDevice> device;
  };
  Case cases[] = {
      {"LCD2USB.conf", std::make_unique<SimLcd2usb>(4, 20)}, {"picoLCD.conf", std::make_unique<SimPicolcd>(2, 20)},
      {"BWCT.conf", std::make_unique<SimBwct>(2, 16)},       {"TREFON.conf", std::make_unique<SimTrefon>(4, 20)},
      {"USBLCD.conf", std::make_unique<SimUsblcd>(2, 20)},   {"USBHUB.conf", std::make_unique<SimUsbhub>(4)},
  };
  // The scope and the log capture are built anew for each example, so neither devices nor messages
  // carry over from the one before.
  for (Case& c : cases) {
    SCOPED_TRACE(c.file);
    sim_usb::Scope buses;
    LogCapture log;  // errors only
    // The simulated device has to be plugged in before the start, because the driver looks for it
    // while starting.
    sim_usb::plug(*c.device);
    std::string text = example(c.file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(driver_run::start(text), 0) << log.joined();
    driver_run::run_ms(3000);
    EXPECT_EQ(driver_run::stop(), 0);
    EXPECT_TRUE(log.all().empty()) << log.joined();
    EXPECT_GT(c.device->requests, 0);
    // Checked after stop(): a handle still open here would mean the driver had not closed the
    // device it opened.
    EXPECT_EQ(c.device->open_handles, 0);
  }
}

}  // namespace
