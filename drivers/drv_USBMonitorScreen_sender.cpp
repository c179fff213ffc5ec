// USBMonitorScreen: the sender. The panels have no acknowledgement, so the
// only protection against a corrupted picture is the stream itself: every
// header is followed by exactly its pixel count, nothing lands between a
// header and its pixels, and after each bitmap the line rests for the
// revision's cooldown. A large update is written as the line takes it, a
// piece per call, while the widgets' timers keep running.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/loop_input.h"
#include "core/timer.h"
#include "drivers/drv_USBMonitorScreen.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/buses/serial.h"

namespace {

// The most rectangles one pass sends; more are joined.
constexpr std::size_t kMaxRects = 6;
// Bytes handed to one write, and written in one call of pump before the
// loop gets its turn again (multiples of the 64-byte USB packet).
constexpr int kChunkBytes = 4096;
constexpr long long kBytesPerPump = 64 * 1024;
// A line that takes nothing for this long has lost its screen.
constexpr int64_t kStallUs = 2000000;
constexpr int kRetryMs = 2;

struct Unit {
  std::string header;  // a bitmap's header, or a whole command
  ScreenRect rect;     // the bitmap's rectangle; empty for a command
  bool is_bitmap() const { return rect.w > 0; }
};

struct SenderState {
  ScreenRevision rev = ScreenRevision::kA;
  int64_t cooldown_us = 0;
  screen_sender::PixelSource source;
  std::vector<ScreenRect> changed;  // this pass's rectangles, not yet merged
  std::deque<std::string> commands;  // waiting commands
  std::vector<ScreenRect> rects;     // waiting rectangles, merged
  bool sending = false;              // current holds a unit being written
  Unit current;
  std::string pixels;              // the current bitmap's pixels
  std::size_t offset = 0;           // written of the header, then of the pixels
  bool in_header = true;
  int64_t ready_at_us = 0;         // nothing starts before this (cooldown)
  int64_t last_progress_us = 0;    // the last time the line took bytes
  bool timer_pending = false;      // a one-shot timer will call pump
  bool flush_pending = false;      // a flush is asked for at the end of the pass
  long long bytes = 0;
  // What the panel shows, in RGB565 (kUnknown where it is not known), so
  // that a widget drawn again unchanged sends nothing.
  int panel_w = 0, panel_h = 0;
  std::vector<uint32_t> shadow;
  std::vector<uint8_t> scratch;  // one row of pixels from the source
};
constexpr uint32_t kUnknown = 0xFFFFFFFF;
SenderState sender;

void pump_timer(void*) {
  sender.timer_pending = false;
  if (!sender.changed.empty()) screen_sender::flush();
  screen_sender::pump();
}

void schedule(int ms) {
  if (sender.timer_pending) return;
  sender.timer_pending = true;
  timer_add(pump_timer, nullptr, std::max(ms, 1), 1);
}

void flush_after_pass() {
  sender.flush_pending = false;
  screen_sender::flush();
}

uint32_t rgb565(const uint8_t* rgb) { return static_cast<uint32_t>((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3); }

// The row of w pixels from (x, y) in RGB565.
void row_values(int x, int y, int w, std::vector<uint32_t>& out) {
  std::vector<uint8_t>& rgb = sender.scratch;
  rgb.resize(static_cast<std::size_t>(w) * 3);
  sender.source(x, y, w, rgb.data());
  out.resize(static_cast<std::size_t>(w));
  for (int i = 0; i < w; ++i) out[static_cast<std::size_t>(i)] = rgb565(&rgb[static_cast<std::size_t>(i) * 3]);
}

uint32_t& shadow_at(int x, int y) { return sender.shadow[static_cast<std::size_t>(y) * sender.panel_w + x]; }

ScreenRect clip(const ScreenRect& r) {
  int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  int x1 = std::min(r.x + r.w, sender.panel_w), y1 = std::min(r.y + r.h, sender.panel_h);
  return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

// The part of r whose pixels differ from what the panel shows; empty when
// nothing does.
ScreenRect differing(const ScreenRect& r) {
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  std::vector<uint32_t> row;
  for (int y = r.y; y < r.y + r.h; ++y) {
    row_values(r.x, y, r.w, row);
    for (int i = 0; i < r.w; ++i) {
      if (row[static_cast<std::size_t>(i)] == shadow_at(r.x + i, y)) continue;
      x0 = std::min(x0, r.x + i);
      x1 = std::max(x1, r.x + i);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void encode_pixels(const ScreenRect& r, std::string& out) {
  out.clear();
  out.reserve(static_cast<std::size_t>(r.area()) * 2);
  std::vector<uint32_t> row;
  for (int y = r.y; y < r.y + r.h; ++y) {
    row_values(r.x, y, r.w, row);
    for (int i = 0; i < r.w; ++i) {
      uint32_t v = row[static_cast<std::size_t>(i)];
      shadow_at(r.x + i, y) = v;
      screen_frame::append_pixel(sender.rev, static_cast<uint8_t>((v >> 11) << 3),
                                 static_cast<uint8_t>(((v >> 5) & 63) << 2), static_cast<uint8_t>((v & 31) << 3), out);
    }
  }
}

// Takes the next unit; false when there is none or the cooldown still runs
// (then the timer is set for its end).
bool start_next(int64_t now) {
  if (sender.commands.empty() && sender.rects.empty()) return false;
  if (now < sender.ready_at_us) {
    schedule(static_cast<int>((sender.ready_at_us - now + 999) / 1000));
    return false;
  }
  sender.current = Unit{};
  if (!sender.commands.empty()) {
    sender.current.header = std::move(sender.commands.front());
    sender.commands.pop_front();
    sender.pixels.clear();
  } else {
    sender.current.rect = sender.rects.front();
    sender.rects.erase(sender.rects.begin());
    sender.current.header = screen_frame::bitmap(sender.rev, sender.current.rect);
    encode_pixels(sender.current.rect, sender.pixels);
  }
  sender.sending = true;
  sender.in_header = true;
  sender.offset = 0;
  sender.last_progress_us = now;
  return true;
}

// The unit's part now being written: the header alone, then the pixels.
const std::string& part() { return sender.in_header ? sender.current.header : sender.pixels; }

void finish_part(int64_t now) {
  sender.offset = 0;
  if (sender.in_header && !sender.pixels.empty()) {
    sender.in_header = false;
    return;
  }
  if (sender.current.is_bitmap()) sender.ready_at_us = now + sender.cooldown_us;
  sender.sending = false;
}

}  // namespace

namespace screen_sender {

void reset(ScreenRevision rev, int64_t cooldown_us, PixelSource source) {
  drop();
  sender.rev = rev;
  sender.cooldown_us = cooldown_us;
  sender.source = std::move(source);
  sender.bytes = 0;
  sender.panel_w = sender.panel_h = 0;
  sender.shadow.clear();
  sender.timer_pending = false;  // the timers of an earlier run are gone
  sender.flush_pending = false;
}

void set_panel(int width, int height) {
  sender.panel_w = width;
  sender.panel_h = height;
  sender.shadow.assign(static_cast<std::size_t>(width) * height, kUnknown);
}

void drop() {
  sender.changed.clear();
  sender.commands.clear();
  sender.rects.clear();
  sender.sending = false;
  sender.pixels.clear();
  sender.ready_at_us = 0;
}

void command(const std::string& bytes) {
  if (bytes.empty()) return;
  sender.commands.push_back(bytes);
  pump();
}

void changed(const ScreenRect& r) {
  if (r.w <= 0 || r.h <= 0) return;
  sender.changed.push_back(r);
  if (sender.flush_pending) return;
  if (loop_after_pass(flush_after_pass)) {
    sender.flush_pending = true;
  } else {
    schedule(kRetryMs);
  }
}

void flush() {
  if (sender.changed.empty()) return pump();
  std::vector<ScreenRect> all = sender.rects;
  for (const ScreenRect& r : sender.changed)
    if (ScreenRect d = differing(clip(r)); d.w > 0) all.push_back(d);
  sender.changed.clear();
  sender.rects = screen_merge_rects(std::move(all), kMaxRects);
  pump();
}

void pump() {
  int64_t now = clock_now_us();
  long long budget = kBytesPerPump;
  while (budget > 0) {
    if (!sender.sending && !start_next(now)) return;
    const std::string& bytes = part();
    int length = static_cast<int>(std::min<std::size_t>(bytes.size() - sender.offset, kChunkBytes));
    int n = length > 0 ? serial_write_some(bytes.data() + sender.offset, length) : 0;
    if (n < 0) {
      drop();  // the line is gone; the screen gets a full frame when it is back
      return;
    }
    if (n == 0 && length > 0) {
      if (now - sender.last_progress_us > kStallUs) {
        drop();
        serial_lost("the screen takes no data");
        return;
      }
      schedule(kRetryMs);
      return;
    }
    sender.bytes += n;
    budget -= n;
    sender.offset += static_cast<std::size_t>(n);
    sender.last_progress_us = now;
    if (sender.offset == bytes.size()) finish_part(now);
  }
  schedule(kRetryMs);
}

bool idle() { return !sender.sending && sender.commands.empty() && sender.rects.empty() && sender.changed.empty(); }

long long bytes_sent() { return sender.bytes; }

}  // namespace screen_sender
