// MatrixOrbital: serial character LCD and VFD modules whose commands begin
// with 0xFE. The module can tell its type, so the model may be detected;
// the LK modules (protocol 2) also report a serial number and firmware
// version, have eight outputs and eight fan tachometer inputs, which the
// GPIO layer offers. A fan is asked at most once a second or so, because
// each question waits 100 ms for the answer.
//
// Every model clears with 0xFE 'X'. The VFD models (VFD..., VK...) have a
// brightness (0xFE 'Y') instead of a contrast.
//
// Display section keys: "Model" (absent: detect), "Port", "Speed",
// "Contrast" (0..255, LCD models), "Brightness" (0..255, VFD models, higher
// is brighter; sent as the module's four levels), "Backlight" (0..255), and those
// of the text and GPIO layers. Expressions: LCD::contrast (LCD models),
// LCD::brightness (VFD models), LCD::backlight.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "eval/evaluator.h"
#include "eval/result.h"

namespace {

constexpr const char* kName = "MatrixOrbital";
constexpr char kCommand = static_cast<char>(0xFE);
constexpr int64_t kTypeWaitUs = 1000;
constexpr int64_t kAnswerWaitUs = 100000;
constexpr int kFans = 8;
constexpr int kFanAnswer = 7;     // '#', '*', 3, 'R', input, count high, count low
constexpr int kReceiveRoom = 64;  // bytes taken from the line per read
constexpr int kDrainReads = 16;   // reads that empty the line before a question
constexpr int kVfdLevels = 4;     // brightness levels of the VFD models

struct Model {
  int type;
  const char* name;
  int rows, cols, gpis, gpos;
  int protocol;  // 1: one output; 2: eight outputs and fans, serial number, firmware
};
constexpr Model kModels[] = {
    {0x01, "LCD0821", 2, 8, 0, 1, 1},       {0x03, "LCD2021", 2, 20, 0, 1, 1},
    {0x04, "LCD1641", 4, 16, 0, 1, 1},      {0x05, "LCD2041", 4, 20, 0, 1, 1},
    {0x06, "LCD4021", 2, 40, 0, 1, 1},      {0x07, "LCD4041", 4, 40, 0, 1, 1},
    {0x08, "LK202-25", 2, 20, 8, 8, 2},     {0x09, "LK204-25", 4, 20, 8, 8, 2},
    {0x0A, "LK404-55", 4, 40, 8, 8, 2},     {0x0B, "VFD2021", 2, 20, 0, 1, 1},
    {0x0C, "VFD2041", 4, 20, 0, 1, 1},      {0x0D, "VFD4021", 2, 40, 0, 1, 1},
    {0x0E, "VK202-25", 2, 20, 0, 1, 1},     {0x0F, "VK204-25", 4, 20, 0, 1, 1},
    {0x10, "GLC12232", -1, -1, 0, 1, 1},    {0x13, "GLC24064", -1, -1, 0, 1, 1},
    {0x15, "GLK24064-25", -1, -1, 0, 1, 1}, {0x22, "GLK12232-25", -1, -1, 0, 1, 1},
    {0x31, "LK404-AT", 4, 40, 8, 8, 2},     {0x32, "VFD1621", 2, 16, 0, 1, 1},
    {0x33, "LK402-12", 2, 40, 8, 8, 2},     {0x34, "LK162-12", 2, 16, 8, 8, 2},
    {0x35, "LK204-25PC", 4, 20, 8, 8, 2},   {0x36, "LK202-24-USB", 2, 20, 8, 8, 2},
    {0x38, "LK204-24-USB", 4, 20, 8, 8, 2}, {0x39, "VK204-24-USB", 4, 20, 8, 8, 2},
    {0xFF, "Unknown", -1, -1, 0, 0, 0},
};
constexpr int kUnknown = static_cast<int>(std::size(kModels)) - 1;

struct MoState {
  int model = -1;  // index into kModels; -1 while undetermined
  int protocol = 0;
  bool vfd = false;  // brightness instead of contrast
  int contrast = 0, brightness = 0, backlight = 0;
  bool contrast_set = false, brightness_set = false, backlight_set = false;  // sent since the start
  int fan_rpm[kFans] = {};
  int64_t asked_s[kFans] = {};  // clock seconds of the last question per fan (set to "long ago" at start)
  int configured = kModelMissing;  // the "Model" row, kModelMissing: detect
  // "Contrast", "Brightness" and "Backlight" to send at the start, -1 none.
  int contrast_setting = -1, brightness_setting = -1, backlight_setting = -1;
};
MoState mo;

void send(const std::string& bytes) { serial_write(bytes.data(), static_cast<int>(bytes.size())); }
void send_command(std::initializer_list<int> bytes) {
  std::string s(1, kCommand);
  for (int b : bytes) s += static_cast<char>(b);
  send(s);
}

int find_by_type(int type) {
  for (int i = 0; i < kUnknown; ++i)
    if (kModels[i].type == type) return i;
  return kUnknown;
}

void clear() { send_command({'X'}); }

bool is_vfd(const Model& m) { return strncasecmp(m.name, "VFD", 3) == 0 || strncasecmp(m.name, "VK", 2) == 0; }

void mo_write(int row, int col, const char* text, int len) {
  std::string bytes = {kCommand, 'G', static_cast<char>(col + 1), static_cast<char>(row + 1)};
  bytes.append(text, static_cast<std::size_t>(len));
  send(bytes);
}

void mo_define(int code, const unsigned char* bitmap) {
  std::string bytes = {kCommand, 'N', static_cast<char>(code)};
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>(bitmap[i] & 0x1F);
  send(bytes);
}

int set_contrast(int value) {
  if (value == -1) return mo.contrast;
  mo.contrast = std::clamp(value, 0, 255);
  mo.contrast_set = true;
  send_command({'P', mo.contrast});
  return mo.contrast;
}

// The VFD modules take four levels, 0 the brightest; the setting runs the
// other way over 0..255, 64 values a level.
int vfd_level(int brightness) { return kVfdLevels - 1 - brightness * kVfdLevels / 256; }

int set_brightness(int value) {
  if (value == -1) return mo.brightness;
  mo.brightness = std::clamp(value, 0, 255);
  mo.brightness_set = true;
  send_command({'Y', vfd_level(mo.brightness)});
  return mo.brightness;
}

int set_backlight(int value) {
  if (value == -1) return mo.backlight;
  mo.backlight = std::clamp(value, 0, 255);
  mo.backlight_set = true;
  if (mo.backlight == 0) {
    send_command({'F'});
  } else {
    send_command({'B', mo.backlight});
  }
  return mo.backlight;
}

int mo_set_gpo(int num, int value) {
  if (mo.protocol != 2) {
    if (num != 0) return 0;
    send_command({value < 1 ? 'V' : 'W'});
    return value < 1 ? 0 : 1;
  }
  int n = num + 1;
  if (value <= 0) {
    send_command({'V', n});
    return 0;
  }
  if (value >= 255) {
    send_command({'W', n});
    return 255;
  }
  send_command({0xC0, n, value});
  return value;
}

// Reads and drops what waits on the line (a late answer, noise), so that it
// cannot be taken for the answer to the next question.
void drain_input() {
  char junk[kReceiveRoom];
  for (int i = 0; i < kDrainReads && serial_poll(junk, sizeof junk) > 0; ++i) {
  }
}

// The last complete fan answer for input in bytes, or nullptr.
const unsigned char* find_fan_answer(const unsigned char* bytes, int length, int input) {
  const unsigned char* found = nullptr;
  for (int i = 0; i + kFanAnswer <= length; ++i) {
    const unsigned char* a = bytes + i;
    if (a[0] == '#' && a[1] == '*' && a[2] == 3 && a[3] == 'R' && a[4] == input) found = a;
  }
  return found;
}

// Asks fan num for its period; keeps the last good speed otherwise. The
// answer is found by its header among what arrived, and the line is
// drained before each question: a stray byte costs one reading at most,
// never the alignment of every later answer.
void ask_fan(int num) {
  if (drv_device_away()) return;  // no answer to wait for
  drain_input();
  send_command({0xC1, num + 1});
  clock_sleep_us(kAnswerWaitUs);
  unsigned char bytes[kReceiveRoom];
  int n = serial_read(reinterpret_cast<char*>(bytes), -kReceiveRoom);
  if (n <= 0) return;
  const unsigned char* a = find_fan_answer(bytes, n, num + 1);
  int count = a != nullptr ? a[5] * 256 + a[6] : 0;
  // A count of 0 has no speed: it is as strange as a wrong header.
  if (count == 0) {
    if (a == nullptr) a = bytes;
    if (n < kFanAnswer) {
      log_error("%s: short answer of %d bytes", kName, n);
    } else {
      log_error("%s: strange answer %02x %02x %02x %02x %02x %02x %02x", kName, a[0], a[1], a[2], a[3], a[4], a[5],
                a[6]);
    }
    return;
  }
  mo.fan_rpm[num] = 18750000 / count;
}

int mo_get_gpi(int num) {
  if (num < 0 || num >= kFans) return 0;
  int64_t now_s = clock_now_us() / 1000000;
  if (now_s - mo.asked_s[num] > 1) {
    mo.asked_s[num] = now_s;
    ask_fan(num);
  }
  return mo.fan_rpm[num];
}

// LCD::contrast and LCD::backlight: no argument reads, one sets.
void function_contrast(Result& r, int argc, Result* argv[]) {
  drv_setting_function(r, argc, argv, set_contrast, "MatrixOrbital::contrast");
}
void function_brightness(Result& r, int argc, Result* argv[]) {
  drv_setting_function(r, argc, argv, set_brightness, "MatrixOrbital::brightness");
}
void function_backlight(Result& r, int argc, Result* argv[]) {
  drv_setting_function(r, argc, argv, set_backlight, "MatrixOrbital::backlight");
}

// The configured model, -2 when none is configured, -1 after the message.
int configured_model(const char* section) {
  int model = drv_model_lookup(kName, section, "", kModels, kUnknown, ModelRequired::kNo);
  if (model == kModelMissing)
    log_info("%s: no '%s.Model' entry from %s, auto-dedecting", kName, section, config_source());
  return model;
}

// Asks the module for its type: the row (kUnknown for a type not in the
// table), or -1 when nothing came.
int ask_type() {
  send_command({'7'});
  clock_sleep_us(kTypeWaitUs);
  unsigned char type = 0;
  if (serial_read(reinterpret_cast<char*>(&type), 1) != 1) {
    log_info("%s: display detection failed.", kName);
    return -1;
  }
  int row = find_by_type(type);
  log_info("%s: display reports model '%s' (type 0x%02x)", kName, kModels[row].name, kModels[row].type);
  return row;
}

// Settles the model: configured, detected, or both in agreement. The row
// must have a text geometry. 0 or -1.
int settle_model(const char* section, int configured) {
  // The picture mode has no module to ask: only the configured model counts.
  bool ask = !preview_active() && (configured < 0 || kModels[configured].protocol == 2);
  int detected = ask ? ask_type() : -1;
  if (configured >= 0 && detected >= 0 && detected != kUnknown && detected != configured) {
    log_error("%s: %s.Model '%s' from %s does not match dedected Model '%s'", kName, section, kModels[configured].name,
              config_source(), kModels[detected].name);
    return -1;
  }
  mo.model = configured >= 0 ? configured : detected;
  if (mo.model < 0 || mo.model == kUnknown) {
    log_error("%s: auto-detection failed, please specify a '%s.Model' entry in %s", kName, section, config_source());
    return -1;
  }
  if (kModels[mo.model].rows < 1) {
    log_error("%s: model '%s' is a graphic display without text rows", kName, kModels[mo.model].name);
    return -1;
  }
  return 0;
}

void read_identity() {
  unsigned char answer[2];
  send_command({'5'});
  clock_sleep_us(kAnswerWaitUs);
  if (serial_read(reinterpret_cast<char*>(answer), 2) == 2)
    log_info("%s: display reports serial number 0x%x", kName, answer[0] | (answer[1] << 8));
  send_command({'6'});
  clock_sleep_us(kAnswerWaitUs);
  if (serial_read(reinterpret_cast<char*>(answer), 1) == 1)
    log_info("%s: display reports firmware version 0x%x", kName, answer[0]);
}

// One setting of 0..255 into *out (-1 when absent or refused). Returns 0.
int read_level(const char* section, const char* key, int* out) {
  int value = 0;
  int status = config_number(section, key, 0, 0, 255, &value);
  *out = status > 0 ? value : -1;  // a refused value is logged and not sent
  return 0;
}

// The levels of the display section: the model's own (both while it is to
// be detected).
int read_levels(const char* section) {
  const bool known = mo.configured >= 0;
  const bool vfd = known && is_vfd(kModels[mo.configured]);
  if ((!known || vfd) && read_level(section, "Brightness", &mo.brightness_setting) < 0) return -1;
  if ((!known || !vfd) && read_level(section, "Contrast", &mo.contrast_setting) < 0) return -1;
  return read_level(section, "Backlight", &mo.backlight_setting);
}

void apply_settings() {
  if (mo.vfd) {
    if (mo.brightness_setting >= 0) set_brightness(mo.brightness_setting);
  } else if (mo.contrast_setting >= 0) {
    set_contrast(mo.contrast_setting);
  }
  if (mo.backlight_setting >= 0) set_backlight(mo.backlight_setting);
}

// Cleared, backlight off and the modes of the start.
void start_module() {
  clear();
  send_command({'B', 0});
  for (char c : {'K', 'T', 'D', 'R'}) send_command({c});
}

// The module came back: the start's modes, its settings and outputs again.
int mo_reopen() {
  if (serial_reopen() < 0) return -1;
  start_module();
  if (mo.contrast_set) set_contrast(mo.contrast);
  if (mo.brightness_set) set_brightness(mo.brightness);
  if (mo.backlight_set) set_backlight(mo.backlight);
  gpio_layer_resend();
  return 0;
}

// The end row "Unknown" stands for a type not in the table: no model to choose.
// The picture mode's stand-ins of the settings functions: a module just
// started with its configured values (the backlight is on from the start).
void add_preview_functions(const char* section) {
  int contrast = 0, brightness = 0, backlight = 0;
  if (mo.vfd) {
    config_number(section, "Brightness", 0, 0, 255, &brightness);
    preview_add_functions({{"LCD::brightness", -1, brightness, 0, 255}});
  } else {
    config_number(section, "Contrast", 0, 0, 255, &contrast);
    preview_add_functions({{"LCD::contrast", -1, contrast, 0, 255}});
  }
  config_number(section, "Backlight", 0, 0, 255, &backlight);
  preview_add_functions({{"LCD::backlight", -1, backlight, 0, 255}});
}

int mo_list() { return drv_model_list(kModels, kUnknown); }

int mo_configure(const char* section) {
  mo = MoState{};
  mo.configured = configured_model(section);
  if (mo.configured == kModelUnknown) return -1;
  if (!preview_active() && serial_configure(section, kName) < 0) return -1;
  if (read_levels(section) < 0) return -1;
  if (text_layer_configure(section, kName, 8, true) < 0) return -1;
  gpio_layer_configure();
  // A model to be detected may turn out either kind: the start drops the
  // function it does not have.
  const bool known = mo.configured >= 0;
  if (!known || is_vfd(kModels[mo.configured])) drv_add_function("LCD::brightness", -1, function_brightness);
  if (!known || !is_vfd(kModels[mo.configured])) drv_add_function("LCD::contrast", -1, function_contrast);
  drv_add_function("LCD::backlight", -1, function_backlight);
  return 0;
}

int mo_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  std::fill(std::begin(mo.asked_s), std::end(mo.asked_s), clock_now_us() / 1000000 - 2);
  if (!preview_active() && serial_open(section, kName, 0) < 0) return -1;
  if (settle_model(section, mo.configured) < 0) return -1;
  const Model& m = kModels[mo.model];
  mo.protocol = m.protocol;
  mo.vfd = is_vfd(m);
  if (!preview_active()) {
    drv_set_reopen(mo_reopen);
    if (mo.protocol == 2) read_identity();
    start_module();
    apply_settings();
  }
  drv_drop_function(mo.vfd ? "LCD::contrast" : "LCD::brightness");

  TextDisplay display;
  display.rows = m.rows;
  display.cols = m.cols;
  display.xres = 5;
  display.chars = 8;
  display.goto_cost = 4;
  display.write_text = mo_write;
  display.define_char = mo_define;
  display.icons = true;
  display.full_block = 255;
  display.gpio = GpioDisplay{m.gpis, m.gpos, mo_get_gpi, mo_set_gpo};
  text_layer_describe(display);
  if (preview_active()) {
    if (mo.vfd) preview_vfd();
    int status = preview_text_start(section, kName, display);
    if (status == 0) add_preview_functions(section);
    return status;
  }
  if (!quiet) drv_splash(m.name, kName, clear);
  return drv_start_text_gpio(section, kName, display, false, nullptr);
}

int mo_quit(int quiet) {
  log_info("%s: shutting down display.", kName);
  text_layer_quit();
  gpio_layer_quit();
  drv_farewell(quiet, clear);
  serial_close();
  return 0;
}

}  // namespace

extern const Driver drv_MatrixOrbital = {kName, mo_list, mo_init, mo_quit, mo_configure};
