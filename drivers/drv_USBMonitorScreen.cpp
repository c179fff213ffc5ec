// USBMonitorScreen: the colour "system monitor" screens of 320x480 pixels
// and larger that appear as a USB serial port (cdc_acm, /dev/ttyACM<n>,
// 115200 baud with RTS/CTS, DTR and RTS asserted). Two revisions:
//   A: 6-byte frames, RGB565 low byte first, brightness 0 = brightest;
//      sizes 320x480, 480x800 and 600x1024 told by the hello answer (the
//      common 3.5" unit does not answer it).
//   B: 10-byte frames, RGB565 high byte first, 50 ms of rest after every
//      bitmap; the flagship has backplate LEDs.
// The frames are in drv_USBMonitorScreen_frames.cpp, the paced sender in
// drv_USBMonitorScreen_sender.cpp, the search in sysfs in
// drv_USBMonitorScreen_find.cpp.
//
// Display section keys: "Port" (a node or a /dev/serial/by-id link; left
// out: found by its USB serial string), "Serial" (the serial string to look
// for), "Model" (revision and size; left out: from the hello), "Brightness"
// (0..100 %, default 100), "Orientation" ('portrait', 'landscape',
// 'reverse-portrait', 'reverse-landscape'), "Screen" (1 on, 0 off),
// "LEDColor" (RRGGBB, the flagship's backplate), "Scale" (1..8: each layer
// pixel drawn as Scale x Scale panel pixels), "font".
// Functions: LCD::brightness, LCD::orientation, LCD::screen, LCD::led.
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/device_io.h"
#include "core/log.h"
#include "core/timer.h"
#include "drivers/drv_USBMonitorScreen.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/graphic.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/picture/preview.h"
#include "eval/evaluator.h"
#include "eval/result.h"

