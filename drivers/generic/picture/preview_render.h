// The pictures of the picture mode: a character module drawn dot by dot from
// what its cells show, or a pixel display from its composed pixels, with a
// row of LEDs for the display's general purpose outputs underneath.
//
// A picture is the display glass inside a dark bezel. On a character module
// every dot of a cell is a small square, lit dots in the pixel colour and
// unlit ones faintly darker than the backlight, with one dot's width between
// cells. A pixel display shows each pixel as a square of two by two.
#pragma once

#include <functional>
#include <vector>

#include "drivers/generic/png_file.h"
#include "widgets/widget.h"

struct PictureColours {
  RGBA backlight{0xA8, 0xC6, 0x4E, 0xFF};  // glass of a character module
  RGBA pixel{0x1C, 0x2C, 0x14, 0xFF};      // a lit dot
  RGBA bezel{0x2B, 0x2B, 0x2B, 0xFF};      // around the glass
  RGBA led_on{0xFF, 0x30, 0x20, 0xFF};     // an output that is not 0
  RGBA led_off{0x50, 0x18, 0x10, 0xFF};    // an output at 0
};

// The glass of a vacuum fluorescent display: dark, its dots glowing
// blue-green.
inline constexpr RGBA kVfdGlass{0x12, 0x16, 0x16, 0xFF};
inline constexpr RGBA kVfdGlow{0x5A, 0xF0, 0xC8, 0xFF};

// What a character module shows.
struct TextScreen {
  int rows = 0, cols = 0;  // cells
  int xres = 5, yres = 8;  // dots of a cell (drawn at least 5 x 7)
  const char* cells = nullptr;  // rows x cols character codes, row-major
  // Fills the cell's bitmap of code: one byte a dot row, top first, bit
  // xres - 1 the leftmost dot.
  std::function<void(unsigned char code, unsigned char* rows)> glyph;
};

// What a pixel display shows: the composed colour of each pixel.
struct PixelScreen {
  int rows = 0, cols = 0;  // pixels
  std::function<RGBA(int row, int col)> pixel;
  RGBA glass{255, 255, 255, 255};  // the margin around the pixels
};

// The pictures, with one LED for each value of outputs (none: no LED row).
// A picture above kPictureMaxPixels is not drawn: the image then has its
// size but no pixels.
RgbImage picture_text(const TextScreen& screen, const std::vector<int>& outputs, const PictureColours& colours);
RgbImage picture_pixels(const PixelScreen& screen, const std::vector<int>& outputs, const PictureColours& colours);

// Where things are drawn (tests): the top left picture pixel of dot (i, j)
// of cell (row, col), of pixel (row, col), and the centre of LED n.
struct PicturePoint {
  int x = 0, y = 0;
};
PicturePoint picture_text_dot(const TextScreen& screen, int row, int col, int i, int j);
PicturePoint picture_pixel_at(int row, int col);
PicturePoint picture_led(const RgbImage& image, int n);

// The size of a dot on a character module, and of a pixel, in picture pixels.
inline constexpr int kPictureDot = 3;
inline constexpr int kPicturePixel = 2;
// The largest picture drawn (96 MiB of pixels): a display larger than that
// is a typing error, not a module.
inline constexpr long long kPictureMaxPixels = 32LL << 20;
