// The USBHUB driver against the simulated hub: port indicator colours as
// outputs, the hub identity settings and the descriptor checks.
#include <list>

#include <gtest/gtest.h>

#include "drivers/generic/layers/gpio.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_usbhub.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/usb_test_support.h"

namespace {

// Runs the driver against hubs kept in a std::list, whose elements never move, so a reference from
// make() holds while more hubs are added. TearDown runs before the members are destroyed, so the
// driver stops while the simulated hubs still exist.
class UsbhubTest : public ::testing::Test {
 protected:
  void TearDown() override {
    driver_run::stop();
    EXPECT_EQ(sim_usb::open_handles(), 0) << "a handle was left open";
  }
  SimUsbhub& make(int ports = 4, bool indicators = true) { return devices.emplace_back(ports, indicators); }
  // Plugs the hub in first, because the driver looks for it while starting. Empty keys leave the
  // identity settings at their defaults.
  int start(SimUsbhub& hub, const std::string& keys, int quiet = 1, const std::string& layout = "",
            const std::string& extra = "") {
    sim_usb::plug(hub);
    return driver_run::start(usb_test::config("Driver 'USBHUB'\n" + keys, layout, extra), quiet);
  }

  std::list<SimUsbhub> devices;
  LogCapture log{2};
  fault::Scope faults;
  sim_usb::Scope buses;
};

TEST_F(UsbhubTest, IndicatorColours) {
  SimUsbhub& hub = make(4);
  ASSERT_EQ(start(hub, ""), 0);
  EXPECT_EQ(GPOS, 4);
  EXPECT_TRUE(log.contains("drv_USBHUB: USBHUB: HUB claims to have 4 ports. Configuring them as GPOs"));
  EXPECT_EQ(hub.colour, (std::vector<int>{0, 0, 0, 0})) << "the layer starts every output at 0: automatic";
  // The rows build on one another: colours is the state of the whole hub after the call, not just
  // of the port set. Values 4 and -1 are refused with -1 and leave port 2 at 0.
  struct Case {
    int port, value, result;
    std::vector<int> colours;
  } cases[] = {
      {0, 2, 0, {2, 0, 0, 0}},  {3, 1, 0, {2, 0, 0, 1}},   {1, 3, 0, {2, 3, 0, 1}},
      {2, 4, -1, {2, 3, 0, 1}}, {2, -1, -1, {2, 3, 0, 1}}, {0, 0, 0, {0, 3, 0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set_gpo(c.port, c.value), c.result) << c.port << " " << c.value;
    EXPECT_EQ(hub.colour, c.colours) << c.port << " " << c.value;
  }
  EXPECT_TRUE(log.contains("USBHUB: value 4 out of range (0..3)"));
}

TEST_F(UsbhubTest, GreetsGreenAndLeavesAmber) {
  SimUsbhub& hub = make(2);
  // With quiet 0 the start takes a port through 2 and 3 after the layer's 0; stop(0) then adds 1
  // and ends at 0.
  ASSERT_EQ(start(hub, "", 0), 0);
  EXPECT_EQ(hub.history[0], (std::vector<int>{0, 2, 3}));
  driver_run::stop(0);
  EXPECT_EQ(hub.history[1], (std::vector<int>{0, 2, 3, 1, 0}));
  EXPECT_TRUE(log.contains("USBHUB: shutdown complete."));
}

TEST_F(UsbhubTest, GpoWidgetSetsAPort) {
  SimUsbhub& hub = make(3);
  std::string widget = "Widget G {\n class 'GPO'\n expression 2\n update 100\n}\n";
  // GPO2 counts from one, so the widget's value 2 lands in colour[1].
  ASSERT_EQ(start(hub, "", 1, "GPO2 'G'", widget), 0);
  driver_run::run_ms(200);
  EXPECT_EQ(hub.colour, (std::vector<int>{0, 2, 0}));
}

TEST_F(UsbhubTest, FailedRequestIsReported) {
  SimUsbhub& hub = make(2);
  ASSERT_EQ(start(hub, ""), 0);
  // ETIMEDOUT is 110 on Linux; the log shows it negated.
  fault::fail_call("usb.control", 1, ETIMEDOUT);
  EXPECT_EQ(set_gpo(1, 2), -1);
  EXPECT_TRUE(log.contains("USBHUB: usb_control_msg failed with -110"));
  sim_usb::unplug(hub);
  set_gpo(1, 2);
  EXPECT_TRUE(log.contains("display USBHUB gone: No such device; looking for it again")) << log.joined();
  // The hub is still unplugged here, yet stopping must succeed and the old handle must be closed.
  EXPECT_EQ(driver_run::stop(0), 0);
  EXPECT_EQ(hub.open_handles, 0);
}

TEST_F(UsbhubTest, StartFailures) {
  // Length 9 and class 9 are the accepted values. '409' lacks the 0x prefix and '0x58g' ends in a
  // letter that is no hex digit, so both are refused as text; '0x0410' is well formed but matches
  // no plugged hub.
  struct Case {
    const char* keys;
    int ports;
    bool indicators;
    int descriptor_length, device_class;
    const char* message;
  } cases[] = {
      {"Vendor '409'", 4, true, 9, 9, "USBHUB: Strange Vendor Speci"},
      {"Vendor ''", 4, true, 9, 9, "USBHUB: Strange Vendor Speci"},
      {"Product '0x58g'", 4, true, 9, 9, "USBHUB: Strange Product Speci"},
      {"Vendor '0x0410'", 4, true, 9, 9, "USBHUB: could not find a USB HUB"},
      {"", 4, true, 9, 0, "USBHUB: the specified device claims to be no HUB"},
      {"", 4, true, 8, 9, "USBHUB: hub_get_descriptor failed with 8"},
      {"", 4, false, 9, 9, "USBHUB: HUB claims to have no Indicator LEDs (Characteristics 0x0009). Bailing out."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SimUsbhub& hub = make(c.ports, c.indicators);
    hub.descriptor_length = c.descriptor_length;
    hub.descriptor.device_class = c.device_class;
    log.clear();
    EXPECT_EQ(start(hub, c.keys), -1);
    EXPECT_TRUE(log.contains(c.message)) << log.joined();
    // Checked before stop(), so the failed start itself must have closed the handle.
    EXPECT_EQ(sim_usb::open_handles(), 0);
    driver_run::stop();
    // Without this, the next row's start could find the previous row's hub on the bus.
    sim_usb::unplug(hub);
  }
  EXPECT_TRUE(log.contains("USBHUB: HUB claims to have no Indicator LEDs"));
}

TEST_F(UsbhubTest, OtherIdentity) {
  SimUsbhub& hub = make(7);
  hub.descriptor.vendor = 0x05E3;
  hub.descriptor.product = 0x0610;
  ASSERT_EQ(start(hub, "Vendor '0x05e3'\nProduct '0X0610'"), 0) << log.joined();
  EXPECT_TRUE(log.contains("USBHUB: scanning for an USB HUB (0x05e3:0x0610)..."));
  EXPECT_TRUE(log.contains("USBHUB: found USBHUB V01.00 on bus 001 device 008"));
  EXPECT_EQ(GPOS, 7);
}

}  // namespace
