// USBMonitorScreen against simulated revision A and B screens on a
// pseudo-terminal: the picture as the picture mode renders it, the hello,
// only the changed region on the line, the frames of the settings, and the
// simulators' own model of a miscounted bitmap.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/device_io.h"
#include "core/flags.h"
#include "core/loop_input.h"
#include "core/timer.h"
#include "drivers/drv_USBMonitorScreen.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/png_file.h"
#include "log_capture.h"
#include "plugin_test_support.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_usb_screen_a.h"
#include "tests/sim/sim_usb_screen_b.h"
#include "tests/sim/slow_line.h"
#include "tests/temp_dir.h"

namespace {

// Widgets T and B have constant expressions, so after the first picture only C can change, when
// the tick file does. Row5.Col1 puts C at row index 4, which is y 32 to 39 with cells 8 pixels
// high.
std::string layout(const std::string& tick_file) {
  return "Layout 'L'\n"
    "Widget T {\n class 'Text'\n expression 'Hello'\n width 5\n foreground 'ff8000'\n update 100\n}\n"
    "Widget B {\n class 'Bar'\n expression 30\n min 0\n max 100\n length 10\n foreground '00c0ff'\n update 100\n}\n"
         "Widget C {\n class 'Text'\n expression file::readline('" + tick_file + "', 1)\n width 6\n update 1000\n}\n"
         "Layout L {\n Row1.Col1 'T'\n Row3.Col2 'B'\n Row5.Col1 'C'\n}\n";
}

// The temporary stream truncates the file and closes it at the end of the statement, so the text
// is on disk before the driver next reads it. The directory must already exist.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text << "\n"; }

// Keeps the top 5, 6 and 5 bits of red, green and blue. For example 255, 128, 0 gives 31 << 11 |
// 32 << 5 | 0 = 0xFC00.
uint16_t rgb565(const unsigned char* p) { return static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3); }

// Connects the driver to a simulated screen through a pseudo-terminal: the driver opens the slave
// side, and the callback given to pty_.serve() passes its bytes to the screen and the answers
// back. The picture mode can run the same configuration without that screen, for comparison.
class ScreenTest : public ::testing::Test {
 protected:
  // The initialisers depend on the member order: files_ must exist before tick_ takes its path,
  // and tick_ before layout_ is built from it. The tick file is written here so that widget C has
  // a line to read at its first update.
  ScreenTest() : tick_(files_.path() + "/tick"), layout_(layout(tick_)) {
    stop_request = 0;
    write_file(tick_, "tick 0");
  }
  // The driver is stopped while pty_ and screen_ still exist. The globals are put back because the
  // next test shares them.
  ~ScreenTest() override {
    driver_run::stop();
    preview_reset();
    stop_request = 0;
  }
  // Starts the driver on the pty with screen listening and answering.
  int start(std::unique_ptr<SimUsbScreen> screen, const std::string& keys, const std::string& rest = "") {
    screen_ = std::move(screen);
    pty_.serve([this] {
      screen_->feed(pty_.read_available());
      std::string answer = screen_->take_answer();
      if (!answer.empty()) pty_.send(answer);
    });
    return driver_run::start(section(keys) + (rest == "-" ? "" : rest.empty() ? layout_ : rest));
  }
  std::string section(const std::string& keys) const {
    return "Display 'S'\nDisplay S {\n Driver 'USBMonitorScreen'\n Port '" + pty_.slave_path() + "'\n" + keys + "}\n";
  }
  // The picture mode's picture of the same configuration.
  RgbImage picture(const std::string& keys) {
    // The preview has to begin before the driver starts and be reset after it stops, so that the
    // next start goes to the pty again. The image is returned by value and outlives the temporary
    // directory. A failed start is reported with EXPECT, because ASSERT cannot be used in a
    // function that returns a value.
    TempDir dir;
    preview_begin(dir.path() + "/shown.png", true);
    EXPECT_EQ(driver_run::start(section(keys) + layout_), 0) << log_.joined();
    driver_run::run_ms(300);
    RgbImage image = preview_picture();
    driver_run::stop();
    preview_reset();
    return image;
  }
  TempDir files_;
  std::string tick_, layout_;
  PtyPair pty_;
  std::unique_ptr<SimUsbScreen> screen_;
  LogCapture log_;
};

