// The picoLCD driver against the simulated module: reports for text,
// characters and outputs, the kernel driver detach, start-up failures and a
// module unplugged while the program runs.
#include <cerrno>
#include <list>

#include <gtest/gtest.h>

#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_picolcd.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/usb_test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Each test builds a simulated module, plugs it into the simulated bus and starts the driver from
// configuration text. It then drives the driver through the display hooks, through LCD::
// expressions or by letting simulated time run, and compares what the module recorded (raw
// reports, rows, outputs, claim state) with the expected values. Module, log, faults and bus
// belong to the fixture, so they start fresh for each test. Every test ends with the driver
// stopped and no USB handle left open.
class PicolcdTest : public ::testing::Test {
 protected:
  void TearDown() override {
    driver_run::stop();
    EXPECT_EQ(sim_usb::open_handles(), 0) << "a handle was left open";
  }
  // A list keeps earlier elements in place, so references returned here stay valid when a test
  // makes further modules.
  SimPicolcd& make(int rows = 2, int cols = 20) { return devices.emplace_back(rows, cols); }
  // Plugs the module in before the driver starts, because the driver searches for it during
  // start-up and fails without one.
  int start(SimPicolcd& device, const std::string& keys, const std::string& layout = "",
            const std::string& extra = "") {
    sim_usb::plug(device);
    return driver_run::start(usb_test::config("Driver 'picoLCD'\n" + keys, layout, extra));
  }

  // Members are destroyed in reverse order, so the bus and fault scopes end while the modules
  // still exist.
  std::list<SimPicolcd> devices;
  LogCapture log{1};
  fault::Scope faults;
  sim_usb::Scope buses;
};

TEST_F(PicolcdTest, TextAndCharacterReports) {
  SimPicolcd& device = make();
  ASSERT_EQ(start(device, "Size '20x2'"), 0);
  // Drops the reports sent during start-up, so that index 0 below is the write_text report.
  device.reports.clear();
  write_text(1, 5, "Hi", 2);
  // Rows are five dots wide and only the low five bits are sent: 0xE1 arrives as 0x01 and 0xFF as
  // 0x1F.
  const unsigned char bitmap[8] = {0xE1, 2, 3, 4, 5, 6, 7, 0xFF};
  define_char(6, bitmap);
  ASSERT_EQ(device.reports.size(), 2u);
  // A text report is 0x98, row, column and length, followed by the characters.
  EXPECT_EQ(device.reports[0], (Bytes{0x98, 0x01, 0x05, 0x02, 'H', 'i'}));
  EXPECT_EQ(device.reports[1], (Bytes{0x9C, 6, 0x01, 2, 3, 4, 5, 6, 7, 0x1F}));
  EXPECT_EQ(device.row(1), "     Hi             ");
}

TEST_F(PicolcdTest, WideRunsSplitIntoReportsOf64) {
  SimPicolcd& device = make(1, 80);
  ASSERT_EQ(start(device, "Size '80x1'"), 0);
  device.reports.clear();
  std::string text(70, 'x');
  write_text(0, 2, text.c_str(), 70);
  ASSERT_EQ(device.reports.size(), 2u);
  EXPECT_EQ(device.reports[0].size(), 4u + 64);
  // The second report continues at column 2 + 64 = 66 with the remaining 70 - 64 = 6 characters.
  EXPECT_EQ(device.reports[1], (Bytes{0x98, 0, 66, 6, 'x', 'x', 'x', 'x', 'x', 'x'}));
  EXPECT_EQ(device.row(0), "  " + text + std::string(8, ' '));
  EXPECT_EQ(device.bad_reports, 0);
}

