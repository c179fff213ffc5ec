// USBMonitorScreen against simulated revision A and B screens on a
// pseudo-terminal: the picture as the picture mode renders it, the hello,
// only the changed region on the line, the frames of the settings, and the
// simulators' own model of a miscounted bitmap.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/flags.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_preview.h"
#include "log_capture.h"
#include "plugin_test_support.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_usb_screen_a.h"
#include "tests/sim/sim_usb_screen_b.h"
#include "tests/temp_dir.h"

namespace {

std::string layout(const std::string& tick_file) {
  return "Layout 'L'\n"
    "Widget T {\n class 'Text'\n expression 'Hello'\n width 5\n foreground 'ff8000'\n update 100\n}\n"
    "Widget B {\n class 'Bar'\n expression 30\n min 0\n max 100\n length 10\n foreground '00c0ff'\n update 100\n}\n"
         "Widget C {\n class 'Text'\n expression file::readline('" + tick_file + "', 1)\n width 6\n update 1000\n}\n"
         "Layout L {\n Row1.Col1 'T'\n Row3.Col2 'B'\n Row5.Col1 'C'\n}\n";
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text << "\n"; }

uint16_t rgb565(const unsigned char* p) { return static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3); }

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() : tick_(files_.path() + "/tick"), layout_(layout(tick_)) {
    stop_request = 0;
    write_file(tick_, "tick 0");
  }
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
    EXPECT_EQ(DCOLS, w / c.scale);
    EXPECT_EQ(DROWS, h / c.scale);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int lx = c.turned ? w - 1 - x : x, ly = c.turned ? h - 1 - y : y;
        PicturePoint p = picture_pixel_at(ly / c.scale, lx / c.scale);
        const unsigned char* shown = &image.rgb[(static_cast<std::size_t>(p.y) * image.width + p.x) * 3];
        if (screen_->pixel(x, y) != rgb565(shown) && ++wrong < 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(rgb565(&image.rgb[0]) != 0, true);  // the picture is not empty: the comparison means something
    EXPECT_EQ(screen_->garbage(), 0);
    EXPECT_EQ(screen_->pacing_violations(), 0);
    driver_run::stop();
  }
}

TEST_F(ScreenTest, HelloTellsSizeAndAQuietUnitCostsOneBoundedWait) {
  struct Case {
    int code;
    int width, height;
    bool waits;
  };
  for (const Case& c : {Case{0, 320, 480, true}, Case{1, 320, 480, false}, Case{2, 480, 800, false},
                        Case{3, 600, 1024, false}}) {
    SCOPED_TRACE(c.code);
    auto sim = std::make_unique<SimScreenA>(c.code);
    SimScreenA* a = sim.get();
    ASSERT_EQ(start(std::move(sim), "", "-"), 0) << log_.joined();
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
  auto& b = static_cast<SimScreenB&>(*screen_);
  EXPECT_EQ(b.hellos(), 1);
  driver_run::run_ms(200);
  EXPECT_EQ(b.led(), 0xff0000);
  EXPECT_EQ(evaluate_text("LCD::led('00ff80')"), "00ff80");
  driver_run::run_ms(200);
  EXPECT_EQ(b.led(), 0x00ff80);
  EXPECT_EQ(b.garbage(), 0);
}

TEST_F(ScreenTest, AClockTickSendsOnlyItsCellsAndKeepsThePace) {
  for (bool revision_b : {false, true}) {
    SCOPED_TRACE(revision_b);
    write_file(tick_, "tick 0");
    std::unique_ptr<SimUsbScreen> sim;
    if (revision_b) {
      sim = std::make_unique<SimScreenB>();
    } else {
      sim = std::make_unique<SimScreenA>(1);
    }
    ASSERT_EQ(start(std::move(sim), revision_b ? " Model 'RevB-3.5'\n" : ""), 0) << log_.joined();
    driver_run::run_ms(1500);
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
    EXPECT_LT(screen_->pixel_bytes_in(1), 320 * 480 * 2 / 50);
    EXPECT_EQ(screen_->pacing_violations(), 0);
    EXPECT_EQ(screen_->garbage(), 0);
    driver_run::stop();
  }
}

// Bytes of the simulators themselves: a bitmap one pixel short, then the
// next header. Revision A swallows the header as pixels and every later
// command too, until it is power-cycled.
TEST(UsbScreenSimulator, CatchesAWrongPixelCount) {
  sim_clock::Scope clock;
  std::string header_10x10 = std::string("\x00\x00\x00\x24\x09\xC5", 6);  // (0,0)-(9,9)
  std::string brightness_0 = std::string("\x00\x00\x00\x00\x00\x6E", 6);
  SimScreenA a;
  a.feed(header_10x10);
  a.feed(std::string(198, '\x1F'));  // one pixel short
  a.feed(header_10x10);
  EXPECT_TRUE(a.desynced());
  a.feed(brightness_0);
  EXPECT_EQ(a.level(), -1);  // swallowed
  a.power_cycle();
  a.feed(header_10x10);
  a.feed(std::string(200, '\x1F'));
  a.feed(brightness_0);
  EXPECT_FALSE(a.desynced());
  EXPECT_EQ(a.level(), 0);

  // Revision B: two bytes too many shift every later frame out of step.
  SimScreenB b;
  b.feed(std::string("\xCC\x00\x00\x00\x00\x00\x00\x00\x00\xCC", 10));  // one pixel
  b.feed(std::string(4, '\x00'));
  b.feed(std::string("\xCE\x80\x00\x00\x00\x00\x00\x00\x00\xCE", 10));
  EXPECT_EQ(b.brightness(), -1);
  EXPECT_EQ(b.garbage(), 1);
}

}  // namespace
