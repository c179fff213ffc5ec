// The LCD2USB driver against the simulated adapter: where rows land on one
// and two controllers, the requests that carry the bytes, the buttons, and a
// device that fails once, twice or goes away while the program runs.
#include <cerrno>
#include <list>

#include <gtest/gtest.h>

#include "core/flags.h"
#include "drivers/generic/layers/keypad.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_lcd2usb.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/usb_test_support.h"

namespace {

using Request = SimLcd2usb::Request;

// Runs the driver against a simulated USB adapter and checks both ends: the control requests the
// adapter records, and the text, glyphs and settings it is left with. Usually make() builds a
// device, start() plugs it in and starts the driver with a generated configuration, and
// write_text(), run_ms() or evaluate_text() then drive it. These act on one running driver, so a
// test that loops over cases stops it and unplugs the device before the next case. Faults count
// calls from the moment they are armed, so they are set just before the step that should fail.
class Lcd2usbTest : public ::testing::Test {
 protected:
  // The driver stops first, because while it runs it holds a handle and the count would not be
  // zero. stop_request is a global that the failure tests leave at -1; it is reset so that the
  // next test does not begin with a stop pending.
  void TearDown() override {
    driver_run::stop();
    EXPECT_EQ(sim_usb::open_handles(), 0) << "a handle was left open";
    stop_request = 0;
  }
  // The device is plugged in first because the driver looks for its adapter while starting.
  // Returns 0 on success and -1 when the driver refuses to start.
  int start(SimLcd2usb& device, const std::string& keys, const std::string& layout = "",
            const std::string& extra = "") {
    sim_usb::plug(device);
    return driver_run::start(usb_test::config("Driver 'LCD2USB'\n" + keys, layout, extra));
  }

  // Devices live until the driver has stopped.
  SimLcd2usb& make(int rows, int cols, int installed = 1) { return devices.emplace_back(rows, cols, installed); }

