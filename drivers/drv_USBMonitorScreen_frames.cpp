// USBMonitorScreen: the command frames of revisions A and B, and the
// merging of changed rectangles.
//
// Revision A frame: four 10-bit numbers x, y, ex, ey (ends inclusive) packed
// high bit first into bytes 0..4, the command in byte 5:
//   0x65 reset, 0x6C screen off, 0x6D screen on, 0x6E brightness (level in
//   x, 0 brightest), 0x79 orientation (+ 100 + code, width, height, zeros:
//   16 bytes), 0xC5 bitmap, 0x45 hello (six of them).
// Revision B frame: command, 8 bytes, command again:
//   0xCA hello ("HELLO"), 0xCB orientation (0 portrait, 1 landscape),
//   0xCC bitmap (x0, y0, x1, y1: 16 bits, high byte first, ends inclusive),
//   0xCD backplate LEDs (R, G, B), 0xCE brightness (255 brightest).
#include <strings.h>

#include <algorithm>
#include <climits>
#include <string>

#include "drivers/drv_USBMonitorScreen.h"

namespace {

constexpr uint8_t kA_Bitmap = 0xC5, kA_Brightness = 0x6E, kA_Orientation = 0x79;
constexpr uint8_t kA_ScreenOff = 0x6C, kA_ScreenOn = 0x6D, kA_Hello = 0x45;
constexpr int kA_OrientationBase = 100, kA_OrientationLength = 16;
constexpr uint8_t kB_Hello = 0xCA, kB_Orientation = 0xCB, kB_Bitmap = 0xCC, kB_Led = 0xCD, kB_Brightness = 0xCE;
constexpr int kB_FrameLength = 10;

std::string frame_a(int x, int y, int ex, int ey, uint8_t command) {
  std::string f(6, '\0');
  f[0] = static_cast<char>(x >> 2);
  f[1] = static_cast<char>(((x & 3) << 6) | (y >> 4));
  f[2] = static_cast<char>(((y & 15) << 4) | (ex >> 6));
  f[3] = static_cast<char>(((ex & 63) << 2) | (ey >> 8));
  f[4] = static_cast<char>(ey & 0xFF);
  f[5] = static_cast<char>(command);
  return f;
}

std::string frame_b(uint8_t command, std::initializer_list<int> payload) {
  std::string f(kB_FrameLength, '\0');
  f[0] = f[kB_FrameLength - 1] = static_cast<char>(command);
  int i = 1;
  for (int byte : payload) f[i++] = static_cast<char>(byte);
  return f;
}

// The user's 0..100 % as 0..255, rounded down.
int level_of(int percent) { return std::clamp(percent, 0, 100) * 255 / 100; }

}  // namespace

std::optional<ScreenOrientation> orientation_parse(const std::string& text) {
  std::string t;
  for (char c : text) t += (c == ' ' || c == '_') ? '-' : c;
  for (ScreenOrientation o : {ScreenOrientation::kPortrait, ScreenOrientation::kReversePortrait,
                              ScreenOrientation::kLandscape, ScreenOrientation::kReverseLandscape})
    if (strcasecmp(t.c_str(), orientation_name(o)) == 0) return o;
  return std::nullopt;
}

const char* orientation_name(ScreenOrientation o) {
  switch (o) {
    case ScreenOrientation::kPortrait: return "portrait";
    case ScreenOrientation::kReversePortrait: return "reverse-portrait";
    case ScreenOrientation::kLandscape: return "landscape";
    case ScreenOrientation::kReverseLandscape: return "reverse-landscape";
  }
  return "portrait";
}

namespace screen_frame {

std::string bitmap(ScreenRevision rev, const ScreenRect& r) {
  int ex = r.x + r.w - 1, ey = r.y + r.h - 1;
  if (rev == ScreenRevision::kA) return frame_a(r.x, r.y, ex, ey, kA_Bitmap);
  return frame_b(kB_Bitmap, {r.x >> 8, r.x & 0xFF, r.y >> 8, r.y & 0xFF, ex >> 8, ex & 0xFF, ey >> 8, ey & 0xFF});
}

std::string brightness(ScreenRevision rev, int percent, bool ranged) {
  if (rev == ScreenRevision::kA) return frame_a(level_of(100 - std::clamp(percent, 0, 100)), 0, 0, 0, kA_Brightness);
  // On/off panels: 1 turns the backlight off, 0 full on.
  int value = ranged ? level_of(percent) : (percent <= 0 ? 1 : 0);
  return frame_b(kB_Brightness, {value});
}

std::string orientation(ScreenRevision rev, ScreenOrientation o, int width, int height) {
  if (rev == ScreenRevision::kB) return frame_b(kB_Orientation, {orientation_is_landscape(o) ? 1 : 0});
  std::string f = frame_a(0, 0, 0, 0, kA_Orientation);
  f += static_cast<char>(kA_OrientationBase + static_cast<int>(o));
  for (int v : {width, height}) {
    f += static_cast<char>(v >> 8);
    f += static_cast<char>(v & 0xFF);
  }
  f.resize(kA_OrientationLength, '\0');
  return f;
}

std::string screen_on(ScreenRevision rev, bool on) {
  if (rev == ScreenRevision::kB) return "";
  return frame_a(0, 0, 0, 0, on ? kA_ScreenOn : kA_ScreenOff);
}

std::string led(int r, int g, int b) { return frame_b(kB_Led, {r & 0xFF, g & 0xFF, b & 0xFF}); }

std::string hello(ScreenRevision rev) {
  if (rev == ScreenRevision::kA) return std::string(6, static_cast<char>(kA_Hello));
  return frame_b(kB_Hello, {'H', 'E', 'L', 'L', 'O'});
}

int hello_reply_length(ScreenRevision rev) { return rev == ScreenRevision::kA ? 6 : kB_FrameLength; }

void append_pixel(ScreenRevision rev, uint8_t r, uint8_t g, uint8_t b, std::string& out) {
  unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  char hi = static_cast<char>(v >> 8), lo = static_cast<char>(v & 0xFF);
  if (rev == ScreenRevision::kA) {
    out += lo;
    out += hi;
  } else {
    out += hi;
    out += lo;
  }
}

}  // namespace screen_frame

namespace {

ScreenRect union_of(const ScreenRect& a, const ScreenRect& b) {
  int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Pixels a union sends that neither rectangle needs (overlap counted once
// too many is ignored: it only makes joining look worse than it is).
long long waste(const ScreenRect& a, const ScreenRect& b) { return union_of(a, b).area() - a.area() - b.area(); }

// A separate rectangle costs a header and a cooldown: joining is worth it
// when the union sends at most this many extra pixels.
constexpr long long kFreePixels = 256;

}  // namespace

std::vector<ScreenRect> screen_merge_rects(std::vector<ScreenRect> rects, std::size_t max_rects) {
  std::erase_if(rects, [](const ScreenRect& r) { return r.w <= 0 || r.h <= 0; });
  while (rects.size() > 1) {
    long long best = LLONG_MAX;
    std::size_t bi = 0, bj = 0;
    for (std::size_t i = 0; i < rects.size(); ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j)
        if (long long w = waste(rects[i], rects[j]); w < best) {
          best = w;
          bi = i;
          bj = j;
        }
    if (best > kFreePixels && rects.size() <= max_rects) break;
    rects[bi] = union_of(rects[bi], rects[bj]);
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
  }
  return rects;
}
