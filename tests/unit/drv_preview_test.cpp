// The picture mode: what its pictures show of a character cell from the
// ROM, a user-defined character, a bar, an icon, a graphic area and the
// outputs, read back dot by dot (or pixel by pixel) from the rendered
// picture; and the PNG writer's atomic replacement and its failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/generic/picture/char_rom.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/graphic_font.h"
#include "drivers/generic/picture/preview.h"
#include "log_capture.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_clock.h"
#include "tests/unit/plugin_test_support.h"
#include "tests/temp_dir.h"

namespace {

RGBA at(const RgbImage& image, PicturePoint p) {
  const unsigned char* c = &image.rgb[(static_cast<std::size_t>(p.y) * image.width + p.x) * 3];
  return RGBA{c[0], c[1], c[2], 255};
}

bool same(RGBA a, RGBA b) { return a.R == b.R && a.G == b.G && a.B == b.B; }

// The dots of cell (row, col) as '#' (lit) and '.' rows separated by '|',
// every picture pixel of a dot checked to have the dot's colour.
std::string cell_dots(const RgbImage& image, const TextScreen& screen, int row, int col, RGBA lit) {
  std::string text;
  for (int i = 0; i < screen.yres; ++i) {
    if (i > 0) text += '|';
    for (int j = 0; j < screen.xres; ++j) {
      PicturePoint p = picture_text_dot(screen, row, col, i, j);
      RGBA colour = at(image, p);
      for (int dy = 0; dy < kPictureDot; ++dy) {
        for (int dx = 0; dx < kPictureDot; ++dx) {
          if (!same(at(image, {p.x + dx, p.y + dy}), colour))
            return "dot (" + std::to_string(i) + "," + std::to_string(j) + ") is not one colour";
        }
      }
      text += same(colour, lit) ? '#' : '.';
    }
  }
  return text;
}

// The screen as the picture mode's text display has it now.
TextScreen shown_screen(int rows, int cols, int xres, int yres) {
  TextScreen screen;
  screen.rows = rows;
  screen.cols = cols;
  screen.xres = xres;
  screen.yres = yres;
  return screen;
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override { preview_begin(dir_.path() + "/shown.png", true); }
  ~PreviewTest() override {
    driver_run::stop();
    preview_reset();
  }
  // Starts a display section and layout in the picture mode and runs the
  // first timer passes.
  void start(const std::string& display, const std::string& rest) {
    ASSERT_EQ(driver_run::start("Display 'P'\nLayout 'L'\nDisplay P {\n" + display + "}\n" + rest), 0) << log_.joined();
    driver_run::run_ms(200);
  }
  TempDir dir_;
  LogCapture log_;
  PictureColours colours_;
};

// Every glyph of the ROM against the controller's table kept as test data
// (its source is named there), code by code; the control codes and
// 0x80..0x9F show nothing.
TEST(CharRom, GlyphsFollowTheControllersTable) {
  std::ifstream table(std::string(STATORIUM_SOURCE_DIR) + "/tests/data/hd44780_a00_5x8.txt");
  ASSERT_TRUE(table.is_open());
  std::set<int> seen;
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int code = -1;
    fields >> std::hex >> code;
    std::vector<int> rows(kCharRomRows, -1);
    for (int& row : rows) fields >> std::hex >> row;
    ASSERT_TRUE(fields) << line;
    seen.insert(code);
    const unsigned char* glyph = char_rom_glyph(code);
    EXPECT_EQ(std::vector<int>(glyph, glyph + kCharRomRows), rows) << line;
  }
  EXPECT_EQ(seen.size(), 96u + 96u);
  EXPECT_EQ(*seen.begin(), 0x20);
  for (int code : {0x00, 0x1F, 0x80, 0x9F}) {
    const unsigned char* glyph = char_rom_glyph(code);
    EXPECT_EQ(std::vector<int>(glyph, glyph + kCharRomRows), std::vector<int>(kCharRomRows, 0)) << code;
  }
}

// The graphic layer's normal font draws the same table for ASCII, with the
// descenders of p and q in the eighth row.
TEST(CharRom, GraphicFontSharesTheAsciiGlyphs) {
  const unsigned char* font = graphic_font(false);
  for (int code = 0x20; code < 0x80; ++code) {
    if (code == 0x5C || code == 0x70 || code == 0x71 || code == 0x7E) continue;  // the ROM's own shapes
    EXPECT_EQ(std::vector<int>(font + code * kFontRows, font + (code + 1) * kFontRows),
              std::vector<int>(char_rom_glyph(code), char_rom_glyph(code) + kCharRomRows))
        << "code " << code;
  }
}

