/*
 * Draws the picture of a display into an RGB image in memory, either dot by dot from character
 * cells or pixel by pixel from composed colours. Both paths work out the glass size, add the bezel
 * and an LED row when there are outputs, fill a canvas with the bezel colour, then paint the
 * glass, its contents and the LEDs over it in that order. The functions that return positions use
 * the same constants as the drawing, so a change to the layout has to keep both in step.
 */
#include "drivers/generic/picture/preview_render.h"

#include <algorithm>

namespace {

constexpr int kBezel = 8;        // dark frame around the glass
constexpr int kGlassMargin = 10;  // glass between the frame and the first dot
constexpr int kDotPitch = 4;     // a dot and the gap to the next one
constexpr int kCellGap = 4;      // between two cells, beyond the dot gap
constexpr int kLedRow = 24;      // height of the LED row under the glass
constexpr int kLedRadius = 6;
// Centre to centre: a disc of radius 6 is 13 pixels across, which leaves 9 between neighbours.
constexpr int kLedPitch = 22;

// The drawn cell: at least 5 x 7 dots, so that a glyph always fits.
int cell_width(const TextScreen& s) { return std::max(s.xres, 5); }
int cell_height(const TextScreen& s) { return std::max(s.yres, 7); }

// Owns the image while it is painted. Above the pixel limit it keeps the size but allocates
// nothing, so callers must check empty() before they draw: rect() clips to the size and would
// index an empty buffer.
class Canvas {
 public:
  Canvas(int width, int height, RGBA fill) {
    image_.width = width;
    image_.height = height;
    // The product is formed in 64 bits, so that it cannot wrap below the limit.
    if (static_cast<long long>(width) * height > kPictureMaxPixels) return;
    image_.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    rect(0, 0, width, height, fill);
  }
  bool empty() const { return image_.rgb.empty(); }
  // Clips to the image on all four sides and ignores alpha: a colour replaces what was there.
  void rect(int x, int y, int width, int height, RGBA c) {
    int x1 = std::min(x + width, image_.width), y1 = std::min(y + height, image_.height);
    for (int row = std::max(y, 0); row < y1; ++row) {
      unsigned char* p = &image_.rgb[(static_cast<std::size_t>(row) * image_.width + std::max(x, 0)) * 3];
      for (int col = std::max(x, 0); col < x1; ++col, p += 3) {
        p[0] = c.R;
        p[1] = c.G;
        p[2] = c.B;
      }
    }
  }
  void disc(int cx, int cy, int radius, RGBA c) {
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx)
        if (dx * dx + dy * dy <= radius * radius) rect(cx + dx, cy + dy, 1, 1, c);
  }
  // Moves the pixels out, so it has to be the last use of the canvas.
  RgbImage take() { return std::move(image_); }

 private:
  RgbImage image_;
};

// A colour between a and b: weight 0..256 of b.
RGBA mix(RGBA a, RGBA b, int weight) {
  auto part = [weight](int x, int y) { return static_cast<uint8_t>((x * (256 - weight) + y * weight) / 256); };
  return RGBA{part(a.R, b.R), part(a.G, b.G), part(a.B, b.B), 255};
}

int led_row_height(const std::vector<int>& outputs) { return outputs.empty() ? 0 : kLedRow; }

// The bezel holds the glass and, under it, every LED: a small display with
// many outputs gets a wider bezel than its glass needs.
int picture_width(int glass_width, const std::vector<int>& outputs) {
  // Eight outputs need 36 + 8 * 22 = 212 pixels, however narrow the glass is.
  int leds = 2 * (kBezel + kGlassMargin) + static_cast<int>(outputs.size()) * kLedPitch;
  return std::max(2 * kBezel + glass_width, leds);
}

void draw_leds(Canvas& canvas, int height, const std::vector<int>& outputs, const PictureColours& c) {
  for (std::size_t n = 0; n < outputs.size(); ++n) {
    int cx = kBezel + kGlassMargin + kLedRadius + static_cast<int>(n) * kLedPitch;
    // Measured up from the bottom edge, so height is that of the whole picture, LED row included.
    canvas.disc(cx, height - kBezel - kLedRow / 2, kLedRadius, outputs[n] != 0 ? c.led_on : c.led_off);
  }
}

}  // namespace