TEST_F(ScreenTest, ShowsTheLayoutPixelForPixelAsThePictureModeDoes) {
  struct Case {
    const char* keys;
    bool revision_b;
    int scale;
    bool turned;  // the panel shows the picture turned by 180 degrees
  };
  const Case cases[] = {
      {" Model 'RevA-3.5'\n", false, 1, false},
      {" Model 'RevB-3.5'\n", true, 1, false},
      {" Model 'RevA-3.5'\n Scale 2\n", false, 2, false},
      {" Model 'RevB-3.5'\n Orientation 'reverse-landscape'\n", true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    RgbImage image = picture(c.keys);
    std::unique_ptr<SimUsbScreen> sim;
    if (c.revision_b) {
      sim = std::make_unique<SimScreenB>();
    } else {
      sim = std::make_unique<SimScreenA>();
    }
    ASSERT_EQ(start(std::move(sim), c.keys), 0) << log_.joined();
    driver_run::run_ms(300);
    const int w = screen_->width(), h = screen_->height();
    // With Scale 2 a display pixel covers 2 by 2 panel pixels, so a 320 by 480 panel gives a
    // display of 160 by 240.
    EXPECT_EQ(DCOLS, w / c.scale);
    EXPECT_EQ(DROWS, h / c.scale);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Undoes the half turn: on a 480 by 320 screen the panel's pixel 0,0 is compared with the
        // layout's pixel 479,319.
        int lx = c.turned ? w - 1 - x : x, ly = c.turned ? h - 1 - y : y;
        // Takes the row before the column and gives the place of that display pixel inside the
        // picture, which need not have the display's size. Dividing by the scale makes all panel
        // pixels of one block compare with the same point.
        PicturePoint p = picture_pixel_at(ly / c.scale, lx / c.scale);
        const unsigned char* shown = &image.rgb[(static_cast<std::size_t>(p.y) * image.width + p.x) * 3];
        // The && raises the count on a mismatch only. All mismatches are counted, but just the
        // first four are printed, so a shifted picture does not flood the output.
        if (screen_->pixel(x, y) != rgb565(shown) && ++wrong < 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(rgb565(&image.rgb[0]) != 0, true);  // the picture is not empty: the comparison means something
    // The simulator's own picture file holds its framebuffer.
    RgbImage written;
    std::string error;
    ASSERT_TRUE(screen_->write_picture(files_.path() + "/panel.png"));
    ASSERT_EQ(png_read_rgb(files_.path() + "/panel.png", written, error), 0) << error;
    EXPECT_EQ(written.width, w);
    // Three bytes per pixel, row by row: at width 320, pixel 8,16 starts at byte (16 * 320 + 8) *
    // 3 = 15384.
    EXPECT_EQ(rgb565(&written.rgb[(16 * static_cast<std::size_t>(w) + 8) * 3]), screen_->pixel(8, 16));
    EXPECT_EQ(screen_->garbage(), 0);
    EXPECT_EQ(screen_->pacing_violations(), 0);
    EXPECT_EQ(screen_->mixed_writes(), 0);
    driver_run::stop();
  }
}

TEST_F(ScreenTest, HelloTellsSizeAndAQuietUnitCostsOneBoundedWait) {
  struct Case {
    int code;
    int width, height;
    bool waits;
  };
  // Code 0 is the unit that stays quiet. The driver then waits about a second, falls back to 320
  // by 480 and does not repeat the hello.
  for (const Case& c : {Case{0, 320, 480, true}, Case{1, 320, 480, false}, Case{2, 480, 800, false},
                        Case{3, 600, 1024, false}}) {
    SCOPED_TRACE(c.code);
    auto sim = std::make_unique<SimScreenA>(c.code);
    SimScreenA* a = sim.get();
    ASSERT_EQ(start(std::move(sim), "", "-"), 0) << log_.joined();
    // Simulated time in microseconds, so the limits below are 1 s, 1.1 s and 0.1 s and do not
    // depend on the speed of the machine.
    int64_t took = (sim_clock::now_ns() - sim_clock::origin_ns()) / 1000;
    EXPECT_EQ(DCOLS, c.width);
    EXPECT_EQ(DROWS, c.height);
    EXPECT_EQ(a->hellos(), 1);
    if (c.waits) {
      EXPECT_GE(took, 1000000);
      EXPECT_LT(took, 1100000);
    } else {
      EXPECT_LT(took, 100000);
    }
    driver_run::stop();
  }
}

TEST_F(ScreenTest, RevisionBHelloTellsTheFlagshipAndItsLeds) {
  ASSERT_EQ(start(std::make_unique<SimScreenB>(0x12), " Model 'RevB-3.5'\n LEDColor 'ff0000'\n", "-"), 0) << log_.joined();
  // The cast holds because this test itself handed a SimScreenB to start().
  auto& b = static_cast<SimScreenB&>(*screen_);
  EXPECT_EQ(b.hellos(), 1);
  driver_run::run_ms(200);
  EXPECT_EQ(b.led(), 0xff0000);
  // The expression returns the colour at once; the frame reaches the screen while the driver runs
  // on, hence the wait before the next check.
  EXPECT_EQ(evaluate_text("LCD::led('00ff80')"), "00ff80");
  driver_run::run_ms(200);
  EXPECT_EQ(b.led(), 0x00ff80);
  EXPECT_EQ(b.garbage(), 0);
}

TEST_F(ScreenTest, AClockTickSendsOnlyItsCellsAndKeepsThePace) {
  for (bool revision_b : {false, true}) {
    SCOPED_TRACE(revision_b);
    // The previous round left "tick 1" in the file; without the reset there would be no change to
    // observe.
    write_file(tick_, "tick 0");
    std::unique_ptr<SimUsbScreen> sim;
    if (revision_b) {
      sim = std::make_unique<SimScreenB>();
    } else {
      sim = std::make_unique<SimScreenA>(1);
    }
    ASSERT_EQ(start(std::move(sim), revision_b ? " Model 'RevB-3.5'\n" : ""), 0) << log_.joined();
    driver_run::run_ms(1500);
    // Separates the first picture, which the 1500 ms let through, from what follows. bitmaps_in(1)
    // and pixel_bytes_in(1) then cover what came after the mark.
    screen_->mark_pass();
    write_file(tick_, "tick 1");
    driver_run::run_ms(1000);
    std::vector<SimUsbScreen::Bitmap> tick = screen_->bitmaps_in(1);
    ASSERT_FALSE(tick.empty());
    EXPECT_LE(tick.size(), 2u);
    // The digit's cell (6x8 at row 4, column 5) and nothing far from it.
    for (const SimUsbScreen::Bitmap& b : tick) {
      EXPECT_GE(b.y, 32);
      EXPECT_LE(b.y + b.h, 40);
    }
    // The limit is 6144 bytes, a fiftieth of a full frame. One 6x8 cell at two bytes per pixel
    // needs 96.
    EXPECT_LT(screen_->pixel_bytes_in(1), 320 * 480 * 2 / 50);
    EXPECT_EQ(screen_->pacing_violations(), 0);
    EXPECT_EQ(screen_->garbage(), 0);
    driver_run::stop();
  }
}

// In the main loop the rectangles of a pass are merged at its end.
TEST_F(ScreenTest, InTheMainLoopAPassGoesOutAtItsEnd) {
  ASSERT_EQ(start(std::make_unique<SimScreenB>(), " Model 'RevB-3.5'\n"), 0) << log_.joined();
  // Stands in for the main loop on the simulated clock. It runs the due timers, moves the clock on
  // by the delay they ask for and polls the inputs with a zero timeout. The step is at least 1 ms,
  // so a delay of zero cannot keep the loop from reaching its end.
  auto run_loop_ms = [](int ms) {
    int64_t end = sim_clock::now_ns() + ms * 1000000LL;
    while (sim_clock::now_ns() < end) {
      timespec delay{}, none{};
      if (timer_process(&delay) < 0) return;
      sim_clock::advance_ns(std::max<int64_t>(delay.tv_sec * 1000000000LL + delay.tv_nsec, 1000000));
      loop_wait(&none);
    }
  };
  run_loop_ms(1500);
  std::size_t before = screen_->bitmaps().size();
  screen_->mark_pass();
  write_file(tick_, "tick 7");
  run_loop_ms(1000);
  loop_input_end();
  // Shows that the first picture had gone out before the mark, so the single bitmap below belongs
  // to the tick.
  EXPECT_GT(before, 0u);
  EXPECT_EQ(screen_->bitmaps_in(1).size(), 1u);
  EXPECT_EQ(screen_->pacing_violations(), 0);
  EXPECT_EQ(screen_->garbage(), 0);
}

// Bytes of the simulators themselves: a bitmap one pixel short, then the
// next header. Revision A swallows the header as pixels and every later
// command too, until it is power-cycled.
TEST(UsbScreenSimulator, CatchesAWrongPixelCount) {
  sim_clock::Scope clock;
  // The explicit length keeps the zero bytes, at which a plain literal would end. The area holds
  // 10 * 10 pixels of two bytes, so exactly 200 bytes must follow.
  std::string header_10x10 = std::string("\x00\x00\x00\x24\x09\xC5", 6);  // (0,0)-(9,9)
  std::string brightness_0 = std::string("\x00\x00\x00\x00\x00\x6E", 6);
  SimScreenA a;
  a.feed(header_10x10);
  a.feed(std::string(198, '\x1F'));  // one pixel short
  a.feed(header_10x10);
  // The bitmap still lacked two bytes and took them from this header; its other four bytes no
  // longer form a command.
  EXPECT_TRUE(a.desynced());
  a.feed(brightness_0);
  EXPECT_EQ(a.level(), -1);  // swallowed
  // Starts the parser afresh. The same header, now followed by all 200 bytes, leaves the line in
  // step and the brightness command is obeyed.
  a.power_cycle();
  a.feed(header_10x10);
  a.feed(std::string(200, '\x1F'));
  a.feed(brightness_0);
  EXPECT_FALSE(a.desynced());
  EXPECT_EQ(a.level(), 0);
  EXPECT_EQ(a.mixed_writes(), 0);
  a.feed(header_10x10 + std::string(200, '\x1F'));  // header and pixels in one write
  // The earlier bitmaps were fed as separate writes and did not count; this joined one does.
  EXPECT_EQ(a.mixed_writes(), 1);

  // Revision B: two bytes too many shift every later frame out of step.
  SimScreenB b;
  b.feed(std::string("\xCC\x00\x00\x00\x00\x00\x00\x00\x00\xCC", 10));  // one pixel
  b.feed(std::string(4, '\x00'));
  b.feed(std::string("\xCE\x80\x00\x00\x00\x00\x00\x00\x00\xCE", 10));
  // One pixel takes two of the four zeros. The other two and the first eight bytes of the
  // brightness frame make up ten bytes that are no valid frame: one piece of garbage, and the
  // brightness is never set.
  EXPECT_EQ(b.brightness(), -1);
  EXPECT_EQ(b.garbage(), 1);
}

}  // namespace

namespace {

// The loop variable is unsigned so that bytes from 0x80 up print as two digits. The buffer just
// fits a space, two digits and the terminating zero.
std::string hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", c);
    out += b;
  }
  return out;
}

