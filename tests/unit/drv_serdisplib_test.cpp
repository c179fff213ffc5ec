// serdisplib driver through the library stand-in: a rendered layout
// compared pixel by pixel with the expected picture in tests/data, the
// colours handed over, the feature functions and the start-up errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drivers/generic/png_file.h"
#include "drivers/generic/serdisp_standin.h"
#include "eval/evaluator.h"
#include "log_capture.h"
#include "plugin_test_support.h"
#include "tests/sim/driver_run.h"
#include "tests/temp_dir.h"

namespace {

std::string picture_path(const char* extension) {
  return "/tmp/statorium-serdisp-" + std::to_string(getpid()) + extension;
}

std::string display(const std::string& port, const std::string& keys) {
  return "Display 'S'\nDisplay S {\n Driver 'serdisplib'\n Port '" + port + "'\n" + keys + "}\n";
}

class SerdisplibTest : public ::testing::Test {
 protected:
  ~SerdisplibTest() override {
    driver_run::stop();
    unlink(png_.c_str());
  }
  std::string png_ = picture_path(".png");
  LogCapture log_;
};

// Text in both fonts, a hollow bar, a solid bar of two values and an icon on
// a 60x24 display, with the inverted text's white strokes over a black bar.
TEST_F(SerdisplibTest, LayoutPictureMatchesTheExpectedImage) {
  const std::string config =
      display(png_, " Model 'standin'\n Options 'WIDTH=60;HEIGHT=24'\n") +
      "Layout 'L'\n"
      "Widget T {\n class 'Text'\n expression 'gp:42'\n width 5\n update 100\n}\n"
      "Widget B {\n class 'Text'\n expression 'Bold'\n style 'bold'\n width 4\n update 100\n}\n"
      "Widget Frame {\n class 'Bar'\n expression 3\n min 0\n max 4\n length 5\n style 'hollow'\n update 100\n}\n"
      "Widget Two {\n class 'Bar'\n expression 1\n expression2 4\n min 0\n max 4\n length 4\n update 100\n}\n"
      "Widget Heart {\n class 'Icon'\n Bitmap {\n Row1 '......'\n Row2 '.*.*..'\n Row3 '*****.'\n"
      " Row4 '*****.'\n Row5 '.***..'\n Row6 '..*...'\n Row7 '......'\n Row8 '......'\n }\n speed 100000\n"
      " update 100\n}\n"
      "Layout L {\n Row1.Col1 'T'\n Row1.Col6 'Heart'\n Row2.Col1 'Frame'\n Row2.Col6 'B'\n Row3.Col1 'Two'\n}\n";
  ASSERT_EQ(driver_run::start(config), 0) << log_.joined();
  driver_run::run_ms(300);
  // Pixels, not file bytes: another libpng may compress the same picture
  // differently.
  RgbImage shown, expected;
  std::string error;
  ASSERT_EQ(png_read_rgb(png_, shown, error), 0) << error;
  ASSERT_EQ(png_read_rgb(std::string(STATORIUM_TEST_DATA) + "/serdisplib_layout.png", expected, error), 0) << error;
  EXPECT_EQ(shown.width, expected.width);
  EXPECT_EQ(shown.height, expected.height);
  EXPECT_TRUE(shown.rgb == expected.rgb);
}

TEST_F(SerdisplibTest, ComposedColourIsHandedOverOpaque) {
  ASSERT_EQ(driver_run::start(display(png_, " Model 'STANDIN'\n basecolor '123456'\n")), 0) << log_.joined();
  EXPECT_EQ(serdisp_standin_pixel(0, 0), 0xFF123456L);
  EXPECT_EQ(serdisp_standin_pixel(127, 63), 0xFF123456L);
  // The clear at start: one rectangle, one update after the clear of the library.
  EXPECT_EQ(serdisp_standin_state()->updates, 1);
  EXPECT_EQ(serdisp_standin_state()->pixels_set, 128 * 64);
  EXPECT_EQ(serdisp_standin_state()->options, "");
}

TEST_F(SerdisplibTest, FeaturesAreClampedSetAndReturned) {
  ASSERT_EQ(driver_run::start(display(png_, " Model 'standin'\n Contrast 12\n Rotate 2\n")), 0) << log_.joined();
  const SerdispStandinState* s = serdisp_standin_state();
  EXPECT_EQ(s->features[1], 10);  // the configured 12 clamped by the range check
  EXPECT_EQ(s->features[4], 2);
  struct Case {
    const char* call;
    int feature, value;
  };
  const Case cases[] = {{"LCD::contrast(15)", 1, 10}, {"LCD::contrast(-3)", 1, 0}, {"LCD::reverse(5)", 2, 1},
                        {"LCD::rotate(7)", 4, 3},     {"LCD::backlight(0.9)", 3, 0}, {"LCD::contrast(4.7)", 1, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate_number(c.call), c.value) << c.call;
    EXPECT_EQ(s->features[c.feature], c.value) << c.call;
  }
}

TEST_F(SerdisplibTest, StartErrors) {
  struct Case {
    std::string config, message, tail = "";
  };
  const std::string missing_port = "Display 'S'\nDisplay S {\n Driver 'serdisplib'\n Model 'standin'\n}\n";
  const Case cases[] = {
      {missing_port, "serdisplib: no 'Display:S.Port' entry from "},
      {display("/nonexistent/dir/x.png", " Model 'standin'\n"),
       "serdisplib: open(/nonexistent/dir/x.png) failed: No such file or directory"},
      {display(png_, ""), "serdisplib: no 'Display:S.Model' entry from "},
      {display(png_, " Model 'other'\n Options 'A=1'\n"),
       "serdisplib: init(" + png_ + ", other, A=1) failed: unknown display model 'other'"},
      {display(png_, " Model 'standin'\n Font '8x8'\n"), "serdisplib: bad Font '8x8' from ", " (only 6x8 at the moment)"},
      {display(png_, " Model 'standin'\n Font '6x16'\n"), "serdisplib: bad Font '6x16' from ", " (only 6x8 at the moment)"},
      {display(png_, " Model 'standin'\n Font \"\"\n"), "serdisplib: no 'Display:S.Font' entry from "},
  };
  for (const Case& c : cases) {
    log_.clear();
    EXPECT_EQ(driver_run::start(c.config), -1) << c.message;
    ASSERT_EQ(log_.all().size(), 1u) << log_.joined();
    const std::string& line = log_.all()[0];
    EXPECT_EQ(line.rfind(c.message, 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.tail.size())), c.tail) << line;
    EXPECT_EQ(serdisp_standin_state(), nullptr);  // nothing left open
    driver_run::stop();
  }
}