// The cases share one running module, so their order matters: each expected state includes what
// earlier calls left. Output numbers clamp to 1..8 and values to 0 or 1, so gpo(12, 5) sets bit 7
// (0x80) and gpo(-4, -4) clears bit 0. Contrast and backlight read -1 until the first call that
// sets them.
TEST_F(PicolcdTest, FunctionsClampAndSend) {
  SimPicolcd& device = make();
  ASSERT_EQ(start(device, "Size '20x2'"), 0);
  struct Case {
    const char* expression;
    const char* result;
    int outputs, contrast, backlight;
  } cases[] = {
      {"LCD::gpo(3, 1)", "1", 0x08, -1, -1},       {"LCD::gpo(3, 0)", "0", 0x00, -1, -1},
      {"LCD::gpo(12, 5)", "1", 0x80, -1, -1},      {"LCD::gpo(-4, -4)", "0", 0x80, -1, -1},
      {"LCD::gpo(0, 1)", "1", 0x81, -1, -1},       {"LCD::gpo(-4, -4)", "0", 0x80, -1, -1},
      {"LCD::backlight(255)", "255", 0x80, -1, 255}, {"LCD::backlight(300)", "255", 0x80, -1, 255},
      {"LCD::backlight(128)", "128", 0x80, -1, 128}, {"LCD::backlight(-1)", "0", 0x80, -1, 0},
      {"LCD::contrast(300)", "255", 0x80, 255, 0}, {"LCD::contrast(7.9)", "7", 0x80, 7, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate_text(c.expression), c.result) << c.expression;
    EXPECT_EQ(device.outputs, c.outputs) << c.expression;
    EXPECT_EQ(device.contrast, c.contrast) << c.expression;
    EXPECT_EQ(device.backlight, c.backlight) << c.expression;
  }
}

TEST_F(PicolcdTest, GpoWidgetsDriveTheLeds) {
  SimPicolcd& device = make();
  std::string widget = "Widget G {\n class 'GPO'\n expression 1\n update 100\n}\n";
  ASSERT_EQ(start(device, "Size '20x2'", "GPO4 'G'", widget), 0);
  driver_run::run_ms(200);
  // GPO4 is the fourth output, which is bit 3, hence 0x08.
  EXPECT_EQ(device.outputs, 0x08);
}

TEST_F(PicolcdTest, KernelDriverIsDetachedBeforeTheClaim) {
  SimPicolcd& device = make();
  device.kernel_driver = "usbhid";
  ASSERT_EQ(start(device, "Size '20x2'\nContrast 20\nBacklight 200"), 0) << log.joined();
  EXPECT_TRUE(log.contains("picoLCD: interface 0 already claimed by 'usbhid'"));
  EXPECT_TRUE(log.contains("picoLCD: attempting to detach driver..."));
  EXPECT_TRUE(log.contains("picoLCD: Manufacturer='mini-box.com' Product='picoLCD 20x2' SerialNumber='0001'"));
  EXPECT_TRUE(log.contains("Setting contrast to 20"));
  EXPECT_TRUE(device.kernel_driver.empty());
  EXPECT_EQ(device.claimed, 0);
  EXPECT_EQ(device.configuration, 1);
  EXPECT_EQ(device.altsetting, 0);
  EXPECT_EQ(device.contrast, 20);
  EXPECT_EQ(device.backlight, 200);
}

