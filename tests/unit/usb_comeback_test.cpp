// Every USB display pulled out under a running layout and plugged in again
// (another device number, another bus): meanwhile the timers keep their
// rate and nothing is sent; then the device shows the whole screen and its
// settings again, and the log has one line for the outage and one for the
// return.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "core/flags.h"
#include "drivers/generic/layers/gpio.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_bwct.h"
#include "tests/sim/sim_lcd2usb.h"
#include "tests/sim/sim_picolcd.h"
#include "tests/sim/sim_trefon.h"
#include "tests/sim/sim_usbhub.h"
#include "tests/sim/sim_usblcd.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/usb_test_support.h"

namespace {

// One simulated device of a case, as the test handles it.
struct Device {
  virtual ~Device() = default;
  virtual void plug(const std::string& bus) = 0;
  virtual void unplug() = 0;
  virtual std::string row(int r) const = 0;
  virtual int setting() const = 0;  // the setting the case configures, as the device holds it
};

template <typename Sim>
struct UsbDevice : Device {
  UsbDevice(std::function<int(const Sim&)> read, const std::string& name) : sim(2, 16), read_setting(read) {
    sim.descriptor.name = name;
  }
  ~UsbDevice() override { unplug(); }
  void plug(const std::string& bus) override { sim_usb::plug(sim, bus); }
  void unplug() override {
    if (sim.present) sim_usb::unplug(sim);
  }
  std::string row(int r) const override { return sim.row(r); }
  int setting() const override { return read_setting(sim); }
  Sim sim;
  std::function<int(const Sim&)> read_setting;
};

// USBLCD through the kernel driver's file: pulled out, the file goes.
struct FileDevice : Device {
  explicit FileDevice(const std::string& path) : sim(2, 16) { sim.attach_file(path); }
  void plug(const std::string&) override { sim.file_present = true; }
  void unplug() override { sim.file_present = false; }
  std::string row(int r) const override { return sim.row(r); }
  int setting() const override { return sim.lcd.function_set; }
  SimUsblcd sim;
};

struct Case {
  const char* driver;
  std::string keys;
  int setting;  // what setting() reads once the device is set up
  std::function<std::unique_ptr<Device>(const std::string& name)> make;
};

template <typename Sim>
std::function<std::unique_ptr<Device>(const std::string&)> usb(std::function<int(const Sim&)> read) {
  return [read](const std::string& name) { return std::make_unique<UsbDevice<Sim>>(read, name); };
}

class UsbComebackTest : public ::testing::Test {
 protected:
  void TearDown() override {
    driver_run::stop();
    stop_request = 0;
  }
  LogCapture log{1};
  fault::Scope faults;
  sim_usb::Scope buses;
};

TEST_F(UsbComebackTest, DisplayThatGoesAwayComesBack) {
  const std::string file = "/dev/usb/statorium-test-lcd";
  const Case cases[] = {
      {"LCD2USB", "Contrast 40", 40, usb<SimLcd2usb>([](const SimLcd2usb& d) { return d.contrast; })},
      {"picoLCD", "Contrast 40", 40, usb<SimPicolcd>([](const SimPicolcd& d) { return d.contrast; })},
      {"BWCT", "Contrast 40", 40, usb<SimBwct>([](const SimBwct& d) { return d.contrast; })},
      {"TREFON", "Backlight 0", 0, usb<SimTrefon>([](const SimTrefon& d) { return d.backlight; })},
      {"USBLCD", "Port 'libusb'", 0x29, usb<SimUsblcd>([](const SimUsblcd& d) { return d.lcd.function_set; })},
      {"USBLCD", "Port '" + file + "'", 0x29,
       [&file](const std::string&) { return std::make_unique<FileDevice>(file); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + c.keys);
    log.clear();
    std::unique_ptr<Device> first = c.make("003");
    first->plug("001");
    std::string widgets = usb_test::text_widget("Hello", "'Hello'", 5) + usb_test::counter_widget("Beat");
    ASSERT_EQ(driver_run::start(usb_test::config("Driver '" + std::string(c.driver) + "'\nSize '16x2'\n" + c.keys,
                                                 "Row1 {\n Col1 'Hello'\n}\nRow2 {\n Col1 'Beat'\n}", widgets)),
              0)
        << log.joined();
    driver_run::run_ms(300);
    ASSERT_EQ(first->row(0).substr(0, 5), "Hello");

    first->unplug();
    driver_run::run_ms(500);
    EXPECT_EQ(log.count_starting(std::string("display ") + c.driver + " gone: "), 1) << log.joined();
    double beats = evaluate_number("n");
    driver_run::run_ms(4000);
    EXPECT_GE(evaluate_number("n") - beats, 32) << "the heartbeat keeps its rate while the display is away";

    first.reset();
    std::unique_ptr<Device> second = c.make("042");
    second->plug("002");
    driver_run::run_ms(8000);
    EXPECT_EQ(log.count_starting(std::string("display ") + c.driver + " is back"), 1) << log.joined();
    EXPECT_EQ(log.count_starting("display "), 2) << log.joined();
    EXPECT_EQ(second->row(0).substr(0, 5), "Hello");
    EXPECT_NE(second->row(1).substr(0, 4), "    ") << "the counter is drawn again";
    EXPECT_EQ(second->setting(), c.setting);
    EXPECT_EQ(stop_request, 0);
    driver_run::stop();
    EXPECT_EQ(sim_usb::open_handles(), 0);
  }
}

// A device that is there but may not be opened (no permission on its node)
// is named with its node and the system error, and not reported missing.
TEST_F(UsbComebackTest, FoundButNotOpenedNamesTheNode) {
  const Case cases[] = {
      {"LCD2USB", "", 0, usb<SimLcd2usb>([](const SimLcd2usb&) { return 0; })},
      {"picoLCD", "", 0, usb<SimPicolcd>([](const SimPicolcd&) { return 0; })},
      {"BWCT", "", 0, usb<SimBwct>([](const SimBwct&) { return 0; })},
      {"TREFON", "", 0, usb<SimTrefon>([](const SimTrefon&) { return 0; })},
      {"USBLCD", "Port 'libusb'", 0, usb<SimUsblcd>([](const SimUsblcd&) { return 0; })},
  };
  for (const char* call : {"usb.open", "usb.claim"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.driver) + " " + call);
      log.clear();
      std::unique_ptr<Device> device = c.make("017");
      device->plug("003");
      fault::fail_call(call, 1, EACCES);
      EXPECT_EQ(driver_run::start(usb_test::config("Driver '" + std::string(c.driver) + "'\nSize '16x2'\n" + c.keys)),
                -1);
      EXPECT_TRUE(log.contains(std::string(c.driver) + ": /dev/bus/usb/003/017: Permission denied")) << log.joined();
      EXPECT_FALSE(log.contains("could not find")) << log.joined();
      EXPECT_FALSE(log.contains("failed!")) << log.joined();
      driver_run::stop();
      fault::reset();
      EXPECT_EQ(sim_usb::open_handles(), 0);
    }
  }
}

// The hub has no screen: its port indicators come back as they were.
TEST_F(UsbComebackTest, HubGetsItsIndicatorsBack) {
  auto first = std::make_unique<SimUsbhub>(3);
  sim_usb::plug(*first);
  std::string widget = "Widget G {\n class 'GPO'\n expression 2\n update 100\n}\n";
  ASSERT_EQ(driver_run::start(usb_test::config("Driver 'USBHUB'", "GPO2 'G'", widget)), 0) << log.joined();
  driver_run::run_ms(200);
  ASSERT_EQ(first->colour, (std::vector<int>{0, 2, 0}));
  sim_usb::unplug(*first);
  driver_run::run_ms(200);
  EXPECT_EQ(log.count_starting("display USBHUB gone: "), 1) << log.joined();
  first.reset();
  auto second = std::make_unique<SimUsbhub>(3);
  second->descriptor.name = "042";
  sim_usb::plug(*second, "002");
  driver_run::run_ms(3000);
  EXPECT_EQ(log.count_starting("display USBHUB is back"), 1) << log.joined();
  EXPECT_EQ(second->colour, (std::vector<int>{0, 2, 0}));
  driver_run::stop();
  sim_usb::unplug(*second);
}

}  // namespace
