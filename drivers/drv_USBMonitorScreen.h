// The parts of the USBMonitorScreen driver: the command frames of the two
// revisions, the sender that drains changed rectangles to the line at the
// pace the panel needs, and the search for the screen in sysfs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Revision A: 6-byte frames, RGB565 low byte first, brightness inverted.
// Revision B: 10-byte frames (command, 8 bytes, command), RGB565 high byte
// first, no reset or screen on/off commands.
enum class ScreenRevision { kA, kB };

// The orientation codes of revision A; revision B knows only portrait and
// landscape and makes the reverse ones by turning the picture itself.
enum class ScreenOrientation { kPortrait = 0, kReversePortrait = 1, kLandscape = 2, kReverseLandscape = 3 };

inline bool orientation_is_landscape(ScreenOrientation o) {
  return o == ScreenOrientation::kLandscape || o == ScreenOrientation::kReverseLandscape;
}
inline bool orientation_is_reversed(ScreenOrientation o) {
  return o == ScreenOrientation::kReversePortrait || o == ScreenOrientation::kReverseLandscape;
}
// "portrait", "reverse-portrait", "landscape", "reverse-landscape" (any
// letter case, a blank or '_' for the '-'); nullopt for anything else.
std::optional<ScreenOrientation> orientation_parse(const std::string& text);
const char* orientation_name(ScreenOrientation o);

// A rectangle of panel pixels.
struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  long long area() const { return static_cast<long long>(w) * h; }
  bool operator==(const ScreenRect&) const = default;
};

// Command frames, byte for byte as the panels take them.
namespace screen_frame {
// The header that announces w x h pixels at (x, y); the pixels follow.
std::string bitmap(ScreenRevision rev, const ScreenRect& r);
// Brightness as the user means it (0..100 %, higher is brighter). ranged:
// a revision B panel with 256 steps; without them it is only on or off.
std::string brightness(ScreenRevision rev, int percent, bool ranged);
// The orientation; width and height are the panel's native (portrait) size.
std::string orientation(ScreenRevision rev, ScreenOrientation o, int width, int height);
// Revision A only (revision B has no such commands: empty).
std::string screen_on(ScreenRevision rev, bool on);
// The backplate LEDs of the revision B flagship.
std::string led(int r, int g, int b);
// The hello and the length of its answer.
std::string hello(ScreenRevision rev);
int hello_reply_length(ScreenRevision rev);
// One pixel in the revision's byte order.
void append_pixel(ScreenRevision rev, uint8_t r, uint8_t g, uint8_t b, std::string& out);
}  // namespace screen_frame

// Merges rects into at most max_rects rectangles that cover all of them,
// joining first the pairs whose union wastes least; pairs that overlap or
// touch and waste nothing worth a separate header are always joined.
std::vector<ScreenRect> screen_merge_rects(std::vector<ScreenRect> rects, std::size_t max_rects);

// The sender: commands and rectangles in order, each rectangle sent as its
// header in a write of its own and then exactly its pixels, read from the
// pixel source when it starts; after each bitmap nothing is sent for the
// revision's cooldown. It writes what the line takes, keeps the rest and
// goes on from a short one-shot timer, so the main loop never waits for it.
namespace screen_sender {
// Fills rgb with the w panel pixels from (x, y) to the right, three bytes
// (R, G, B) each.
using PixelSource = std::function<void(int x, int y, int w, uint8_t* rgb)>;
// Forgets everything queued and sets the revision, its cooldown after a
// bitmap and the pixel source.
void reset(ScreenRevision rev, int64_t cooldown_us, PixelSource source);
// The panel's size in the current orientation; what it shows becomes
// unknown, so the next changes are sent whole.
void set_panel(int width, int height);
// Queues a command; commands go out before rectangles not yet started.
void command(const std::string& bytes);
// Marks a rectangle as changed; the rectangles of one pass are merged and
// queued at its end (or from a timer when no main loop runs).
void changed(const ScreenRect& r);
// Merges the changed rectangles into the queue and sends what the line takes.
void flush();
// Sends what the line takes now (also called from its own timer).
void pump();
// Nothing queued, nothing being sent.
bool idle();
// Bytes written since reset (benchmarks).
long long bytes_sent();
// Drops everything (the screen went away).
void drop();
}  // namespace screen_sender

// Finding the screen: sysfs names the USB serial string and IDs of every
// /dev/ttyACM* node, which changes its number across resets and replugs.
struct FoundScreen {
  std::string node;                       // the device node
  std::optional<ScreenRevision> revision;  // from the serial string, when known
};
// The roots of sysfs and of the device nodes ("/sys" and "/dev"); tests point
// them at a fixture tree.
void screen_set_roots(const std::string& sys, const std::string& dev);
// The first ttyACM node of a screen (VID:PID 1a86:5722) whose serial string
// is serial, or, with serial empty, one of the known strings of either
// revision. nullopt when none is there.
std::optional<FoundScreen> screen_find(const std::string& serial);
// The revision that sysfs tells for a node (a path or a link to it): from
// its USB serial string; nullopt when sysfs does not know it.
std::optional<ScreenRevision> screen_revision_of(const std::string& node);