// Every module has a kernel driver attached, so the detach and claim steps are reached once the
// size is accepted and a module is found.
TEST_F(PicolcdTest, StartFailures) {
  struct Case {
    const char* keys;
    const char* fail;  // fault to arm, or null
    bool plugged;
    const char* message;
  } cases[] = {
      {"", nullptr, true, "picoLCD: no 'Display:D.Size' entry from"},
      {"Size '0x2'", nullptr, true, "picoLCD: bad Display:D.Size '0x2' from"},
      {"Size '20x2'", nullptr, false, "picoLCD: could not find a picoLCD"},
      {"Size '20x2'", "usb.detach", true, "picoLCD: usb_detach_kernel_driver_np() failed!"},
      // The node that could not be claimed, with the system error.
      {"Size '20x2'", "usb.claim", true, "picoLCD: /dev/bus/usb/001/004: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SimPicolcd& device = make();
    device.kernel_driver = "usbhid";
    if (c.fail != nullptr) fault::fail_call(c.fail, 1, EIO);
    log.clear();
    if (c.plugged) {
      EXPECT_EQ(start(device, c.keys), -1);
    } else {
      // Bypasses the fixture's start(), which would plug the module in.
      EXPECT_EQ(driver_run::start(usb_test::config("Driver 'picoLCD'\n" + std::string(c.keys))), -1);
    }
    EXPECT_TRUE(log.contains(c.message)) << log.joined();
    // Checked before stop(), so a failed start has to close its handle by itself.
    EXPECT_EQ(sim_usb::open_handles(), 0);
    driver_run::stop();
    // Unplugging and resetting the faults keep this case's module and armed failure out of the
    // next one.
    sim_usb::unplug(device);
    fault::reset();
  }
}

TEST_F(PicolcdTest, UnpluggedModuleIsGone) {
  SimPicolcd& device = make();
  std::string widgets = usb_test::counter_widget("T");
  ASSERT_EQ(start(device, "Size '20x2'", "Row1 {\n Col1 'T'\n}", widgets), 0);
  driver_run::run_ms(300);
  sim_usb::unplug(device);
  // Counted after the unplug, so a report sent to the absent module would show up as a difference.
  int reports = static_cast<int>(device.reports.size());
  log.clear();
  driver_run::run_ms(3000);
  EXPECT_EQ(static_cast<int>(device.reports.size()), reports);
  // The whole log is compared: three seconds without the module must give this one line, not one
  // per update or search.
  EXPECT_EQ(log.all(), (std::vector<std::string>{"display picoLCD gone: No such device; looking for it again"}));
  EXPECT_EQ(driver_run::stop(0), 0);
  EXPECT_EQ(device.open_handles, 0);
}

// A module comes back by its serial number: another picoLCD plugged in
// meanwhile is not taken for the one that went.
TEST_F(PicolcdTest, AnotherModuleIsNotTakenForTheOneThatWent) {
  SimPicolcd& first = make();
  std::string widgets = usb_test::counter_widget("T");
  ASSERT_EQ(start(first, "Size '20x2'", "Row1 {\n Col1 'T'\n}", widgets), 0);
  driver_run::run_ms(300);
  sim_usb::unplug(first);
  SimPicolcd& other = make();
  // String 3 is the serial number, '0001' by default; it has to differ before the module is
  // plugged in.
  other.strings[3] = "0002";
  sim_usb::plug(other);
  driver_run::run_ms(8000);
  EXPECT_FALSE(log.contains("display picoLCD is back")) << log.joined();
  EXPECT_EQ(other.open_handles, 0);
  sim_usb::unplug(other);
  // A new object with the default serial number, so the match rests on that number and not on the
  // simulated device itself.
  SimPicolcd& same = make();
  sim_usb::plug(same);
  driver_run::run_ms(8000);
  EXPECT_TRUE(log.contains("display picoLCD is back")) << log.joined();
  // The new module has to receive the layout again, so the counter's cells must not be blank.
  EXPECT_NE(same.row(0).substr(0, 4), "    ");
}

TEST_F(PicolcdTest, QuitClearsAndSaysGoodbye) {
  SimPicolcd& device = make(4, 20);
  ASSERT_EQ(start(device, "Size '20x4'"), 0);
  write_text(0, 0, "busy", 4);
  int clears = device.clears;
  driver_run::stop(0);
  EXPECT_EQ(device.clears, clears + 1);
  // Eight characters centred in 20 columns leave (20 - 8) / 2 = 6 blanks on each side.
  EXPECT_EQ(device.row(2), "      goodbye!      ");
  EXPECT_EQ(device.claimed, -1);
  EXPECT_EQ(device.open_handles, 0);
}

}  // namespace
