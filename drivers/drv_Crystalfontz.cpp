// Crystalfontz: the serial character modules of the 6xx family. The 626,
// 632, 634 and 636 take text with single-byte control codes; the 633 and the
// 631/635 speak packets with a CRC (drv_Crystalfontz_ring.h), answer every
// command and report keys, fan tachometers and 1-Wire temperatures on their
// own, which a 100 ms timer collects. Without a model the module is asked
// for its identification. A packet module that stops answering is still
// written, without waiting, and asked now and then whether it answers again;
// it is gone only when its port goes.
//
// Display section keys: "Model" (absent: detect), "Port", "Speed",
// "Contrast" (0..255; the 635 takes 0..254), "Backlight" (0..100), and
// those of the text, GPIO and keypad layers. Expressions: LCD::contrast, LCD::backlight.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/flags.h"
#include "core/log.h"
#include "core/process_start.h"
#include "core/timer.h"
#include "drivers/drv_Crystalfontz_ring.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/keypad.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "eval/evaluator.h"
#include "eval/result.h"
#include "widgets/widget_keypad.h"

namespace {

constexpr const char* kName = "Crystalfontz";
constexpr int64_t kOpenSettleUs = 350000;
constexpr int64_t kResponseTimeoutUs = 250000;
constexpr int64_t kResponsePollUs = 1000;
constexpr int64_t kOneWirePollUs = 10000;
constexpr int kOneWireTries = 31;
constexpr int kOneWireDevices = 32;
constexpr int kTimerMs = 100;
constexpr int kLineWidth = 16;  // line buffer of the 633
constexpr int kMaxContrast635 = 254;  // the 635 refuses 255
// Commands in a row without an answer after which the driver stops waiting
// for answers: each costs its whole response time, which the program cannot
// spend on every command. A module whose return line is broken, or that
// cannot answer at the configured speed, still shows what it is sent.
constexpr int kUnansweredLimit = 2;
// While the module does not answer, it is asked this often whether it does
// again (a ping, answered by every packet model).
constexpr int kPingEveryTimerRuns = 10;

// Byte-stream control codes.
constexpr char kByteHome = 1, kByteHideCursor = 4, kByteClear = 12, kByteBacklight = 14, kByteContrast = 15,
               kByteGoto = 17, kByteScrollOff = 20, kByteWrapOff = 24, kByteDefine = 25;
// Packet commands.
enum : int {
  kCmdPing = 0,
  kCmdIdentify = 1,
  kCmdClear = 6,
  kCmdLine1 = 7,
  kCmdLine2 = 8,
  kCmdDefine = 9,
  kCmdCursor = 12,
  kCmdContrast = 13,
  kCmdBacklight = 14,
  kCmdFanReport = 16,
  kCmdFanPower = 17,
  kCmdOneWireInfo = 18,
  kCmdTemperature = 19,
  kCmdWrite = 31,
  kCmdGpio = 34,
};
enum : int { kTypeResponse = 1, kTypeReport = 2, kTypeError = 3 };

struct Model {
  int type;
  const char* name;
  int rows, cols, gpis, gpos;
  int protocol;  // 1 byte stream, 2 packets of the 633, 3 packets of the 631/635
  int payload;   // longest data part of a sent packet
};
constexpr Model kModels[] = {
    {626, "626", 2, 16, 0, 0, 1, 0},  {631, "631", 2, 20, 0, 0, 3, 22}, {632, "632", 2, 16, 0, 0, 1, 0},
    {633, "633", 2, 16, 4, 4, 2, 18}, {634, "634", 4, 20, 0, 0, 1, 0},  {635, "635", 4, 20, 4, 12, 3, 22},
    {636, "636", 2, 16, 0, 0, 1, 0},
};

// The running module.
struct CfState {
  int model = -1;  // index into kModels; -1 while undetermined
  int protocol = 0;
  int payload = kCfMaxData;
  CfRing ring;                    // bytes from the line not yet taken as packets
  CfPacket packet;                // the last packet received
  char line[2][kLineWidth] = {};  // what lines 1 and 2 of a 633 show
  int contrast = 0, backlight = 0;
  bool contrast_set = false, backlight_set = false;  // sent since the start
  int unanswered = 0;             // commands in a row without their response
  bool deaf = false;              // the module stopped answering: commands go out without waiting
  int quiet_runs = 0;             // timer runs since the last ping while deaf
  int abandoned = -1;             // code of the last command whose wait ended without its response
  bool scanned = false;           // the 1-Wire bus was scanned
  uint32_t sensors = 0;           // 1-Wire devices whose temperature reports were started
  unsigned char fan_power[4] = {};
  double fan_rpm[4] = {};
  double temperature[kOneWireDevices] = {};
};
CfState cf;

int find_model(const char* name) {
  for (int i = 0; i < static_cast<int>(std::size(kModels)); ++i)
    if (strcasecmp(kModels[i].name, name) == 0) return i;
  return -1;
}

void send(const std::string& bytes) { serial_write(bytes.data(), static_cast<int>(bytes.size())); }

// Moves what waits on the line into the ring (never more than it holds) and
// takes the next complete packet into cf.packet.
bool receive() {
  unsigned char buffer[32];
  int room;
  while ((room = cf_ring_free(cf.ring)) > 0) {
    int n = serial_poll(reinterpret_cast<char*>(buffer), room < 32 ? room : 32);
    if (n <= 0) break;
    cf_ring_push(cf.ring, buffer, n);
  }
  return cf_ring_take(cf.ring, cf.packet);
}

unsigned little16(const unsigned char* bytes) { return bytes[0] | (bytes[1] << 8); }

void handle_fan(const CfPacket& p) {
  if (p.size < 4 || p.data[0] >= 4) {
    log_error("%s: bad fan report fan=%d size=%d", kName, p.data[0], p.size);
    return;
  }
  int cycles = p.data[1];
  unsigned ticks = little16(p.data + 2);
  double& rpm = cf.fan_rpm[p.data[0]];
  if (cycles == 255) {
    rpm = -1;
  } else if (cycles <= 3 || ticks == 0) {  // no tick count: no speed to divide by
    rpm = 0;
  } else {
    rpm = 27692308.0 * (cycles - 3) / ticks;
  }
}

void handle_temperature(const CfPacket& p) {
  int sensor = p.data[0];
  if (p.size < 4 || sensor >= kOneWireDevices) {
    log_error("%s: bad temperature report sensor=%d size=%d", kName, sensor, p.size);
    return;
  }
  int status = p.data[3];
  if (status == 0) {
    log_error("%s: 1-Wire device #%d: CRC error", kName, sensor);
  } else if (status > 2) {
    log_error("%s: 1-Wire device #%d: unknown CRC status %d", kName, sensor, status);
  } else {
    cf.temperature[sensor] = static_cast<int16_t>(little16(p.data + 1)) * 0.0625;
  }
}

// A packet that no command exchange waits for.
void handle(const CfPacket& p) {
  if (p.type == kTypeReport) {
    if (p.code == 0 && p.size >= 1) {
      log_debug("drv_Crystalfontz: Key Activity: %d", p.data[0]);
      keypad_layer_press(p.data[0]);
    } else if (p.code == 1) {
      handle_fan(p);
    } else if (p.code == 2) {
      handle_temperature(p);
    } else {
      log_error("%s: unexpected response type=0x%02x code=0x%02x size=%d", kName, p.type, p.code, p.size);
    }
  } else if (p.type == kTypeResponse && p.code == cf.abandoned) {
    // The answer to a command whose wait was given up (a stop signal, a
    // slow line): late, not wrong.
    cf.abandoned = -1;
    log_debug("%s: late response to cmd 0x%02x", kName, p.code);
  } else if (p.type == kTypeError) {
    log_error("%s: error response type=0x%02x code=0x%02x size=%d", kName, p.type, p.code, p.size);
  } else {
    log_error("%s: unexpected packet type=0x%02x code=0x%02x size=%d", kName, p.type, p.code, p.size);
  }
}

// A signal asked the running program to stop: the main loop must get to
// see it, so no command waits for its answer any more (the farewell after
// the loop waits as usual).
bool stopping() { return stop_request != 0 && main_loop_running != 0; }

// Receives until the response to code arrives (true) or time runs out,
// handling every other packet; polls every step_us. A stoppable wait also
// ends when a stop signal waits for the main loop.
bool await_response(int code, int64_t step_us, int64_t limit_us, bool stoppable = false) {
  const int64_t start = clock_now_us();
  do {
    if (stopping()) return false;
    if (stoppable && signals_stop_pending() != 0) return false;
    clock_sleep_us(step_us);
    while (receive()) {
      if (cf.packet.type == kTypeResponse && cf.packet.code == code) return true;
      handle(cf.packet);
    }
  } while (clock_now_us() - start < limit_us);
  return false;
}

// Writes a packet. false after the message when it did not go out whole.
bool send_packet(int code, const unsigned char* data, int length) {
  if (length > cf.payload) {
    log_error("%s: internal error: packet length %d exceeds payload size %d", kName, length, cf.payload);
    return false;
  }
  std::string packet = cf_packet(code, data, length);
  return serial_write(packet.data(), static_cast<int>(packet.size())) == static_cast<int>(packet.size());
}

// The module did not answer kUnansweredLimit commands in a row: from now
// on commands go out without waiting, until an answer comes again.
void stop_waiting() {
  cf.unanswered = 0;
  cf.deaf = true;
  cf.quiet_runs = 0;
  log_error("%s: the module does not answer; sending to it without waiting for answers", kName);
}

// One command exchange: the packet, then its response within 250 ms. A
// packet that did not go out has no response to wait for, and a module
// that does not answer is not waited for. 0, or -1 without a response.
int command(int code, const unsigned char* data = nullptr, int length = 0) {
  if (!send_packet(code, data, length)) return -1;
  if (cf.deaf) return -1;
  if (await_response(code, kResponsePollUs, kResponseTimeoutUs)) {
    cf.unanswered = 0;
    return 0;
  }
  cf.abandoned = code;
  if (drv_is_gone() || stopping()) return -1;  // a try to reopen it, or the end: no message
  log_error("%s: timeout waiting for response to cmd 0x%02x", kName, code);
  // While the program stops (the farewell) one unanswered command is enough.
  if (++cf.unanswered >= kUnansweredLimit || stop_request != 0) stop_waiting();
  return -1;
}

int command_byte(int code, int value) {
  unsigned char byte = static_cast<unsigned char>(value);
  return command(code, &byte, 1);
}

void restart_module();

// The module answers again after it did not: it may have lost power, so it
// gets everything again (its modes, settings, outputs, characters and every
// cell).
void answers_again() {
  cf.deaf = false;
  cf.unanswered = 0;
  log_info("%s: the module answers again; sending everything again", kName);
  restart_module();
  gpio_layer_resend();
  text_layer_restore();
}

void collect(void*) {
  bool answered = false;
  while (receive()) {
    if (cf.deaf && (cf.packet.type == kTypeResponse || cf.packet.type == kTypeError)) {
      answered = true;
    } else if (!cf.deaf || cf.packet.type == kTypeReport) {
      handle(cf.packet);
    }
  }
  if (answered) {
    answers_again();
  } else if (cf.deaf && !drv_device_away() && ++cf.quiet_runs >= kPingEveryTimerRuns) {
    cf.quiet_runs = 0;
    send_packet(kCmdPing, nullptr, 0);
  }
}

void write_stream(int row, int col, const char* text, int len) {
  std::string bytes;
  if (row == 0 && col == 0) {
    bytes += kByteHome;
  } else {
    bytes += {kByteGoto, static_cast<char>(col), static_cast<char>(row)};
  }
  bytes.append(text, static_cast<std::size_t>(len));
  send(bytes);
}

void write_lines(int row, int col, const char* text, int len) {
  if (len > kLineWidth - col) len = kLineWidth - col;
  if (len < 0) len = 0;
  if (row < 0 || row > 1 || col < 0 || col + len > kLineWidth) {
    log_error("%s: internal error: write outside linebuffer bounds!", kName);
    return;
  }
  std::memcpy(cf.line[row] + col, text, static_cast<std::size_t>(len));
  command(row == 0 ? kCmdLine1 : kCmdLine2, reinterpret_cast<unsigned char*>(cf.line[row]), kLineWidth);
}

void write_at(int row, int col, const char* text, int len) {
  if (len > DCOLS - col) len = DCOLS - col;
  if (len < 0) len = 0;
  if (row < 0 || row >= DROWS || col < 0 || col + len > DCOLS) {
    log_error("%s: internal error: write outside display bounds!", kName);
    return;
  }
  unsigned char data[2 + 40];
  data[0] = static_cast<unsigned char>(col);
  data[1] = static_cast<unsigned char>(row);
  std::memcpy(data + 2, text, static_cast<std::size_t>(len));
  command(kCmdWrite, data, len + 2);
}

void define(int code, const unsigned char* bitmap) {
  unsigned char data[9];
  data[0] = static_cast<unsigned char>(code - CHAR0);
  for (int i = 0; i < 8; ++i) data[1 + i] = bitmap[i] & 0x3F;
  if (cf.protocol == 1) {
    std::string bytes(1, kByteDefine);
    bytes.append(reinterpret_cast<char*>(data), 9);
    send(bytes);
  } else {
    command(kCmdDefine, data, 9);
  }
}

void clear() {
  if (cf.protocol == 1) {
    send(std::string(1, kByteClear));
  } else {
    command(kCmdClear);
  }
}

int set_contrast(int value) {
  if (value == -1) return cf.contrast;
  value = std::clamp(value, 0, 255);
  if (cf.protocol == 1) {
    value = std::min(value, 100);
    send({kByteContrast, static_cast<char>(value)});
  } else {
    if (cf.protocol == 2) value = std::min(value, 50);
    if (kModels[cf.model].type == 635) value = std::min(value, kMaxContrast635);
    command_byte(kCmdContrast, value);
  }
  cf.contrast_set = true;
  return cf.contrast = value;
}

int set_backlight(int value) {
  if (value == -1) return cf.backlight;
  value = std::clamp(value, 0, 100);
  if (cf.protocol == 1) {
    send({kByteBacklight, static_cast<char>(value)});
  } else {
    command_byte(kCmdBacklight, value);
  }
  cf.backlight_set = true;
  return cf.backlight = value;
}

int cf_set_gpo(int num, int value) {
  value = std::clamp(value, 0, 100);
  if (cf.protocol == 2 && num >= 0 && num < 4) {
    cf.fan_power[num] = static_cast<unsigned char>(value);
    command(kCmdFanPower, cf.fan_power, 4);
  } else if (cf.protocol == 3) {
    unsigned char data[2] = {static_cast<unsigned char>(num + 1), static_cast<unsigned char>(value)};
    command(kCmdGpio, data, 2);
  }
  return value;
}

int cf_get_gpi(int num) { return num >= 0 && num < 4 ? number_to_int(cf.fan_rpm[num]) : 0; }

// The key reports of the packet models. The 633 and 635: codes 1..6 press
// and 7..12 release up, down, left, right, confirm (enter) and cancel
// (exit). The 631's four keys: 13..16 press and 17..20 release up-left (up),
// up-right (cancel), low-left (down) and low-right (confirm). Other codes
// carry the event alone.
constexpr int kKeys = 6;
constexpr int kKeys631 = 4, kFirstKey631 = 2 * kKeys + 1;
constexpr int kKeys631Bits[kKeys631] = {WIDGET_KEY_UP, WIDGET_KEY_CANCEL, WIDGET_KEY_DOWN, WIDGET_KEY_CONFIRM};
int cf_translate_key(int code) {
  if (code >= kFirstKey631 && code < kFirstKey631 + 2 * kKeys631) {
    int index = code - kFirstKey631;
    int event = index >= kKeys631 ? WIDGET_KEY_RELEASED : WIDGET_KEY_PRESSED;
    return event | kKeys631Bits[index % kKeys631];
  }
  int event = code > kKeys ? WIDGET_KEY_RELEASED : WIDGET_KEY_PRESSED;
  int index = code > kKeys ? code - kKeys - 1 : code - 1;
  return index >= 0 && index < kKeys ? event | (1 << index) : event;
}

// LCD::contrast and LCD::backlight: no argument reads, one sets.
void function_contrast(Result& r, int argc, Result* argv[]) {
  drv_setting_function(r, argc, argv, set_contrast, "Crystalfontz.contrast");
}
void function_backlight(Result& r, int argc, Result* argv[]) {
  drv_setting_function(r, argc, argv, set_backlight, "Crystalfontz.backlight");
}

// Asks the module who it is. The model index, or -1 after the message.
int detect() {
  if (command(kCmdIdentify) < 0) {
    log_error("%s: display detection failed!", kName);
    return -1;
  }
  const char* text = reinterpret_cast<const char*>(cf.packet.data);
  log_info("%s: display identifies itself as '%s'", kName, text);
  char type[7] = {};
  float hardware = 0, firmware = 0;
  char letter = 0;
  if (std::sscanf(text, "%6s:h%f,%c%f", type, &hardware, &letter, &firmware) != 4) {
    log_error("%s: error parsing display identification string", kName);
    return -1;
  }
  log_info("%s: display type '%s', hardware version %3.1f, firmware version %c%3.1f", kName, type, hardware, letter,
           firmware);
  int model = std::strncmp(type, "CFA", 3) == 0 ? find_model(type + 3) : -1;
  if (model < 0) log_error("%s: display type '%s' may be not supported!", kName, type);
  return model;
}

// Starts the temperature reports of the sensors found.
void report_temperatures() {
  uint32_t mask = cf.sensors;
  unsigned char bytes[4] = {static_cast<unsigned char>(mask), static_cast<unsigned char>(mask >> 8),
                            static_cast<unsigned char>(mask >> 16), static_cast<unsigned char>(mask >> 24)};
  command(kCmdTemperature, bytes, 4);
}

// Asks each 1-Wire device index for its family and starts the temperature
// reports of the sensors found.
void scan_one_wire() {
  if (cf.deaf) return;  // no answers to wait for: scanned when they come again
  uint32_t mask = 0;
  for (int i = 0; i < kOneWireDevices; ++i) {
    // A scan of a bus without answers takes seconds: a stop signal ends it
    // (the program stops or restarts as soon as the start is over).
    if (int sig = signals_stop_pending(); sig != 0) {
      log_info("%s: 1-Wire scan stopped by signal %d at device #%d", kName, sig, i);
      return;
    }
    if (drv_device_away()) return;  // a module that is gone answers nothing
    unsigned char index = static_cast<unsigned char>(i);
    if (!send_packet(kCmdOneWireInfo, &index, 1) ||
        !await_response(kCmdOneWireInfo, kOneWirePollUs, kOneWireTries * kOneWirePollUs, true)) {
      log_error("%s: 1-Wire device #%d detection timed out", kName, i);
      continue;
    }
    const unsigned char* d = cf.packet.data;
    if (cf.packet.size < 9 || d[1] == 0) continue;
    char address[19];
    std::snprintf(address, sizeof address, "0x%02x%02x%02x%02x%02x%02x%02x%02x", d[1], d[2], d[3], d[4], d[5], d[6],
                  d[7], d[8]);
    if (d[1] == 0x22 || d[1] == 0x28) {
      log_info("%s: 1-Wire device #%d: %s temperature sensor found at %s", kName, d[0],
               d[1] == 0x22 ? "DS1822" : "DS18B20", address);
      mask |= 1u << i;
    } else {
      log_info("%s: 1-Wire device #%d: unknown device found at %s", kName, d[0], address);
    }
  }
  cf.sensors = mask;
  cf.scanned = true;
  report_temperatures();
}

void start_module() {
  if (cf.protocol == 1) {
    for (char byte : {kByteClear, kByteHideCursor, kByteScrollOff, kByteWrapOff}) send(std::string(1, byte));
    return;
  }
  timer_add(collect, nullptr, kTimerMs, 0);
  drv_hold_timer(collect, nullptr);
  command(kCmdClear);
  command_byte(kCmdCursor, 0);
  if (cf.protocol == 3) return;
  command_byte(kCmdFanReport, 0x0F);
  std::memset(cf.fan_power, 100, sizeof cf.fan_power);
  command(kCmdFanPower, cf.fan_power, 4);
  scan_one_wire();
  std::memset(cf.line, ' ', sizeof cf.line);
}

// What the configure step read: the "Model" row (kModelMissing: detect),
// and "Contrast" and "Backlight" to send at the start (-1 none).
struct CfSettings {
  int model = kModelMissing;
  int contrast = -1, backlight = -1;
};
CfSettings configured;

// The configured model (index), -2 when none is configured, -1 after the
// message for an unknown one.
int configured_model(const char* section) {
  int model = drv_model_lookup(kName, section, "", kModels, std::size(kModels), ModelRequired::kNo);
  if (model == kModelMissing)
    log_info("%s: no '%s.Model' entry from %s, auto-detecting", kName, section, config_source());
  return model;
}

// Opens the line and settles the model. 0 or -1.
int open_module(const char* section) {
  const int model = configured.model;
  cf.protocol = model >= 0 ? kModels[model].protocol : 2;
  cf.payload = kCfMaxData;
  // The picture mode opens no line and has no module to ask.
  if (!preview_active()) {
    if (serial_open(section, kName, 0) < 0) return -1;
    clock_sleep_us(kOpenSettleUs);
  }
  int detected = cf.protocol == 1 || preview_active() ? -1 : detect();
  if (model < 0 && detected < 0) {
    log_error("%s: auto-detection failed, please specify a '%s.Model' entry in %s", kName, section, config_source());
    return -1;
  }
  if (model >= 0 && detected >= 0 && detected != model) {
    log_error("%s: %s.Model '%s' from %s does not match detected model '%s'", kName, section, kModels[model].name,
              config_source(), kModels[detected].name);
    return -1;
  }
  cf.model = model >= 0 ? model : detected;
  return 0;
}

void apply_settings() {
  if (configured.contrast >= 0) set_contrast(configured.contrast);
  if (configured.backlight >= 0) set_backlight(configured.backlight);
}

TextDisplay describe() {
  const Model& m = kModels[cf.model];
  TextDisplay display;
  display.rows = m.rows;
  display.cols = m.cols;
  display.xres = 6;
  display.yres = 8;
  display.chars = 8;
  display.char0 = cf.protocol == 1 ? 128 : 0;
  display.goto_cost = cf.protocol == 2 ? -1 : 3;
  display.write_text = cf.protocol == 1 ? write_stream : cf.protocol == 2 ? write_lines : write_at;
  display.define_char = define;
  display.icons = true;
  display.full_block = cf.protocol == 2 ? 255 : -1;
  // The first protocol reads no inputs and drives no outputs or keys.
  display.gpio.gpis = m.gpis;
  display.gpio.gpos = m.gpos;
  if (cf.protocol != 1) {
    display.gpio.get_gpi = cf_get_gpi;
    display.gpio.set_gpo = cf_set_gpo;
    display.translate_key = cf_translate_key;
  }
  return display;
}

void greet(int quiet) {
  if (quiet) return;
  char line[41];
  std::snprintf(line, sizeof line, "%s %s", kName, kModels[cf.model].name);
  drv_splash(line, "www.crystalfontz.com", clear);
}

// The modes, fans, sensors, settings and outputs of the start again, for a
// module that came back or answers again. The 1-Wire bus is scanned only if
// that never happened: its sensors are known.
void restart_module() {
  if (cf.protocol == 1) {
    for (char byte : {kByteClear, kByteHideCursor, kByteScrollOff, kByteWrapOff}) send(std::string(1, byte));
  } else {
    command(kCmdClear);
    command_byte(kCmdCursor, 0);
    if (cf.protocol == 2) {
      command_byte(kCmdFanReport, 0x0F);
      command(kCmdFanPower, cf.fan_power, 4);
      if (cf.scanned) {
        report_temperatures();
      } else {
        scan_one_wire();
      }
    }
  }
  if (cf.contrast_set) set_contrast(cf.contrast);
  if (cf.backlight_set) set_backlight(cf.backlight);
}

// The port came back: the module gets the start's modes and settings again
// (whether it answers or not: a module that does not is still written).
int cf_reopen() {
  if (serial_reopen() < 0) return -1;
  cf.ring = CfRing{};
  cf.unanswered = 0;
  cf.deaf = false;
  restart_module();
  gpio_layer_resend();
  return 0;
}

// The picture mode's stand-ins of LCD::contrast and LCD::backlight: a module
// just started with its configured values, within what the model takes.
void add_preview_functions(const char* section) {
  int top = cf.protocol == 1 ? 100 : cf.protocol == 2 ? 50 : kModels[cf.model].type == 635 ? kMaxContrast635 : 255;
  int contrast = 0, backlight = 0;
  config_number(section, "Contrast", 0, 0, 255, &contrast);
  config_number(section, "Backlight", 0, 0, 100, &backlight);
  preview_add_functions(
      {{"LCD::contrast", -1, std::min(contrast, top), 0, top}, {"LCD::backlight", -1, backlight, 0, 100}});
}

int cf_list() { return drv_model_list(kModels); }

// "Contrast" (0..255) or "Backlight" (0..100) into *out, -1 when absent or
// refused. Returns 0.
int read_level(const char* section, const char* key, int max, int* out) {
  int value = 0;
  int status = config_number(section, key, 0, 0, max, &value);
  *out = status > 0 ? value : -1;  // a refused value is logged and not sent
  return 0;
}

int cf_configure(const char* section) {
  configured = CfSettings{};
  configured.model = configured_model(section);
  if (configured.model == kModelUnknown) return -1;
  if (!preview_active() && serial_configure(section, kName) < 0) return -1;
  if (read_level(section, "Contrast", 255, &configured.contrast) < 0 ||
      read_level(section, "Backlight", 100, &configured.backlight) < 0)
    return -1;
  if (text_layer_configure(section, kName, 8, true) < 0) return -1;
  gpio_layer_configure();
  keypad_layer_configure();
  drv_add_function("LCD::contrast", -1, function_contrast);
  drv_add_function("LCD::backlight", -1, function_backlight);
  return 0;
}

int cf_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  cf = CfState{};
  if (open_module(section) < 0) return -1;
  const Model& m = kModels[cf.model];
  cf.protocol = m.protocol;
  cf.payload = m.payload;
  if (preview_active()) {
    int status = preview_text_start(section, kName, describe());
    if (status == 0) add_preview_functions(section);
    return status == 0 ? keypad_layer_init(section, kName) : status;
  }
  drv_set_reopen(cf_reopen);
  start_module();
  apply_settings();
  TextDisplay display = describe();
  text_layer_describe(display);
  greet(quiet);
  return drv_start_text_gpio(section, kName, display, true, nullptr);
}

int cf_quit(int quiet) {
  log_info("%s: shutting down display.", kName);
  text_layer_quit();
  gpio_layer_quit();
  keypad_layer_quit();
  drv_farewell(quiet, clear);
  serial_close();
  cf.protocol = 0;  // the timer may still run once: it finds the port closed
  return 0;
}

}  // namespace

extern const Driver drv_Crystalfontz = {kName, cf_list, cf_init, cf_quit, cf_configure};