// The service's environment for one test: its runtime directory and umask.
struct ServiceEnvironment {
  explicit ServiceEnvironment(const std::string& runtime) : mask(umask(077)) {
    setenv("RUNTIME_DIRECTORY", (runtime + ":/run/other").c_str(), 1);
  }
  ~ServiceEnvironment() {
    umask(mask);
    unsetenv("RUNTIME_DIRECTORY");
  }
  mode_t mask;
};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A picture named without a directory lands in the service's runtime
// directory, readable by everyone although the service's umask is 0077; one
// that the user made private stays so; a path with a directory is kept.
TEST_F(SerdisplibTest, PictureOfTheServiceIsReadableInItsRuntimeDirectory) {
  TempDir runtime;
  ServiceEnvironment service(runtime.path());
  const std::string shown = runtime.path() + "/shown.png";
  ASSERT_EQ(driver_run::start(display("shown.png", " Model 'standin'\n")), 0) << log_.joined();
  EXPECT_EQ(serdisp_standin_state()->path, shown);
  EXPECT_EQ(mode_of(shown), 0644u);
  RgbImage image;
  std::string error;
  ASSERT_EQ(png_read_rgb(shown, image, error), 0) << error;
  EXPECT_EQ(image.width, 128);
  EXPECT_EQ(image.height, 64);
  driver_run::stop();

  chmod(shown.c_str(), 0600);
  ASSERT_EQ(driver_run::start(display("shown.png", " Model 'standin'\n")), 0) << log_.joined();
  EXPECT_EQ(mode_of(shown), 0600u);
  driver_run::stop();

  ASSERT_EQ(driver_run::start(display(png_, " Model 'standin'\n")), 0) << log_.joined();
  EXPECT_EQ(serdisp_standin_state()->path, png_);
  EXPECT_EQ(mode_of(png_), 0644u);
}

TEST_F(SerdisplibTest, PictureKeepsTheComposedColours) {
  ASSERT_EQ(driver_run::start(display(png_, " Model 'standin'\n Options 'WIDTH=2;HEIGHT=1'\n basecolor 'ff8000'\n")),
            0);
  RgbImage shown;
  std::string error;
  ASSERT_EQ(png_read_rgb(png_, shown, error), 0) << error;
  EXPECT_EQ(shown.width, 2);
  EXPECT_EQ(shown.height, 1);
  EXPECT_EQ(shown.rgb, (std::vector<unsigned char>{0xff, 0x80, 0x00, 0xff, 0x80, 0x00}));
}

}  // namespace