// A ROM glyph, a user-defined character and an icon on one 5x8 module; no
// device is opened (there is no parallel port here).
TEST_F(PreviewTest, CellsShowRomGlyphsUserCharactersAndIcons) {
  start(" Driver 'HD44780'\n Size '3x1'\n Icons 1\n",
        "Widget T {\n class 'Text'\n expression 'A'\n width 1\n update 100\n}\n"
        "Widget I {\n class 'Icon'\n Bitmap {\n Row1 '.....'\n Row2 '.*.*.'\n Row3 '*****'\n Row4 '*****'\n"
        " Row5 '.***.'\n Row6 '..*..'\n Row7 '.....'\n Row8 '*...*'\n }\n speed 100000\n update 100\n}\n"
        "Layout L {\n Row1.Col1 'T'\n Row1.Col3 'I'\n}\n");
  RgbImage image = preview_picture();
  TextScreen screen = shown_screen(1, 3, 5, 8);
  EXPECT_EQ(cell_dots(image, screen, 0, 0, colours_.pixel), ".###.|#...#|#...#|#####|#...#|#...#|#...#|.....");
  EXPECT_EQ(cell_dots(image, screen, 0, 1, colours_.pixel), ".....|.....|.....|.....|.....|.....|.....|.....");
  EXPECT_EQ(cell_dots(image, screen, 0, 2, colours_.pixel), ".....|.#.#.|#####|#####|.###.|..#..|.....|#...#");
  // Between the cells: the backlight, not a dot.
  PicturePoint gap = picture_text_dot(screen, 0, 1, 0, 0);
  EXPECT_TRUE(same(at(image, {gap.x - 2, gap.y}), colours_.backlight));
  EXPECT_TRUE(same(at(image, {0, 0}), colours_.bezel));
}

// 35 % of four 5-dot cells is 7 dots: one full block from the ROM, then a
// user-defined character of two columns.
TEST_F(PreviewTest, BarShowsItsFullBlockAndItsPartialCharacter) {
  start(" Driver 'HD44780'\n Size '4x1'\n",
        "Widget B {\n class 'Bar'\n expression 35\n expression2 35\n min 0\n max 100\n length 4\n update 100\n}\n"
        "Layout L {\n Row1.Col1 'B'\n}\n");
  RgbImage image = preview_picture();
  TextScreen screen = shown_screen(1, 4, 5, 8);
  EXPECT_EQ(cell_dots(image, screen, 0, 0, colours_.pixel), "#####|#####|#####|#####|#####|#####|#####|#####");
  EXPECT_EQ(cell_dots(image, screen, 0, 1, colours_.pixel), "##...|##...|##...|##...|##...|##...|##...|##...");
  EXPECT_EQ(cell_dots(image, screen, 0, 2, colours_.pixel), ".....|.....|.....|.....|.....|.....|.....|.....");
}

// A 6-dot cell shows a ROM glyph at its right, as the low bits of a
// user-defined character; the configured colours are used.
TEST_F(PreviewTest, WideCellsAndConfiguredColours) {
  start(" Driver 'NULL'\n Size '1x1'\n PictureBacklight '0000ff'\n PicturePixel 'ffffff'\n",
        "Widget T {\n class 'Text'\n expression 'T'\n width 1\n update 100\n}\nLayout L {\n Row1.Col1 'T'\n}\n");
  RgbImage image = preview_picture();
  RGBA white{255, 255, 255, 255};
  EXPECT_EQ(cell_dots(image, shown_screen(1, 1, 6, 8), 0, 0, white),
            ".#####|...#..|...#..|...#..|...#..|...#..|...#..|......");
  EXPECT_TRUE(same(at(image, {8, 8}), RGBA{0, 0, 255, 255}));
}