namespace {

constexpr const char* kName = "USBMonitorScreen";
constexpr int kBaud = 115200;
constexpr int64_t kHelloWaitUs = 1000000;   // a unit that does not answer costs this once
constexpr int64_t kHelloPollUs = 10000;
constexpr int64_t kCooldownA_us = 20000;    // rest after a bitmap
constexpr int64_t kCooldownB_us = 50000;
constexpr int64_t kSplashUs = 3000000;
constexpr int64_t kDrainUs = 5000000;       // longest wait for the splash or farewell to go out
constexpr int kMaxScale = 8;
constexpr int kAnswerGoneMs = 1500;        // the hello's answer is read and dropped by then

struct ScreenModel {
  const char* name;
  ScreenRevision revision;
  int width, height;  // native, portrait
  bool flagship;      // revision B with backplate LEDs
};
constexpr ScreenModel kModels[] = {
    {"RevA-3.5", ScreenRevision::kA, 320, 480, false}, {"RevA-5", ScreenRevision::kA, 480, 800, false},
    {"RevA-7", ScreenRevision::kA, 600, 1024, false},  {"RevB-3.5", ScreenRevision::kB, 320, 480, false},
    {"RevB-3.5-LED", ScreenRevision::kB, 320, 480, true},
};

// What the display section says, read and bounded before any device is
// touched.
struct ScreenConfig {
  std::string port;                    // "" : found in sysfs
  std::string serial;                  // serial string to look for; "" any known
  const ScreenModel* model = nullptr;  // nullptr: from the hello
  int brightness = 100;                // %
  ScreenOrientation orientation = ScreenOrientation::kPortrait;
  bool on = true;
  std::optional<RGBA> led;
  int scale = 1;
};

// The running screen.
struct ScreenState {
  ScreenConfig config;
  std::string node;  // the node opened
  ScreenRevision revision = ScreenRevision::kA;
  int width = 320, height = 480;  // native size
  bool flagship = false;
  bool ranged = true;             // revision B: 256 brightness steps, else on/off
  int brightness = 100;           // the settings as they are now
  ScreenOrientation orientation = ScreenOrientation::kPortrait;
  bool on = true;
  std::optional<RGBA> led;
  bool opened = false;  // the port was opened (not the picture mode)
};
ScreenState screen;

// The panel's size in the current orientation.
int panel_width() { return orientation_is_landscape(screen.orientation) ? screen.height : screen.width; }
int panel_height() { return orientation_is_landscape(screen.orientation) ? screen.width : screen.height; }
// Revision B turns the reverse orientations itself.
bool turned_here() { return screen.revision == ScreenRevision::kB && orientation_is_reversed(screen.orientation); }

// ---- configuration

const ScreenModel* find_model(const std::string& name) {
  for (const ScreenModel& m : kModels)
    if (strcasecmp(m.name, name.c_str()) == 0) return &m;
  return nullptr;
}

int bad_value(const char* section, const char* key, const std::string& value) {
  log_error("%s: bad %s.%s '%s' from %s", kName, section, key, value.c_str(), config_source());
  return -1;
}

int read_texts(const char* section, ScreenConfig& c) {
  c.port = config_get(section, "Port", "").value_or("");
  c.serial = config_get(section, "Serial", "").value_or("");
  std::string model = config_get(section, "Model", "").value_or("");
  if (!model.empty() && (c.model = find_model(model)) == nullptr) {
    log_error("%s: %s.Model '%s' is unknown from %s", kName, section, model.c_str(), config_source());
    return -1;
  }
  std::string orientation = config_get(section, "Orientation", "portrait").value_or("portrait");
  std::optional<ScreenOrientation> o = orientation_parse(orientation);
  if (!o) return bad_value(section, "Orientation", orientation);
  c.orientation = *o;
  std::string led = config_get(section, "LEDColor", "").value_or("");
  RGBA colour;
  if (!led.empty() && color_parse(led.c_str(), &colour) < 0) return bad_value(section, "LEDColor", led);
  if (!led.empty()) c.led = colour;
  return 0;
}

int read_numbers(const char* section, ScreenConfig& c) {
  int on = 1;
  if (config_number(section, "Brightness", 100, 0, 100, &c.brightness) < 0) return -1;
  if (config_number(section, "Screen", 1, 0, 1, &on) < 0) return -1;
  if (config_number(section, "Scale", 1, 1, kMaxScale, &c.scale) < 0) return -1;
  c.on = on != 0;
  return 0;
}

// Reads every key of the display section into c, touching no device.
// 0, or -1 after the message.
int screen_configure(const char* section, ScreenConfig& c) {
  c = ScreenConfig{};
  if (read_texts(section, c) < 0 || read_numbers(section, c) < 0) return -1;
  return graphic_read_font(kName, section, false);
}

// ---- the line and the hello

// Waits (bounded) for length bytes of answer. The count that came.
int read_answer(unsigned char* buffer, int length) {
  int got = 0;
  int64_t end = clock_now_us() + kHelloWaitUs;
  while (got < length && clock_now_us() < end) {
    int n = serial_poll(reinterpret_cast<char*>(buffer) + got, length - got);
    if (n > 0) {
      got += n;
    } else {
      clock_sleep_us(kHelloPollUs);
    }
  }
  return got;
}

void discard_input() {
  char scratch[256];
  while (serial_poll(scratch, sizeof scratch) > 0) {
  }
}

// DTR and RTS up (a pseudo-terminal in tests has no modem lines).
void raise_lines() {
  int bits = TIOCM_DTR | TIOCM_RTS;
  if (device_request(serial_fd(), TIOCMBIS, &bits) != 0) log_debug("%s: no modem lines to raise", kName);
}

void send_raw(const std::string& bytes) { serial_write(bytes.data(), static_cast<int>(bytes.size())); }

void hello_a() {
  send_raw(screen_frame::hello(ScreenRevision::kA));
  unsigned char answer[6] = {};
  int got = read_answer(answer, 6);
  struct Size {
    unsigned char code;
    int width, height;
  };
  constexpr Size kSizes[] = {{1, 320, 480}, {2, 480, 800}, {3, 600, 1024}};
  screen.width = 320;
  screen.height = 480;
  for (const Size& s : kSizes)
    if (got == 6 && std::count(answer, answer + 6, s.code) == 6) {
      screen.width = s.width;
      screen.height = s.height;
    }
  log_info("%s: revision A, %dx%d%s", kName, screen.width, screen.height, got == 0 ? " (no answer to hello)" : "");
}

void hello_b() {
  send_raw(screen_frame::hello(ScreenRevision::kB));
  unsigned char a[10] = {};
  int got = read_answer(a, 10);
  bool framed = got == 10 && a[0] == 0xCA && a[9] == 0xCA && std::string(a + 1, a + 6) == "HELLO";
  if (framed) {
    screen.flagship = (a[7] & 0x0F) == 2;
    screen.ranged = (a[7] & 0x10) != 0;
  }
  log_info("%s: revision B%s%s", kName, screen.flagship ? " with backplate LEDs" : "",
           framed ? "" : " (no answer to hello)");
}

// The revision and size: "Model", else the serial string, else revision A
// and its hello.
void identify(const std::optional<ScreenRevision>& from_sysfs) {
  const ScreenModel* m = screen.config.model;
  screen.revision = m ? m->revision : from_sysfs.value_or(ScreenRevision::kA);
  screen.flagship = m && m->flagship;
  screen.ranged = true;
  if (m) {
    screen.width = m->width;
    screen.height = m->height;
  }
  if (screen.revision == ScreenRevision::kB) {
    hello_b();
  } else if (!m) {
    hello_a();
  }
  discard_input();
}

// ---- settings

void send_brightness() {
  if (!screen.on) return;  // off stays off until the screen is on again
  screen_sender::command(screen_frame::brightness(screen.revision, screen.brightness, screen.ranged));
}

void send_screen() {
  if (screen.revision == ScreenRevision::kA) {
    screen_sender::command(screen_frame::screen_on(screen.revision, screen.on));
  } else if (!screen.on) {
    screen_sender::command(screen_frame::brightness(screen.revision, 0, screen.ranged));
  }
  if (screen.on) send_brightness();
}

void send_led() {
  if (screen.led && screen.flagship) screen_sender::command(screen_frame::led(screen.led->R, screen.led->G, screen.led->B));
}

void send_orientation() {
  screen_sender::command(screen_frame::orientation(screen.revision, screen.orientation, screen.width, screen.height));
}

void whole_panel() { screen_sender::changed({0, 0, panel_width(), panel_height()}); }

// The settings in the order the panels expect them after a hello.
void send_settings() {
  send_screen();
  send_led();
  send_orientation();
  whole_panel();
}

// ---- pixels

// A row of panel pixels: each layer pixel is composed once and repeated
// Scale times (mirrored where the driver turns the picture itself).
void panel_row(int x, int y, int w, uint8_t* rgb) {
  bool turned = turned_here();
  int s = screen.config.scale;
  int ly = turned ? panel_height() - 1 - y : y;
  int row = ly / s, last_col = -1;
  RGBA c{};
  RGBA base = graphic_layer_rgb(-1, -1);
  for (int i = 0; i < w; ++i) {
    int lx = turned ? panel_width() - 1 - (x + i) : x + i;
    int col = lx / s;
    if (col != last_col) {
      c = (row < DROWS && col < DCOLS) ? graphic_layer_rgb(row, col) : base;
      last_col = col;
    }
    rgb[i * 3] = c.R;
    rgb[i * 3 + 1] = c.G;
    rgb[i * 3 + 2] = c.B;
  }
}

void screen_blit(int row, int col, int height, int width) {
  int s = screen.config.scale;
  ScreenRect r{col * s, row * s, width * s, height * s};
  if (turned_here()) r = {panel_width() - r.x - r.w, panel_height() - r.y - r.h, r.w, r.h};
  screen_sender::changed(r);
}

void set_geometry() {
  DCOLS = panel_width() / screen.config.scale;
  DROWS = panel_height() / screen.config.scale;
}

// Sends what is queued, waiting at most kDrainUs (start-up and shutdown).
void drain() {
  int64_t end = clock_now_us() + kDrainUs;
  screen_sender::flush();
  while (!screen_sender::idle() && clock_now_us() < end && !drv_device_away()) {
    clock_sleep_us(1000);
    screen_sender::pump();
  }
}

// ---- expression functions

void function_brightness(Result& result, int, Result* argv[]) {
  int value = std::clamp(result_to_int(argv[0]), 0, 100);
  if (value != screen.brightness) {
    screen.brightness = value;
    if (screen.opened) send_brightness();
  }
  result_set_number(result, value);
}

void function_screen(Result& result, int, Result* argv[]) {
  bool on = result_to_number(argv[0]) > 0;
  if (on != screen.on) {
    screen.on = on;
    if (screen.opened) send_screen();
  }
  result_set_number(result, on ? 1 : 0);
}

void function_orientation(Result& result, int, Result* argv[]) {
  std::optional<ScreenOrientation> o = orientation_parse(result_to_string(argv[0]));
  if (!o) {
    log_error("%s: unknown orientation '%s'", kName, result_to_string(argv[0]));
  } else if (*o != screen.orientation) {
    screen.orientation = *o;
    set_geometry();
    graphic_layer_resize(DROWS, DCOLS);
    if (screen.opened) send_orientation();
    screen_sender::set_panel(panel_width(), panel_height());
    graphic_layer_redraw();
    if (screen.opened) whole_panel();
  }
  result_set_string(result, orientation_name(screen.orientation));
}

void function_led(Result& result, int, Result* argv[]) {
  RGBA colour;
  if (!screen.flagship) {
    log_error("%s: this screen has no backplate LEDs", kName);
  } else if (color_parse(result_to_string(argv[0]), &colour) < 0) {
    log_error("%s: ignoring illegal color '%s'", kName, result_to_string(argv[0]));
  } else if (!screen.led || colour.R != screen.led->R || colour.G != screen.led->G || colour.B != screen.led->B) {
    screen.led = colour;
    if (screen.opened) send_led();
  }
  char text[8] = "";
  if (screen.led) std::snprintf(text, sizeof text, "%02x%02x%02x", screen.led->R, screen.led->G, screen.led->B);
  result_set_string(result, text);
}

// The functions in the picture mode, where the framework registers none.
void register_functions() {
  eval_add_function("LCD::brightness", 1, function_brightness);
  eval_add_function("LCD::screen", 1, function_screen);
  eval_add_function("LCD::orientation", 1, function_orientation);
  eval_add_function("LCD::led", 1, function_led);
}

// ---- start, return, stop

// The node to open: "Port", or the screen found in sysfs. "" when none is
// there (logged only when say is set).
std::string locate(bool say, std::optional<ScreenRevision>& revision) {
  if (!screen.config.port.empty()) {
    revision = screen_revision_of(screen.config.port);
    return screen.config.port;
  }
  std::optional<FoundScreen> found = screen_find(screen.config.serial);
  if (!found) {
    if (say) log_error("%s: no screen found (USB 1a86:5722) and no '%s' entry", kName, "Port");
    return "";
  }
  revision = found->revision;
  return found->node;
}

int open_line(const std::string& node) {
  if (serial_open_path(kName, node, kBaud, CRTSCTS) < 0) return -1;
  screen.node = node;
  raise_lines();
  int flush = TCIOFLUSH;
  device_request(serial_fd(), TCFLSH, reinterpret_cast<void*>(static_cast<long>(flush)));
  return 0;
}

void reset_sender() {
  int64_t cooldown = screen.revision == ScreenRevision::kA ? kCooldownA_us : kCooldownB_us;
  screen_sender::reset(screen.revision, cooldown, panel_row);
  screen_sender::set_panel(panel_width(), panel_height());
}

// The answer to the hello of a return, read later so the loop never waits
// for it.
void discard_answer(void*) {
  if (!drv_device_away()) discard_input();
}

// The screen came back (perhaps at another node number): hello without
// waiting for its answer, the settings as they are now and a full frame.
int screen_reopen() {
  std::optional<ScreenRevision> revision;
  std::string node = locate(false, revision);
  if (node.empty()) return -1;
  if (node != screen.node) {
    serial_close();
    if (open_line(node) < 0) return -1;
  } else if (serial_reopen() < 0) {
    return -1;
  } else {
    raise_lines();
  }
  reset_sender();
  send_raw(screen_frame::hello(screen.revision));
  send_settings();
  timer_add(discard_answer, nullptr, kAnswerGoneMs, 1);
  return 0;
}

void start_display(GraphicDisplay& display) {
  set_geometry();
  display.rows = DROWS;
  display.cols = DCOLS;
  display.xres = XRES;
  display.yres = YRES;
  display.blit = screen_blit;
}

// Shows the splash unless quiet: drawn, sent, left 3 s, cleared.
void splash(int quiet) {
  if (quiet) return;
  char line[40];
  std::snprintf(line, sizeof line, "%s %dx%d", kName, DCOLS, DROWS);
  if (graphic_layer_greet(line, nullptr) == 0) return;
  drain();
  clock_sleep_us(kSplashUs);
  graphic_layer_clear();
}

// The second step of the start, from the record the first one filled:
// opens the line, greets the screen, sends its settings and starts the
// layer. 0, or negative after the message with nothing left open.
int screen_start(const char* section, int quiet) {
  const ScreenConfig& c = screen.config;
  screen.brightness = c.brightness;
  screen.orientation = c.orientation;
  screen.on = c.on;
  screen.led = c.led;
  if (c.model != nullptr) {
    screen.width = c.model->width;
    screen.height = c.model->height;
    screen.revision = c.model->revision;
    screen.flagship = c.model->flagship;
  }
  GraphicDisplay display;
  if (preview_active()) {
    register_functions();
    start_display(display);
    return preview_graphic_start(section, kName, display);
  }
  std::optional<ScreenRevision> revision;
  std::string node = locate(true, revision);
  if (node.empty() || open_line(node) < 0) return -1;
  identify(revision);
  reset_sender();
  send_settings();
  start_display(display);
  if (int status = graphic_layer_start(section, kName, display); status != 0) {
    screen_sender::drop();
    serial_close();
    return status;
  }
  screen.opened = true;
  drv_set_reopen(screen_reopen);
  splash(quiet);
  return 0;
}

// The configure step: the record, the layer's settings and the functions
// the start registers.
int screen_configure_step(const char* section) {
  screen = ScreenState{};
  if (screen_configure(section, screen.config) < 0) return -1;
  if (graphic_layer_configure(section, kName) < 0) return -1;
  drv_add_function("LCD::brightness", 1, function_brightness);
  drv_add_function("LCD::screen", 1, function_screen);
  drv_add_function("LCD::orientation", 1, function_orientation);
  drv_add_function("LCD::led", 1, function_led);
  return 0;
}

int screen_init(const char* section, int quiet) { return screen_start(section, quiet); }

int screen_quit(int quiet) {
  if (!screen.opened) return 0;
  log_info("%s: shutting down.", kName);
  graphic_layer_clear();
  if (!quiet) graphic_layer_greet("goodbye!", nullptr);
  drain();  // the pixels are read from the layers, so before they go
  graphic_layer_quit();
  screen_sender::drop();
  serial_close();
  screen = ScreenState{};
  return 0;
}

int screen_list() {
  for (const ScreenModel& m : kModels) std::printf("%s ", m.name);
  return 0;
}

}  // namespace

extern const Driver drv_USBMonitorScreen = {kName, screen_list, screen_init, screen_quit, screen_configure_step};