TEST(UsbScreenFrames, MatchTheWorkedExamples) {
  using R = ScreenRevision;
  struct Case {
    std::string frame;
    const char* bytes;
  };
  // Revision A packs left, top, right and bottom into ten bits each, with the last column and row
  // included. For 10, 20, 100, 30 these are 10, 20, 109 and 49, giving 02 81 41 B4 31 before the
  // command byte C5. Its brightness runs backwards: 100 percent is 0 and 25 percent is 191, whose
  // ten bits begin 2F C0. Revision B sends 16-bit corners, high byte first, and brightness the
  // plain way, 25 percent as 3F.
  const Case cases[] = {
      {screen_frame::bitmap(R::kA, {0, 0, 320, 480}), "00 00 04 FD DF C5"},
      {screen_frame::bitmap(R::kA, {0, 0, 480, 320}), "00 00 07 7D 3F C5"},
      {screen_frame::bitmap(R::kA, {10, 20, 100, 30}), "02 81 41 B4 31 C5"},
      {screen_frame::brightness(R::kA, 100, true), "00 00 00 00 00 6E"},
      {screen_frame::brightness(R::kA, 25, true), "2F C0 00 00 00 6E"},
      {screen_frame::brightness(R::kA, 0, true), "3F C0 00 00 00 6E"},
      {screen_frame::bitmap(R::kB, {0, 0, 320, 480}), "CC 00 00 00 00 01 3F 01 DF CC"},
      {screen_frame::brightness(R::kB, 25, true), "CE 3F 00 00 00 00 00 00 00 CE"},
      {screen_frame::brightness(R::kB, 0, false), "CE 01 00 00 00 00 00 00 00 CE"},  // on/off unit: 1 is off
      {screen_frame::brightness(R::kB, 60, false), "CE 00 00 00 00 00 00 00 00 CE"},
      {screen_frame::led(255, 0, 0), "CD FF 00 00 00 00 00 00 00 CD"},
      {screen_frame::orientation(R::kA, ScreenOrientation::kLandscape, 320, 480),
       "00 00 00 00 00 79 66 01 40 01 E0 00 00 00 00 00"},
      {screen_frame::orientation(R::kA, ScreenOrientation::kReversePortrait, 320, 480),
       "00 00 00 00 00 79 65 01 40 01 E0 00 00 00 00 00"},
      {screen_frame::orientation(R::kB, ScreenOrientation::kReverseLandscape, 320, 480), "CB 01 00 00 00 00 00 00 00 CB"},
      {screen_frame::hello(R::kB), "CA 48 45 4C 4C 4F 00 00 00 CA"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(c.frame), c.bytes);
  std::string orange;
  // Both calls append to the same string. The pixel is 0xFC00 either way, but revision A sends the
  // low byte first and revision B the high byte.
  screen_frame::append_pixel(R::kA, 255, 128, 0, orange);
  screen_frame::append_pixel(R::kB, 255, 128, 0, orange);
  EXPECT_EQ(hex(orange), "00 FC FC 00");
}

TEST_F(ScreenTest, SettingsFromTheSectionAndFromExpressions) {
  ASSERT_EQ(start(std::make_unique<SimScreenA>(), " Model 'RevA-3.5'\n Brightness 25\n Orientation 'landscape'\n", "-"), 0)
      << log_.joined();
  driver_run::run_ms(200);
  auto& a = static_cast<SimScreenA&>(*screen_);
  // Revision A counts down from 255 at dark, so 25 percent becomes 191.
  EXPECT_EQ(a.level(), 191);
  EXPECT_EQ(a.orientation(), 2);
  EXPECT_EQ(DCOLS, 480);
  EXPECT_EQ(DROWS, 320);
  ASSERT_FALSE(a.bitmaps().empty());
  EXPECT_EQ(a.bitmaps().back().w, 480);  // the whole panel, in landscape
  // A value above 100 is clamped, and the clamped value is returned.
  EXPECT_EQ(evaluate_number("LCD::brightness(140)"), 100);
  EXPECT_EQ(evaluate_number("LCD::screen(0)"), 0);
  driver_run::run_ms(100);
  // Level 0 is full brightness on this revision. The screen is dark because it is switched off,
  // which the simulator tracks apart from the level.
  EXPECT_EQ(a.level(), 0);
  EXPECT_FALSE(a.on());
  // The name is accepted with a space and returned in its hyphenated form. The turn also swaps the
  // display size, so DCOLS goes from 480 back to 320 without a restart.
  EXPECT_EQ(evaluate_text("LCD::orientation('reverse portrait')"), "reverse-portrait");
  driver_run::run_ms(200);
  EXPECT_EQ(a.orientation(), 1);
  EXPECT_EQ(DCOLS, 320);
  EXPECT_EQ(a.bitmaps().back().h, 480);  // turned: a full frame again
  EXPECT_EQ(evaluate_text("LCD::led('ff0000')"), "");  // no LEDs on revision A
  EXPECT_EQ(a.garbage(), 0);
  EXPECT_EQ(a.resets(), 0);
  EXPECT_EQ(a.pacing_violations(), 0);
}

TEST_F(ScreenTest, BadSettingsAreRefusedBeforeAnyDeviceIsOpened) {
  struct Case {
    std::string keys, message;
  };
  const Case cases[] = {
      {" Model 'RevC'\n", "USBMonitorScreen: Display:S.Model 'RevC' is unknown from "},
      {" Orientation 'sideways'\n", "USBMonitorScreen: bad Display:S.Orientation 'sideways' from "},
      {" LEDColor 'red'\n", "USBMonitorScreen: bad Display:S.LEDColor 'red' from "},
  };
  for (const Case& c : cases) {
    log_.clear();
    auto sim = std::make_unique<SimScreenA>(1);
    SimScreenA* a = sim.get();
    EXPECT_EQ(start(std::move(sim), c.keys, "-"), -1);
    ASSERT_FALSE(log_.all().empty());
    // rfind() from position 0 tests for a prefix. The messages stop at "from " because the text
    // after it tells where the setting came from.
    EXPECT_EQ(log_.all()[0].rfind(c.message, 0), 0u) << log_.all()[0];
    // No hello reached the screen, so the setting was refused before anything was sent.
    EXPECT_EQ(a->hellos(), 0);
    driver_run::stop();
  }
}

// A sysfs tree with one screen at ttyACM<n>, its node a link to a pty.
class SysfsFixture {
 public:
  SysfsFixture() { screen_set_roots(dir_.path() + "/sys", dir_.path() + "/dev"); }
  ~SysfsFixture() { screen_set_roots("/sys", "/dev"); }
  // The ids and the serial string lie in the USB device's directory, while the tty's "device" link
  // leads to the interface directory below it. A search that starts from the tty must follow the
  // link and go up one level. The directories are made first because write_file() does not create
  // them.
  void plug(int n, const std::string& serial, const std::string& pty) {
    namespace fs = std::filesystem;
    std::string usb = dir_.path() + "/sys/devices/usb1/1-" + std::to_string(n);
    fs::create_directories(usb + "/1-1:1.0");
    fs::create_directories(dir_.path() + "/sys/class/tty/ttyACM" + std::to_string(n));
    fs::create_directories(dir_.path() + "/dev");
    write_file(usb + "/idVendor", "1a86");
    write_file(usb + "/idProduct", "5722");
    write_file(usb + "/serial", serial);
    fs::create_directory_symlink(usb + "/1-1:1.0", dir_.path() + "/sys/class/tty/ttyACM" + std::to_string(n) + "/device");
    fs::create_symlink(pty, dir_.path() + "/dev/ttyACM" + std::to_string(n));
  }
  // A /dev/serial/by-id name for ttyACM<n>, as udev makes it.
  std::string by_id(int n) {
    std::filesystem::create_directories(dir_.path() + "/dev/serial/by-id");
    std::string link = dir_.path() + "/dev/serial/by-id/usb-1a86_screen-if00";
    // create_symlink() fails if the name exists. Removing it first lets a second call point the
    // one by-id name at another node.
    std::filesystem::remove(link);
    std::filesystem::create_symlink("../../ttyACM" + std::to_string(n), link);
    return link;
  }
  // Removes the tty entry and the node, which is how the driver would see the screen. remove_all()
  // does not follow the "device" link, so the USB directory with its ids remains.
  void unplug(int n) {
    std::filesystem::remove_all(dir_.path() + "/sys/class/tty/ttyACM" + std::to_string(n));
    std::filesystem::remove(dir_.path() + "/dev/ttyACM" + std::to_string(n));
  }

 private:
  TempDir dir_;
};

TEST_F(ScreenTest, FoundBySerialStringAndBackWholeAtANewNodeNumber) {
  SysfsFixture sysfs;
  // There is no Port and no Model, so both the node and the revision have to come from the sysfs
  // tree.
  std::string text = "Display 'S'\nDisplay S {\n Driver 'USBMonitorScreen'\n Brightness 40\n}\n" + layout_;
  ASSERT_EQ(driver_run::start(text), -1);  // nothing plugged in
  EXPECT_EQ(log_.all(), (std::vector<std::string>{"USBMonitorScreen: no screen found (USB 1a86:5722) and no 'Port' entry"}));
  driver_run::stop();
  sysfs.plug(0, "2017-2-25", pty_.slave_path());  // revision B by its serial string
  screen_ = std::make_unique<SimScreenB>();
  pty_.serve([this] {
    screen_->feed(pty_.read_available());
    if (std::string a = screen_->take_answer(); !a.empty()) pty_.send(a);
  });
  ASSERT_EQ(driver_run::start(text), 0) << log_.joined();
  driver_run::run_ms(300);
  // Revision B gets 40 * 255 / 100 = 102.
  EXPECT_EQ(static_cast<SimScreenB&>(*screen_).brightness(), 102);
  EXPECT_EQ(screen_->garbage(), 0);

  // Unplugged; it comes back as ttyACM1 on another line.
  pty_.hang_up();
  sysfs.unplug(0);
  // The tick changes while the screen is away, so the picture to restore differs from the last one
  // the first screen received.
  write_file(tick_, "tick 1");
  driver_run::run_ms(1500);
  EXPECT_TRUE(drv_is_gone());
  PtyPair second;
  auto back = std::make_unique<SimScreenB>();
  // screen_ keeps the first simulator with its last picture for the comparison below; the new one
  // is watched through b.
  SimScreenB* b = back.get();
  second.serve([&second, b] {
    b->feed(second.read_available());
    if (std::string a = b->take_answer(); !a.empty()) second.send(a);
  });
  sysfs.plug(1, "2017-2-25", second.slave_path());
  driver_run::run_ms(3000);
  EXPECT_FALSE(drv_is_gone());
  EXPECT_EQ(b->hellos(), 1);
  // Brightness and orientation must be sent again, because the new simulator starts without the
  // settings the first one had received.
  EXPECT_EQ(b->brightness(), 102);
  EXPECT_EQ(b->orientation(), 0);
  ASSERT_FALSE(b->bitmaps().empty());
  EXPECT_EQ(b->bitmaps().front().w * b->bitmaps().front().h, 320 * 480);  // a full frame first
  EXPECT_EQ(b->garbage(), 0);
  EXPECT_EQ(b->pacing_violations(), 0);
  // It shows what the first one did, the newer tick included.
  write_file(tick_, "tick 1");
  // Compares the four text rows above the tick, ten columns wide: 60 by 32 pixels with 6x8 cells.
  // The tick's row begins at y 32 and is meant to differ.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(b->pixel(x, y), screen_->pixel(x, y)) << x << "," << y;
  // This point lies in the cell of column 5, x 30 to 35, where one screen shows the digit 0 and
  // the other the digit 1.
  EXPECT_NE(b->pixel(32, 32), screen_->pixel(32, 32));  // the tick that came meanwhile
  // The explicit stop is needed because second and back are locals and are gone before the
  // fixture's destructor would stop the driver.
  driver_run::stop();
}

TEST_F(ScreenTest, ABySerialIdPortTellsTheRevisionThroughSysfs) {
  SysfsFixture sysfs;
  sysfs.plug(3, "2017-2-25", pty_.slave_path());
  screen_ = std::make_unique<SimScreenB>();
  pty_.serve([this] {
    screen_->feed(pty_.read_available());
    if (std::string a = screen_->take_answer(); !a.empty()) pty_.send(a);
  });
  // The port is a by-id link and no Model is given. The link has to be resolved to ttyACM3 before
  // the serial string, and with it the revision, can be looked up.
  std::string text = "Display 'S'\nDisplay S {\n Driver 'USBMonitorScreen'\n Port '" + sysfs.by_id(3) + "'\n}\n" + layout_;
  ASSERT_EQ(driver_run::start(text), 0) << log_.joined();
  driver_run::run_ms(300);
  EXPECT_EQ(screen_->hellos(), 1);  // revision B frames, no revision A hello
  EXPECT_EQ(screen_->garbage(), 0);
  EXPECT_FALSE(screen_->bitmaps().empty());
}

// On a line of 100 kB/s the first full frame needs three seconds, and
// meanwhile a 100 ms timer keeps its rate.
TEST_F(ScreenTest, ALargeUpdateDoesNotStopTheHeartbeat) {
  screen_ = std::make_unique<SimScreenA>(1);
  pty_.serve([this] {
    screen_->feed(pty_.read_available());
    if (std::string a = screen_->take_answer(); !a.empty()) pty_.send(a);
  });
  SlowLine line(100);
  // The layout holds just a timer that counts its own runs and draws nothing, so the one bitmap to
  // expect is the first full frame.
  std::string text = section(" Model 'RevA-3.5'\n") + "Widget Beat {\n class 'Timer'\n expression beats = beats + 1\n update 100\n}\n" +
                     "Layout 'L'\nLayout L {\n Timer1 'Beat'\n}\n";
  ASSERT_EQ(driver_run::start(text), 0) << log_.joined();
  driver_run::run_ms(2000);
  EXPECT_TRUE(screen_->bitmaps().empty());  // the frame is still on its way
  // Two seconds hold 20 beats of 100 ms, and one is allowed for the start. After five seconds the
  // same allowance gives 49.
  EXPECT_GE(evaluate_number("beats"), 19);
  driver_run::run_ms(3000);
  // The 320 * 480 * 2 = 307200 bytes have now passed the line as a single bitmap, not cut into
  // pieces or sent again.
  ASSERT_EQ(screen_->bitmaps().size(), 1u);
  EXPECT_EQ(screen_->bitmaps()[0].w, 320);
  EXPECT_GE(evaluate_number("beats"), 49);
  EXPECT_EQ(screen_->garbage(), 0);
  EXPECT_FALSE(drv_is_gone());
  driver_run::stop();
}

}  // namespace
