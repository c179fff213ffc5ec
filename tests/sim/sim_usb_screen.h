// What the two simulated colour USB screens share: the panel's picture in
// its current orientation, the bitmaps received with their times, and the
// cooldown the panel needs after each bitmap (a command that starts sooner
// is a pacing violation). The revisions' decoders are in
// sim_usb_screen_a.* and sim_usb_screen_b.*.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SimUsbScreen {
 public:
  struct Bitmap {
    int x, y, w, h;
    int64_t end_us;  // when its last pixel came
    int pass;        // the pass (mark_pass) it came in
  };

  // width x height: the native (portrait) size; cooldown_us: the rest the
  // panel needs after each bitmap.
  SimUsbScreen(int width, int height, int64_t cooldown_us);
  virtual ~SimUsbScreen() = default;

  // Bytes as the line delivers them, one write at a time.
  virtual void feed(const std::string& bytes) = 0;
  // What the panel answers (the hello reply); the test sends it back.
  std::string take_answer();

  // The picture, RGB565 as received, row-major in the current orientation.
  int width() const { return width_; }
  int height() const { return height_; }
  uint16_t pixel(int x, int y) const { return picture_[static_cast<std::size_t>(y) * width_ + x]; }
  // Writes the picture as a PNG file; false when that failed.
  bool write_picture(const std::string& path) const;

  const std::vector<Bitmap>& bitmaps() const { return bitmaps_; }
  // Bitmaps of one pass, and every pixel they carried.
  std::vector<Bitmap> bitmaps_in(int pass) const;
  long long pixel_bytes_in(int pass) const;
  // Starts the next pass (the test calls it between its runs).
  void mark_pass() { ++pass_; }
  // Commands that started before the cooldown of the last bitmap ended.
  int pacing_violations() const { return violations_; }
  // Bytes that fit no command.
  int garbage() const { return garbage_; }
  // Every command other than a bitmap, as received.
  const std::vector<std::string>& commands() const { return commands_; }
  void forget_commands() { commands_.clear(); }
  int hellos() const { return hellos_; }
  // Writes that carried a bitmap header together with pixels: the firmware
  // may take a header only in a transfer of its own.
  int mixed_writes() const { return mixed_writes_; }

 protected:
  // A command starts now: checks the cooldown.
  void command_starts();
  void bitmap_begins(int x, int y, int w, int h);
  // One pixel of the bitmap begun; true when it was the last.
  bool bitmap_pixel(uint16_t value);
  bool in_bitmap() const { return remaining_ > 0; }
  // A new orientation: the picture turns to width x height, black.
  void reshape(bool landscape);

  int native_width_, native_height_;
  int width_, height_;
  std::vector<uint16_t> picture_;
  std::string answer_;
  std::vector<std::string> commands_;
  int garbage_ = 0, hellos_ = 0, mixed_writes_ = 0;

 private:
  int64_t cooldown_us_;
  int64_t ready_at_us_ = 0;
  std::vector<Bitmap> bitmaps_;
  int pass_ = 0, violations_ = 0;
  long long remaining_ = 0;  // pixels of the current bitmap still to come
  int bx_ = 0, by_ = 0, bw_ = 0, bh_ = 0;
  long long index_ = 0;
};