PicturePoint picture_text_dot(const TextScreen& s, int row, int col, int i, int j) {
  int x = kBezel + kGlassMargin + col * (cell_width(s) * kDotPitch + kCellGap) + j * kDotPitch;
  int y = kBezel + kGlassMargin + row * (cell_height(s) * kDotPitch + kCellGap) + i * kDotPitch;
  return {x, y};
}

PicturePoint picture_pixel_at(int row, int col) {
  return {kBezel + kGlassMargin + col * kPicturePixel, kBezel + kGlassMargin + row * kPicturePixel};
}

PicturePoint picture_led(const RgbImage& image, int n) {
  return {kBezel + kGlassMargin + kLedRadius + n * kLedPitch, image.height - kBezel - kLedRow / 2};
}

RgbImage picture_text(const TextScreen& s, const std::vector<int>& outputs, const PictureColours& c) {
  int cw = cell_width(s), ch = cell_height(s);
  // The last dot has no gap after it, hence the final subtraction: 20 columns of 5 dots give 20 +
  // 400 + 76 - 1 = 495.
  int glass_w = 2 * kGlassMargin + s.cols * cw * kDotPitch + (s.cols - 1) * kCellGap - (kDotPitch - kPictureDot);
  int glass_h = 2 * kGlassMargin + s.rows * ch * kDotPitch + (s.rows - 1) * kCellGap - (kDotPitch - kPictureDot);
  int width = picture_width(glass_w, outputs), height = 2 * kBezel + glass_h + led_row_height(outputs);
  Canvas canvas(width, height, c.bezel);
  if (canvas.empty()) return canvas.take();
  canvas.rect(kBezel, kBezel, glass_w, glass_h, c.backlight);
  // About 8% of the dot colour; with the default colours, red goes from 168 to 157.
  RGBA unlit = mix(c.backlight, c.pixel, 20);
  std::vector<unsigned char> bitmap(static_cast<std::size_t>(ch));
  for (int row = 0; row < s.rows; ++row) {
    for (int col = 0; col < s.cols; ++col) {
      // Cleared for each cell, so rows that the glyph function leaves unwritten stay unlit instead
      // of repeating the previous cell.
      std::fill(bitmap.begin(), bitmap.end(), 0);
      // The cast keeps codes from 128 up positive where char is signed.
      s.glyph(static_cast<unsigned char>(s.cells[row * s.cols + col]), bitmap.data());
      for (int i = 0; i < ch; ++i) {
        for (int j = 0; j < cw; ++j) {
          // With 5 columns, j = 0 tests bit 4 and j = 4 tests bit 0.
          bool lit = (bitmap[i] >> (cw - 1 - j) & 1) != 0;
          PicturePoint p = picture_text_dot(s, row, col, i, j);
          canvas.rect(p.x, p.y, kPictureDot, kPictureDot, lit ? c.pixel : unlit);
        }
      }
    }
  }
  draw_leds(canvas, height, outputs, c);
  return canvas.take();
}

// With no rows or columns s.pixel is not called and may be unset; what remains is a 20 x 20 glass
// above the LEDs.
RgbImage picture_pixels(const PixelScreen& s, const std::vector<int>& outputs, const PictureColours& c) {
  int glass_w = 2 * kGlassMargin + s.cols * kPicturePixel, glass_h = 2 * kGlassMargin + s.rows * kPicturePixel;
  int width = picture_width(glass_w, outputs), height = 2 * kBezel + glass_h + led_row_height(outputs);
  Canvas canvas(width, height, c.bezel);
  if (canvas.empty()) return canvas.take();
  canvas.rect(kBezel, kBezel, glass_w, glass_h, s.glass);
  for (int row = 0; row < s.rows; ++row) {
    for (int col = 0; col < s.cols; ++col) {
      PicturePoint p = picture_pixel_at(row, col);
      canvas.rect(p.x, p.y, kPicturePixel, kPicturePixel, s.pixel(row, col));
    }
  }
  draw_leds(canvas, height, outputs, c);
  return canvas.take();
}