  // A list never moves its elements, so a reference from make() stays valid when a test adds
  // another device. Members are destroyed in reverse order, so the buses scope ends while the
  // devices still exist.
  std::list<SimLcd2usb> devices;
  LogCapture log{1};
  fault::Scope faults;
  sim_usb::Scope buses;
};

// Each row shows its own text: where the rows of each size live.
TEST_F(Lcd2usbTest, RowsLandOnTheirControllerAndAddress) {
  // installed is a bit mask: 1 is controller 0, 2 is controller 1 and 3 is both. Only the 4x40
  // case needs both, because rows 2 and 3 are on the second controller there.
  struct Case {
    int rows, cols, installed;
  } cases[] = {{2, 16, 1}, {4, 20, 1}, {4, 16, 1}, {4, 40, 3}, {2, 40, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    SimLcd2usb& device = make(c.rows, c.cols, c.installed);
    std::string layout, widgets;
    // The configuration counts rows and columns from 1, the simulator from 0. Row1 with Col2 is
    // therefore row(0) with one blank in front of the text.
    for (int r = 0; r < c.rows; ++r) {
      std::string name = "R" + std::to_string(r);
      layout += "Row" + std::to_string(r + 1) + " {\n Col2 '" + name + "'\n}\n";
      widgets += usb_test::text_widget(name, "'row" + std::to_string(r) + "'", 4);
    }
    ASSERT_EQ(start(device, "Size '" + std::to_string(c.cols) + "x" + std::to_string(c.rows) + "'", layout, widgets),
              0);
    driver_run::run_ms(200);
    for (int r = 0; r < c.rows; ++r) {
      // One blank, four characters of text and cols - 5 blanks fill the row exactly; for 16
      // columns that is 1 + 4 + 11. Comparing the whole row also catches text that strayed in from
      // another row.
      std::string expected = " row" + std::to_string(r) + std::string(static_cast<std::size_t>(c.cols - 5), ' ');
      EXPECT_EQ(device.row(r), expected) << "row " << r;
    }
    driver_run::stop();
    sim_usb::unplug(device);
  }
}

TEST_F(Lcd2usbTest, UpToFourBytesTravelInOneRequest) {
  SimLcd2usb& device = make(4, 20);
  ASSERT_EQ(start(device, "Size '20x4'"), 0);
  write_text(0, 0, "", 0);  // sends what start-up left queued
  // Emptied so that the indexes below count only the requests of the next write.
  device.sent.clear();
  write_text(0, 3, "abcde", 5);
  // wValue/wIndex bytes beyond the count keep what the queue held before.
  ASSERT_EQ(device.sent.size(), 3u);
  // 0x28 is the command code 0x20 plus 0x08, the bit for controller 0. The value is the HD44780
  // address instruction: 0x80 plus column 3 gives 0x83.
  EXPECT_EQ(device.sent[0].request, 0x28);
  EXPECT_EQ(device.sent[0].value & 0xFF, 0x83);
  // A data request is 0x40 plus the controller bit plus the byte count less one: 0x40 + 0x08 + 3 =
  // 0x4B for four bytes. Characters are packed low byte first, so 'a' (0x61) and 'b' (0x62) become
  // 0x6261. The fifth character needs a request of its own, 0x48.
  EXPECT_EQ(device.sent[1], (Request{0x4B, 0x6261, 0x6463}));
  EXPECT_EQ(device.sent[2].request, 0x48);
  EXPECT_EQ(device.sent[2].value & 0xFF, 0x65);
  EXPECT_EQ(device.row(0).substr(0, 8), "   abcde");
}

TEST_F(Lcd2usbTest, OnlyControllerOneInstalled) {
  SimLcd2usb& device = make(4, 40, 2);
  ASSERT_EQ(start(device, "Size '40x4'"), 0);
  EXPECT_TRUE(log.contains("LCD2USB: installed controllers:  CTRL1"));
  write_text(0, 0, "", 0);
  device.sent.clear();
  write_text(2, 0, "xy", 2);  // rows 2 and 3 belong to controller 1
  write_text(0, 0, "ab", 2);  // controller 0 is not there: no controller bits
  ASSERT_EQ(device.sent.size(), 4u);
  // Controller 1 has the bit 0x10, so the address command is 0x20 + 0x10 = 0x30 and two data bytes
  // go out as 0x40 + 0x10 + 1 = 0x51.
  EXPECT_EQ(device.sent[0].request, 0x30);
  // Two characters fit in the value, so the index is compared with itself to leave it out of the
  // check.
  EXPECT_EQ(device.sent[1], (Request{0x51, 0x7978, device.sent[1].index}));
  // With no controller bit the codes shrink to 0x20 and 0x40 + 1 = 0x41. The requests are still
  // sent, but they select no controller.
  EXPECT_EQ(device.sent[2].request, 0x20);
  EXPECT_EQ(device.sent[3].request, 0x41);
  EXPECT_EQ(device.row(2).substr(0, 2), "xy");
  // The clear at start went to both controllers, masked to the one present.
  EXPECT_GE(device.ctrl[1].clears, 1);
  EXPECT_EQ(device.ctrl[0].clears, 0);
}

TEST_F(Lcd2usbTest, UserCharactersGoToBothControllers) {
  SimLcd2usb& device = make(4, 40, 3);
  ASSERT_EQ(start(device, "Size '40x4'"), 0);
  const unsigned char bitmap[8] = {0xFF, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x1F, 0xE0};
  define_char(3, bitmap);
  // A character cell is five pixels wide, so only the low five bits of a row survive: 0xFF becomes
  // 0x1F and 0xE0 becomes 0x00.
  const std::vector<unsigned char> expected = {0x1F, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x1F, 0x00};
  EXPECT_EQ(device.ctrl[0].glyph(3), expected);
  EXPECT_EQ(device.ctrl[1].glyph(3), expected);
}

TEST_F(Lcd2usbTest, StartFailures) {
  struct Case {
    const char* keys;
    int installed;
    const char* message;
  } cases[] = {
      {"", 1, "LCD2USB: no 'Display:D.Size' entry from"},
      {"Size '20'", 1, "LCD2USB: bad Display:D.Size '20' from"},
      {"Size '20x4'\nBus 'nowhere'", 1, "LCD2USB: could not find a LCD2USB USB LCD"},
      {"Size '20x4'\nDevice '099'", 1, "LCD2USB: could not find a LCD2USB USB LCD"},
      {"Size '20x4'", 0, "LCD2USB: no controllers found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SimLcd2usb& device = make(4, 20, c.installed);
    log.clear();
    EXPECT_EQ(start(device, c.keys), -1);
    EXPECT_TRUE(log.contains(c.message)) << log.joined();
    // Checked before stop(), so the failed start itself must have closed the handle. This matters
    // most with no controllers, where the adapter is found and then given up.
    EXPECT_EQ(sim_usb::open_handles(), 0);
    driver_run::stop();
    sim_usb::unplug(device);
  }
}

TEST_F(Lcd2usbTest, BusAndDeviceChooseTheAdapter) {
  SimLcd2usb& first = make(2, 16);
  SimLcd2usb& second = make(2, 16);
  second.descriptor.name = "009";
  sim_usb::plug(first, "001");
  sim_usb::plug(second, "002");
  // start() is not used here because it would plug the device in without naming a bus. The wanted
  // adapter is plugged in second, so a driver that simply took the first one would fail the handle
  // counts below.
  ASSERT_EQ(driver_run::start(usb_test::config("Driver 'LCD2USB'\nSize '16x2'\nBus '002'\nDevice '009'")), 0);
  EXPECT_TRUE(log.contains("LCD2USB: scanning for bus id: 002"));
  EXPECT_TRUE(log.contains("LCD2USB: scanning for device id: 009"));
  EXPECT_TRUE(log.contains("LCD2USB: found LCD2USB interface on bus 002 device 009")) << log.joined();
  EXPECT_EQ(second.open_handles, 1);
  EXPECT_EQ(first.open_handles, 0);
}

TEST_F(Lcd2usbTest, StartUpReadsAndSettings) {
  SimLcd2usb& device = make(2, 16);
  device.bad_echo = true;
  // The major number is in the low byte and the minor in the high byte, printed with two digits.
  device.version = 0x0501;  // 1.05
  ASSERT_EQ(start(device, "Size '16x2'\nContrast 40\nBrightness 200"), 0);
  EXPECT_TRUE(log.contains("LCD2USB: ERROR, 100 out of 100 echo transfers failed!"));
  EXPECT_TRUE(log.contains("LCD2USB: firmware version 1.05"));
  EXPECT_EQ(device.contrast, 40);
  EXPECT_EQ(device.brightness, 200);
  // The function returns the value after limiting it to 0..255, and the device must receive that
  // same value: 300 becomes 255 and -3.7 becomes 0.
  EXPECT_EQ(evaluate_text("LCD::contrast(300)"), "255");
  EXPECT_EQ(device.contrast, 255);
  EXPECT_EQ(evaluate_text("LCD::brightness(-3.7)"), "0");
  EXPECT_EQ(device.brightness, 0);
}

TEST_F(Lcd2usbTest, EchoAndVersionFailuresOnlyLog) {
  SimLcd2usb& device = make(2, 16);
  // A timeout is no outage: it is not retried.
  fault::fail_call("usb.control", 1, ETIMEDOUT);  // the first echo transfer ends the echo test
  fault::fail_call("usb.control", 2, ETIMEDOUT);  // firmware version
  ASSERT_EQ(start(device, "Size '16x2'"), 0);
  EXPECT_TRUE(log.contains("LCD2USB: USB request failed!"));
  EXPECT_FALSE(log.contains("echo test successful"));
  EXPECT_TRUE(log.contains("LCD2USB: unable to read firmware version")) << log.joined();
}

TEST_F(Lcd2usbTest, FullBlockUnlessAsc255bug) {
  for (int bug : {0, 1}) {
    SCOPED_TRACE(bug);
    SimLcd2usb& device = make(2, 16);
    std::string bar = "Widget B {\n class 'Bar'\n expression 100\n min 0\n max 100\n length 4\n update 100\n}\n";
    ASSERT_EQ(start(device, "Size '16x2'\nasc255bug " + std::to_string(bug), "Row1 {\n Col1 'B'\n}", bar), 0);
    driver_run::run_ms(200);
    // Plain char may be signed, and 255 would then read as -1, so the cell is converted before it
    // is compared.
    unsigned char first = static_cast<unsigned char>(device.row(0)[0]);
    if (bug == 0) {
      EXPECT_EQ(first, 255);
    } else {
      EXPECT_LT(first, 8) << "a user-defined character stands in for the block";
    }
    driver_run::stop();
    sim_usb::unplug(device);
  }
}

TEST_F(Lcd2usbTest, ButtonsReachKeypadWidgets) {
  SimLcd2usb& device = make(2, 16);
  std::string keys =
      "Variables {\n down 0\n up 0\n}\n"
      "Widget KD {\n class 'Keypad'\n position 'down'\n state 'pressed'\n expression down = down + 1\n}\n"
      "Widget KU {\n class 'Keypad'\n position 'up'\n state 'released'\n expression up = up + 1\n}\n";
  ASSERT_EQ(start(device, "Size '16x2'", "Keypad1 'KD'\nKeypad2 'KU'", keys), 0);
  // Button 0 is 'up' and button 1 is 'down'. The later step from 2 to 1 releases one button and
  // presses the other at once; each widget reacts only to its own position and state, so both
  // counters end at 1.
  device.buttons = 2;  // button 1 down
  driver_run::run_ms(150);
  device.buttons = 1;  // button 1 up, button 0 down
  driver_run::run_ms(100);
  device.buttons = 0;  // button 0 up
  driver_run::run_ms(100);
  EXPECT_EQ(evaluate_text("down"), "1");
  EXPECT_EQ(evaluate_text("up"), "1");
  // raw holds the pressed flag in bit 0x80 and the button number below it. The result is 64 for
  // pressed or 128 for released, plus 1 for button 0 or 2 for button 1, so 0x81 gives 64 + 2 = 66.
  // Button 5 has no direction, which leaves the bare 64 or 128.
  struct Key {
    int raw, value;
  } table[] = {{0x81, 66}, {0x01, 130}, {0x80, 65}, {0x00, 129}, {0x85, 64}, {0x05, 128}};
  for (const Key& k : table) EXPECT_EQ(translate_key(k.raw), k.value) << k.raw;
}

TEST_F(Lcd2usbTest, FailedButtonReadCountsAsReleased) {
  SimLcd2usb& device = make(2, 16);
  std::string keys =
      "Variables {\n up 0\n}\n"
      "Widget KU {\n class 'Keypad'\n position 'up'\n state 'released'\n expression up = up + 1\n}\n";
  ASSERT_EQ(start(device, "Size '16x2'", "Keypad1 'KU'", keys), 0);
  device.buttons = 1;
  driver_run::run_ms(150);
  fault::fail_call("usb.control", 1, ETIMEDOUT);
  driver_run::run_ms(100);
  EXPECT_TRUE(log.contains("LCD2USB: unable to read button state"));
  EXPECT_EQ(evaluate_text("up"), "1");
  EXPECT_EQ(stop_request, 0) << "a failed read does not reconnect or stop";
}

// A request that fails once is sent once more on the same handle: no
// outage, no reconnect. One that fails twice makes the display gone, also
// when the adapter is there but does not take it.
TEST_F(Lcd2usbTest, FailedRequestIsSentOnceMore) {
  struct Case {
    int error, times;
    const char* gone;  // the outage's line, or nullptr
  } cases[] = {{EIO, 1, nullptr},
               {ETIMEDOUT, 1, nullptr},
               {ETIMEDOUT, 2, "display LCD2USB gone: Connection timed out; looking for it again"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.error) + " x" + std::to_string(c.times));
    SimLcd2usb& device = make(2, 16);
    ASSERT_EQ(start(device, "Size '16x2'"), 0);
    log.clear();
    fault::fail_call("usb.control", 1, c.error, c.times);
    write_text(1, 0, "back", 4);
    EXPECT_EQ(log.all(), c.gone != nullptr ? std::vector<std::string>{c.gone} : std::vector<std::string>{});
    EXPECT_EQ(device.opens, 1);
    EXPECT_EQ(device.row(1).substr(0, 4), c.gone != nullptr ? "    " : "back");
    EXPECT_EQ(stop_request, 0);
    driver_run::stop();
    fault::reset();
    sim_usb::unplug(device);
  }
}

// An adapter pulled out and another plugged in before the next request: the
// request finds the old one lost, and the new adapter is started and shows
// the whole screen, the label that never changes too (a reconnect inside the
// request once sent only that request to the blank new adapter).
TEST_F(Lcd2usbTest, ReplugBringsBackTheStaticLabel) {
  SimLcd2usb& first = make(2, 16);
  ASSERT_EQ(start(first, "Size '16x2'", "Row1 {\n Col1 'L'\n}", usb_test::text_widget("L", "'label'", 5)), 0);
  driver_run::run_ms(150);
  ASSERT_EQ(first.row(0).substr(0, 5), "label");
  sim_usb::unplug(first);
  SimLcd2usb& second = make(2, 16);
  second.descriptor.name = "042";
  sim_usb::plug(second);
  log.clear();
  write_text(1, 0, "news", 4);
  driver_run::run_ms(1200);
  EXPECT_EQ(log.count_starting("display LCD2USB gone: "), 1) << log.joined();
  EXPECT_EQ(log.count_starting("display LCD2USB is back"), 1) << log.joined();
  EXPECT_EQ(second.row(0).substr(0, 5), "label");
  EXPECT_EQ(second.open_handles, 1);
  EXPECT_EQ(stop_request, 0);
}

// A request that fails again when sent once more makes the display gone
// (the program once stopped here, with status 0): nothing is sent while it
// is away, the next try a second later finds it and the screen comes back.
TEST_F(Lcd2usbTest, FailedRetryMakesTheDisplayGone) {
  SimLcd2usb& device = make(2, 16);
  ASSERT_EQ(start(device, "Size '16x2'", "Row2 {\n Col1 'T'\n}", usb_test::text_widget("T", "'gone'", 4)), 0);
  driver_run::run_ms(50);
  log.clear();
  fault::fail_call("usb.control", 1, EIO, 2);
  write_text(0, 0, "more", 4);
  EXPECT_EQ(log.all(), (std::vector<std::string>{"display LCD2USB gone: Input/output error; looking for it again"}));
  EXPECT_EQ(stop_request, 0);
  EXPECT_EQ(device.open_handles, 0) << "the failing handle is closed";
  int requests = device.requests, opens = device.opens;
  driver_run::run_ms(900);
  EXPECT_EQ(device.requests, requests) << "nothing is sent while the display is gone";
  EXPECT_EQ(device.opens, opens);
  driver_run::run_ms(200);
  EXPECT_EQ(log.all().back(), "display LCD2USB is back");
  EXPECT_EQ(device.open_handles, 1);
  EXPECT_EQ(device.row(1).substr(0, 4), "gone");
}

// While the adapter is away it is looked for after 1 s, then after twice
// the last wait up to 30 s; each try is one bus scan and no message.
TEST_F(Lcd2usbTest, RetriesWaitOneSecondDoublingToThirty) {
  SimLcd2usb& device = make(2, 16);
  ASSERT_EQ(start(device, "Size '16x2'", "Row1 {\n Col1 'T'\n}", usb_test::counter_widget("T")), 0);
  driver_run::run_ms(150);
  log.clear();
  sim_usb::unplug(device);
  driver_run::run_ms(100);  // the next write finds it gone and looks for it once at once
  int base = fault::calls("usb.find");
  // Tries after 1, 3, 7, 15, 31, 61, 91 and 121 s of the outage.
  const int expected[] = {0, 1, 1, 2, 2, 2, 2, 3, 4, 5, 6, 7, 8};
  const int at_s[] = {0, 1, 2, 3, 5, 6, 6, 7, 15, 31, 61, 91, 121};
  int now_ms = 0;
  for (std::size_t i = 0; i < std::size(at_s); ++i) {
    int target = at_s[i] * 1000 + 50;
    driver_run::run_ms(target - now_ms);
    now_ms = target;
    EXPECT_EQ(fault::calls("usb.find") - base, expected[i]) << "at " << at_s[i] << " s";
  }
  EXPECT_EQ(log.all(), (std::vector<std::string>{"display LCD2USB gone: No such device; looking for it again"}));
}

TEST_F(Lcd2usbTest, QuitClearsAndSaysGoodbye) {
  SimLcd2usb& device = make(2, 20);
  ASSERT_EQ(start(device, "Size '20x2'"), 0);
  write_text(0, 0, "busy", 4);
  driver_run::stop(0);
  EXPECT_EQ(device.row(0).find("busy"), std::string::npos);
  EXPECT_NE(device.row(0).find("Statorium"), std::string::npos) << device.row(0);
  // -1 means that no interface is claimed; while the driver runs this is 0.
  EXPECT_EQ(device.claimed, -1);
  EXPECT_EQ(device.open_handles, 0);
}

}  // namespace
