/*
 * Keeps the panel state behind both revisions' decoders. A decoder calls command_starts for a
 * frame, bitmap_begins for a valid bitmap header, then bitmap_pixel until it returns true; that
 * last pixel logs the bitmap under the current pass and starts the cooldown. Pixels land in one
 * row-major buffer, which reshape replaces.
 */
#include "tests/sim/sim_usb_screen.h"

#include "core/clock.h"
#include "drivers/generic/png_file.h"

SimUsbScreen::SimUsbScreen(int width, int height, int64_t cooldown_us)
    : native_width_(width), native_height_(height), width_(width), height_(height), cooldown_us_(cooldown_us) {
  picture_.assign(static_cast<std::size_t>(width) * height, 0);
}

std::string SimUsbScreen::take_answer() {
  std::string a;
  a.swap(answer_);
  return a;
}

bool SimUsbScreen::write_picture(const std::string& path) const {
  RgbImage image;
  image.width = width_;
  image.height = height_;
  // Channels move to the top of their byte with the low bits left zero, so 0xFFFF is written as
  // 248, 252, 248.
  for (uint16_t v : picture_) {
    image.rgb.push_back(static_cast<unsigned char>((v >> 11) << 3));
    image.rgb.push_back(static_cast<unsigned char>(((v >> 5) & 63) << 2));
    image.rgb.push_back(static_cast<unsigned char>((v & 31) << 3));
  }
  std::string error;
  return png_write_rgb(path, image, error) == 0;
}

std::vector<SimUsbScreen::Bitmap> SimUsbScreen::bitmaps_in(int pass) const {
  std::vector<Bitmap> out;
  for (const Bitmap& b : bitmaps_)
    if (b.pass == pass) out.push_back(b);
  return out;
}

long long SimUsbScreen::pixel_bytes_in(int pass) const {
  long long n = 0;
  for (const Bitmap& b : bitmaps_in(pass)) n += 2LL * b.w * b.h;
  return n;
}

void SimUsbScreen::command_starts() {
  if (clock_now_us() < ready_at_us_) ++violations_;
}

void SimUsbScreen::bitmap_begins(int x, int y, int w, int h) {
  bx_ = x;
  by_ = y;
  bw_ = w;
  bh_ = h;
  index_ = 0;
  remaining_ = static_cast<long long>(w) * h;
}

bool SimUsbScreen::bitmap_pixel(uint16_t value) {
  int x = bx_ + static_cast<int>(index_ % bw_), y = by_ + static_cast<int>(index_ / bw_);
  // Pixels beyond the panel are dropped but still counted, so a bitmap uses up exactly the bytes
  // its header announced.
  if (x >= 0 && y >= 0 && x < width_ && y < height_) picture_[static_cast<std::size_t>(y) * width_ + x] = value;
  ++index_;
  if (--remaining_ > 0) return false;
  ready_at_us_ = clock_now_us() + cooldown_us_;
  bitmaps_.push_back({bx_, by_, bw_, bh_, clock_now_us(), pass_});
  return true;
}

void SimUsbScreen::reshape(bool landscape) {
  // Ends a bitmap cut short; otherwise the next command would be taken as pixels.
  remaining_ = 0;
  width_ = landscape ? native_height_ : native_width_;
  height_ = landscape ? native_width_ : native_height_;
  picture_.assign(static_cast<std::size_t>(width_) * height_, 0);
}