// A vacuum fluorescent module is pictured as its glass looks: dark, with
// dots glowing in its colour; an LCD model of the same driver is not.
TEST_F(PreviewTest, VfdModulesAreDarkWithGlowingDots) {
  const std::string rest =
      "Widget T {\n class 'Text'\n expression 'A'\n width 1\n update 100\n}\nLayout L {\n Row1.Col1 'T'\n}\n";
  struct Case {
    std::string display;
    bool vfd;
  };
  const Case cases[] = {{" Driver 'MatrixOrbital'\n Model 'VK204-25'\n Port '/dev/null'\n", true},
                        {" Driver 'MatrixOrbital'\n Model 'LCD2041'\n Port '/dev/null'\n", false},
                        {" Driver 'HD44780'\n Model 'Noritake'\n Size '4x1'\n", true},
                        {" Driver 'Noritake'\n Model 'GU311'\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    preview_begin(dir_.path() + "/shown.png", true);
    start(c.display, rest);
    RgbImage image = preview_picture();
    TextScreen screen = shown_screen(1, 1, XRES, 8);
    RGBA glow = c.vfd ? kVfdGlow : colours_.pixel;
    std::string left(static_cast<std::size_t>(XRES - 5), '.');  // the glyph stands at the right of a wider cell
    std::string a;
    for (const char* row : {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#", "....."})
      a += (a.empty() ? "" : "|") + left + row;
    EXPECT_EQ(cell_dots(image, screen, 0, 0, glow), a);
    PicturePoint gap = picture_text_dot(screen, 0, 1, 0, 0);
    EXPECT_TRUE(same(at(image, {gap.x - 2, gap.y}), c.vfd ? kVfdGlass : colours_.backlight));
    driver_run::stop();
    preview_reset();
  }
}

// The drivers' functions answer as a module just started with the
// configuration would, and keep what a call sets; no device is asked.
TEST_F(PreviewTest, DriverFunctionsAnswerLikeAJustStartedModule) {
  start(" Driver 'Beckmann+Egle'\n Model 'CT20x4'\n Port '/dev/null'\n Contrast 9\n", "Layout L {\n}\n");
  struct Case {
    const char* call;
    const char* value;
  };
  const Case cases[] = {{"LCD::contrast()", "9"}, {"LCD::contrast(20)", "15"}, {"LCD::contrast()", "15"},
                        {"LCD::backlight()", "0"}, {"LCD::gpo(3)", "0"},        {"LCD::gpo(3, 300)", "255"},
                        {"LCD::gpo(3)", "255"},    {"LCD::gpo(4)", "0"},         {"LCD::gpi(2)", "0"},
                        {"LCD::adc()", "0"},       {"LCD::pwm(-1)", "0"},        {"LCD::pwm(7)", "7"}};
  for (const Case& c : cases) EXPECT_EQ(evaluate_text(c.call), c.value) << c.call;
  EXPECT_FALSE(log_.contains("unknown function")) << log_.joined();
  EXPECT_FALSE(log_.contains("error reading")) << log_.joined();
}

// A graphic area: each pixel of the composed display, in its own colour.
TEST_F(PreviewTest, GraphicAreaShowsTheComposedPixels) {
  start(" Driver 'serdisplib'\n Size '12x8'\n foreground 'ff0000'\n",
        "Widget T {\n class 'Text'\n expression 'T'\n width 1\n update 100\n}\nLayout L {\n Row1.Col2 'T'\n}\n");
  RgbImage image = preview_picture();
  std::string text;
  for (int row = 0; row < 8; ++row) {
    if (row > 0) text += '|';
    for (int col = 0; col < 12; ++col) {
      RGBA c = at(image, picture_pixel_at(row, col));
      text += same(c, {255, 0, 0, 255}) ? '#' : same(c, {255, 255, 255, 255}) ? '.' : '?';
    }
  }
  EXPECT_EQ(text,
            ".......#####|.........#..|.........#..|.........#..|.........#..|.........#..|.........#..|"
            "............");
  EXPECT_EQ(image.width, picture_pixel_at(0, 12).x + 18);  // the glass margin and the bezel
}

// The LED row: one LED per output, lit when the output is not 0.
TEST_F(PreviewTest, OutputsShowAsLeds) {
  start(" Driver 'HD44780'\n Model 'HD66712'\n Size '8x1'\n GPOs 3\n",
        "Widget G {\n class 'GPO'\n expression 1\n update 100\n}\nLayout L {\n GPO2 'G'\n}\n");
  RgbImage image = preview_picture();
  EXPECT_TRUE(same(at(image, picture_led(image, 0)), colours_.led_off));
  EXPECT_TRUE(same(at(image, picture_led(image, 1)), colours_.led_on));
  EXPECT_TRUE(same(at(image, picture_led(image, 2)), colours_.led_off));
}

// A display of outputs only (a hub's port lights): the LED row alone, the
// number of outputs from the configuration since there is no hub to ask.
TEST_F(PreviewTest, OutputsOnlyDisplayIsARowOfLeds) {
  start(" Driver 'USBHUB'\n GPOs 2\n",
        "Widget G {\n class 'GPO'\n expression 1\n update 100\n}\nLayout L {\n GPO1 'G'\n}\n");
  RgbImage image = preview_picture();
  EXPECT_TRUE(same(at(image, picture_led(image, 0)), colours_.led_on));
  EXPECT_TRUE(same(at(image, picture_led(image, 1)), colours_.led_off));
  EXPECT_TRUE(same(at(image, picture_led(image, 2)), colours_.bezel));
}

// --once writes one picture, with the value of every widget's second
// update: a widget of a long period gets its second run after a second.
TEST_F(PreviewTest, OncePicturesTheSecondUpdates) {
  std::string path = dir_.path() + "/shown.png";
  ASSERT_EQ(driver_run::start("Display 'P'\nLayout 'L'\nDisplay P {\n Driver 'NULL'\n Size '6x1'\n}\n"
                              "Variables {\n n 0\n m 0\n}\n"
                              "Widget Slow {\n class 'Text'\n expression n = n + 1\n width 3\n update 60000\n}\n"
                              "Widget Fast {\n class 'Text'\n expression m = m + 1\n width 3\n update 300\n}\n"
                              "Layout L {\n Row1.Col1 'Slow'\n Row1.Col4 'Fast'\n}\n"),
            0)
      << log_.joined();
  int64_t started = sim_clock::now_ns();
  int passes = 0;
  while (preview_pass() == 0 && passes++ < 100) driver_run::run_ms(50);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::string(text_layer_layout_buffer(), 6), "2  4  ");
  int64_t waited_ms = (sim_clock::now_ns() - started) / 1000000;
  EXPECT_GE(waited_ms, 1000);
  EXPECT_LE(waited_ms, 1100);
}

// The first pass writes the picture; a pass that changed nothing writes none.
TEST_F(PreviewTest, WritesOnlyAfterAChange) {
  preview_begin(dir_.path() + "/shown.png", false);
  start(" Driver 'NULL'\n Size '4x1'\n",
        "Widget T {\n class 'Text'\n expression 'same'\n width 4\n update 100\n}\nLayout L {\n Row1.Col1 'T'\n}\n");
  std::string path = dir_.path() + "/shown.png";
  EXPECT_EQ(preview_pass(), 0);
  ASSERT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove(path);
  driver_run::run_ms(300);
  EXPECT_EQ(preview_pass(), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A daemon changes to "/" after the start: a relative picture path still
// names the file in the folder the program was started in.
TEST_F(PreviewTest, RelativePathKeepsTheStartingFolder) {
  std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  preview_begin("relative.png", true);
  std::filesystem::current_path("/");
  start(" Driver 'NULL'\n Size '2x1'\n", "Layout L {\n}\n");
  preview_pass();
  std::filesystem::current_path(started);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/relative.png"));
}

TEST(PngFile, ReplacesAtomicallyAndReportsFailures) {
  TempDir dir;
  std::string path = dir.path() + "/p.png";
  RgbImage image;
  image.width = 2;
  image.height = 1;
  image.rgb = {1, 2, 3, 250, 251, 252};
  std::string error;
  ASSERT_EQ(png_write_rgb(path, image, error), 0) << error;
  image.rgb[0] = 9;
  ASSERT_EQ(png_write_rgb(path, image, error), 0) << error;
  RgbImage read;
  ASSERT_EQ(png_read_rgb(path, read, error), 0) << error;
  EXPECT_EQ(read.rgb, image.rgb);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Only the picture is left: no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);

  EXPECT_EQ(png_write_rgb(dir.path() + "/missing/p.png", image, error), -1);
  EXPECT_EQ(error, dir.path() + "/missing/p.png: No such file or directory");
  RgbImage wrong = image;
  wrong.rgb.pop_back();
  EXPECT_EQ(png_write_rgb(path, wrong, error), -1);
  EXPECT_EQ(png_read_rgb(path, read, error), 0);  // the old picture is still there
  EXPECT_EQ(png_read_rgb(dir.path() + "/none.png", read, error), -1);
}

// The picture's directory is opened once: a directory swapped for a link
// afterwards does not redirect the picture, and a name that has become
// anything but a regular file is left alone.
TEST(PngFile, WritesOnlyIntoTheDirectoryOpenedAtTheStart) {
  TempDir dir;
  std::string opened = dir.path() + "/pictures", elsewhere = dir.path() + "/elsewhere";
  std::filesystem::create_directory(opened);
  std::filesystem::create_directory(elsewhere);
  PngTarget target;
  std::string error;
  ASSERT_EQ(png_target_open(opened + "/p.png", target, error), 0) << error;
  RgbImage image;
  image.width = 1;
  image.height = 1;
  image.rgb = {1, 2, 3};
  std::filesystem::rename(opened, dir.path() + "/moved");
  std::filesystem::create_directory_symlink(elsewhere, opened);
  ASSERT_EQ(png_target_write(target, image, error), 0) << error;
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/moved/p.png"));
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/p.png"));

  std::filesystem::remove(dir.path() + "/moved/p.png");
  ASSERT_EQ(mkfifo((dir.path() + "/moved/p.png").c_str(), 0600), 0);
  EXPECT_EQ(png_target_write(target, image, error), -1);
  EXPECT_EQ(error, opened + "/p.png is a FIFO, not a regular file");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/moved"),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left beside it
  png_target_close(target);
}

}  // namespace
