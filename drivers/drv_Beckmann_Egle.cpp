// Beckmann+Egle: serial terminals driven with escape sequences. The MT
// family are plain character displays of 1 to 4 lines (two stop bits); the
// CT 20x4 adds contrast, backlight, eight extension ports with inputs and
// outputs, a PWM output and an ADC, all offered to expressions directly.
// The CT's ports are probed and logged at start.
//
// Display section keys: "Model" (required), "Port", "Speed"; CT only:
// "Size" (columns x rows), "Contrast" (0..15), "Backlight" (0..1).
// Expressions: LCD::contrast, LCD::backlight, LCD::gpo, LCD::gpi, LCD::adc,
// LCD::pwm.
#include <termios.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "eval/evaluator.h"
#include "eval/result.h"

namespace {

// Drives both terminal families through one record, be. be_configure must run first, since it
// resets the record and picks the model that be_init then uses to open the line and describe the
// display. From there the text layer calls back into the write and define functions chosen for the
// family. Expression functions go through setters that clamp, remember and send a value, so
// reading one back costs no exchange and be_reopen can replay the state. Inputs and the ADC are
// not remembered: each read is a blocking query on the line.
constexpr const char* kName = "Beckmann+Egle";
constexpr char kEsc = 0x1B;
constexpr int64_t kIdentifyWaitUs = 100000;
constexpr int64_t kQueryWaitUs = 10000;
constexpr int kPorts = 8;
// These two port types are handled in probe_ports itself and are not looked up by name. Type 8
// means the internal port only on port 0; on ports 1 to 7 the same number is found in kPortTypes
// as XM-IO8-T.
constexpr int kPortTypeInternal = 8, kPortTypeNone = 15;

enum class Family { kMT, kCT };

struct Model {
  const char* name;
  int rows, cols;
  Family family;
  int type;  // MT: the display type it is told at start
};
constexpr Model kModels[] = {
    {"MT16x1", 1, 16, Family::kMT, 0},  {"MT16x2", 2, 16, Family::kMT, 1},  {"MT16x4", 4, 16, Family::kMT, 2},
    {"MT20x1", 1, 20, Family::kMT, 3},  {"MT20x2", 2, 20, Family::kMT, 4},  {"MT20x4", 4, 20, Family::kMT, 5},
    {"MT24x1", 1, 24, Family::kMT, 6},  {"MT24x2", 2, 24, Family::kMT, 7},  {"MT32x1", 1, 32, Family::kMT, 8},
    {"MT32x2", 2, 32, Family::kMT, 9},  {"MT40x1", 1, 40, Family::kMT, 10}, {"MT40x2", 2, 40, Family::kMT, 11},
    {"MT40x4", 4, 40, Family::kMT, 12}, {"CT20x4", 4, 20, Family::kCT, 0},
};

struct PortType {
  int type;
  const char* name;
};
constexpr PortType kPortTypes[] = {{1, "XM-KEY-2x4-LED"}, {8, "XM-IO8-T"}, {9, "XM-IO4-R"}};

// Holds the configured wishes (the *_setting and size_* fields) apart from what was actually sent
// (contrast, backlight, outputs, pwm). be_reopen replays the sent values, so a change made by an
// expression survives a reconnect, where the configured value would undo it.
struct BeState {
  int model = -1;
  Family family = Family::kMT;
  int contrast = -1, backlight = -1;  // -1 until set
  int outputs[kPorts] = {};
  int pwm = 0;
  int rows = 0, cols = 0;  // the model's size, or "Size" of a CT terminal
  int size_rows = 0, size_cols = 0;  // "Size" of a CT terminal, 0 when absent
  int contrast_setting = -1, backlight_setting = -1;  // CT: to set at the start, -1 none
};
BeState be;

// The length is passed explicitly because commands may contain zero bytes, such as a backlight of
// 0 or the fourth byte of mt_define; a C string would end there.
void send(const std::string& bytes) { serial_write(bytes.data(), static_cast<int>(bytes.size())); }
// Takes ints so that characters and computed values mix in one list. Each is cut to one byte, so
// callers must keep values within 0..255, which the setters do by clamping.
void send_escape(std::initializer_list<int> bytes) {
  std::string s(1, kEsc);
  for (int b : bytes) s += static_cast<char>(b);
  send(s);
}

void clear() {
  if (be.family == Family::kMT) {
    send_escape({'&', '#'});
  } else {
    send_escape({'L', 'L'});
  }
}

void mt_write(int row, int col, const char* text, int len) {
  // Six bytes come before the text, as in ct_write, which is the goto_cost given in be_init. Row
  // and column go out as raw byte values, not as decimal digits, and count from 0 here but from 1
  // in ct_write.
  std::string bytes = {kEsc, '[', static_cast<char>(row), ';', static_cast<char>(col), 'H'};
  send(bytes.append(text, static_cast<std::size_t>(len)));
}

void ct_write(int row, int col, const char* text, int len) {
  std::string bytes = {kEsc, 'L', 'C', static_cast<char>(row + 1), static_cast<char>(col + 1), 0x01};
  send(bytes.append(text, static_cast<std::size_t>(len)));
}

void mt_define(int code, const unsigned char* bitmap) {
  // The last byte is the character's start address, eight rows apart: code 2 gives 0x40 | 16 =
  // 0x50. It fits for codes 0 to 7, which is what char0 = 0 and chars = 8 in be_init describe.
  std::string bytes = {kEsc, '&', 'T', 0x00, static_cast<char>(0x40 | (code * 8))};
  // Each row is preceded by a 0x01 byte. The mask keeps the five pixel columns of a cell, so a row
  // can never look like the closing 0xFF.
  for (int i = 0; i < 8; ++i) bytes += {0x01, static_cast<char>(bitmap[i] & 0x1F)};
  send(bytes + '\xFF');
}

void ct_define(int code, const unsigned char* bitmap) {
  // The character is sent both as an index from 0 and as its full code: code 130 sends 2 and then
  // 130. The subtraction relies on char0 being 128 for this family.
  std::string bytes = {kEsc, 'L', 'Z', static_cast<char>(code - 128), static_cast<char>(code)};
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>(bitmap[i] & 0x1F);
  send(bytes);
}

int set_contrast(int value) {
  // -1 is the request to read, so it can't be used as a level; other negative values are clamped
  // to 0. A contrast that was never set reads as 0, while the record keeps -1 so that be_reopen
  // doesn't send it.
  if (value == -1) return std::max(be.contrast, 0);
  be.contrast = std::clamp(value, 0, 15);
  send_escape({'L', 'K', be.contrast});
  return be.contrast;
}

int set_backlight(int value) {
  if (value == -1) return std::max(be.backlight, 0);
  be.backlight = std::clamp(value, 0, 1);
  send_escape({'L', 'B', be.backlight});
  return be.backlight;
}

int set_output(int port, int value) {
  // The port is clamped before it indexes outputs, for reads as well as writes, so port 9
  // addresses port 7 and does not fail.
  port = std::clamp(port, 0, kPorts - 1);
  if (value == -1) return be.outputs[port];
  be.outputs[port] = std::clamp(value, 0, 255);
  send_escape({'P', port, be.outputs[port]});
  return be.outputs[port];
}

int set_pwm(int value) {
  if (value == -1) return be.pwm;
  be.pwm = std::clamp(value, 0, 255);
  // The closing byte depends on the clamped value, so a request of -5 becomes 0 and is sent with
  // 1, like a plain 0.
  send_escape({'A', be.pwm, be.pwm != 0 ? 2 : 1});
  return be.pwm;
}

// Sends a query and reads its 4-byte answer. true when all 4 came.
bool query(std::initializer_list<int> bytes, unsigned char answer[4]) {
  if (drv_device_away()) return false;  // no answer to wait for
  send_escape(bytes);
  // The wait blocks the caller on every query, so probing all eight ports takes at least 80 ms.
  // The answer buffer may be used only after a true result; otherwise it can be partly or wholly
  // unset.
  clock_sleep_us(kQueryWaitUs);
  return serial_read(reinterpret_cast<char*>(answer), 4) == 4;
}

int read_input(int port) {
  port = std::clamp(port, 0, kPorts - 1);
  unsigned char answer[4];
  if (!query({'?', 'P', port}, answer)) {
    log_error("%s: error reading port %d", kName, port);
    return -1;
  }
  return static_cast<signed char>(answer[3]);
}

int read_adc() {
  unsigned char answer[4];
  // The order of the tests matters: answer is uninitialized when query fails, and the short
  // circuit keeps its bytes from being looked at.
  if (!query({'?', 'A'}, answer) || answer[0] != 'A' || answer[1] != ':') {
    log_error("%s: error reading ADC", kName);
    return -1;
  }
  // The third byte carries the upper part of the reading and the fourth is added below it: bytes
  // 128 and 2 give 128 * 4 + 2 = 514.
  return answer[2] * 4 + answer[3];
}

int arg(Result* value) { return number_to_int(result_to_number(value)); }

// Gives the expression an empty string as its result, so the evaluator still receives a value
// after the error.
void wrong_count(Result& result, const char* what) {
  log_error("%s::%s(): wrong number of parameters", kName, what);
  result_set_string(result, "");
}

// The functions with an optional value: none reads, one sets.
void function_contrast(Result& r, int argc, Result* argv[]) {
  drv_setting_function(r, argc, argv, set_contrast, "Beckmann+Egle::contrast");
}
void function_backlight(Result& r, int argc, Result* argv[]) {
  drv_setting_function(r, argc, argv, set_backlight, "Beckmann+Egle::backlight");
}
void function_pwm(Result& r, int argc, Result* argv[]) {
  drv_setting_function(r, argc, argv, set_pwm, "Beckmann+Egle::pwm");
}
void function_gpo(Result& r, int argc, Result* argv[]) {
  if (argc < 1 || argc > 2) return wrong_count(r, "gpo");
  // With one argument the -1 turns set_output into a read. An explicit second argument of -1 does
  // the same, and a successful set returns the clamped value: 300 gives 255.
  result_set_number(r, set_output(arg(argv[0]), argc == 2 ? arg(argv[1]) : -1));
}
void function_gpi(Result& r, int, Result* argv[]) { result_set_number(r, read_input(arg(argv[0]))); }
void function_adc(Result& r, int, Result*[]) { result_set_number(r, read_adc()); }

void identify() {
  send_escape({'K', 'M', ';'});
  send_escape({'?', 'V'});
  clock_sleep_us(kIdentifyWaitUs);
  // One byte more than the 16 asked for, and zeroed, so the text stays terminated for sscanf even
  // when all 16 arrive.
  char text[17] = {};
  int n = serial_read(text, -16);
  // Silence is accepted without a message and the start goes on; identification only feeds the
  // log. An answer such as "V:1.2,345;" yields the three numbers that sscanf must report.
  if (n > 0) {
    int major = 0, minor = 0, number = 0;
    if (std::sscanf(text, "V:%d.%d,%d;", &major, &minor, &number) == 3) {
      log_info("%s: display identified as version %d.%d, S/N %d", kName, major, minor, number);
    } else {
      log_error("%s: error parsing display identification <%*s>", kName, n, text);
    }
  }
  send_escape({'K', 'M', ':'});
}

// The terminal takes its size in one byte each.
constexpr int kMaxSizeByte = 255;

// "Size", "Contrast" and "Backlight" of a CT into the record. 0 or -1 after
// the message.
int read_ct_settings(const char* section) {
  // A malformed size makes the configuration fail, whereas a bad contrast or backlight leaves its
  // setting at -1 and the start continues. The text gives columns first, so "20x4" fills size_cols
  // with 20 and size_rows with 4.
  std::string size = config_get(section, "Size", "").value_or("");
  if (!size.empty() &&
      drv_size_text(kName, section, "Size", size, kMaxSizeByte, kMaxSizeByte, &be.size_cols, &be.size_rows) < 0)
    return -1;
  // A refused value is logged and not sent.
  int value = 0;
  if (config_number(section, "Contrast", 0, 0, 15, &value) > 0) be.contrast_setting = value;
  if (config_number(section, "Backlight", 0, 0, 1, &value) > 0) be.backlight_setting = value;
  return 0;
}

// "Size" of a CT, when there is one.
void apply_size() {
  // Zero rows stand for an absent "Size": the terminal is told nothing and be keeps the model's
  // dimensions.
  if (be.size_rows == 0) return;
  log_info("%s: display size: %d rows %d columns", kName, be.size_rows, be.size_cols);
  send_escape({'L', 'A', be.size_rows, be.size_cols});
  // Must happen before be_init fills its TextDisplay, which takes its dimensions from be.rows and
  // be.cols.
  be.rows = be.size_rows;
  be.cols = be.size_cols;
}

void probe_ports() {
  for (int port = 0; port < kPorts; ++port) {
    unsigned char answer[4];
    if (!query({'K', '?', 'P', port}, answer)) {
      log_error("%s: error fetching type of port %d", kName, port);
      // A port that doesn't answer is logged and skipped, so one failed query neither hides the
      // remaining ports nor stops the start.
      continue;
    }
    int type = answer[3];
    if (port == 0) {
      if (type != kPortTypeInternal) {
        log_error("%s: internal error: port 0 type %d should be type 8", kName, type);
      } else {
        log_info("%s: Port %d: %s", kName, port, "CT 20x4 internal port");
      }
      continue;
    }
    // An empty port is normal and is passed over silently; only a type missing from the table is
    // reported.
    if (type == kPortTypeNone) continue;
    const PortType* known = std::find_if(std::begin(kPortTypes), std::end(kPortTypes),
                                         [type](const PortType& t) { return t.type == type; });
    if (known != std::end(kPortTypes)) {
      log_info("%s: Port %d: %s", kName, port, known->name);
    } else {
      log_error("%s: internal error: port %d unknown type %d", kName, port, type);
    }
  }
}

// Opens and sets up the terminal of the model. 0 or -1.
int start_terminal(const char* section) {
  const Model& m = kModels[be.model];
  if (be.family == Family::kMT) {
    // The open call differs by family because only the MT needs CSTOPB, the termios flag for two
    // stop bits.
    if (serial_open(section, kName, CSTOPB) < 0) return -1;
    send_escape({'&', 's', m.type});
    send_escape({'&', 'D'});
    return 0;
  }
  if (serial_open(section, kName, 0) < 0) return -1;
  identify();
  apply_size();
  if (be.contrast_setting >= 0) set_contrast(be.contrast_setting);
  if (be.backlight_setting >= 0) set_backlight(be.backlight_setting);
  probe_ports();
  return 0;
}

// The terminal came back: its model, size, settings and outputs as before.
int be_reopen() {
  if (serial_reopen() < 0) return -1;
  const Model& m = kModels[be.model];
  if (be.family == Family::kMT) {
    send_escape({'&', 's', m.type});
    send_escape({'&', 'D'});
  } else {
    // Unlike apply_size, this sends the size even when none was configured, using the dimensions
    // of the running display.
    send_escape({'L', 'A', DROWS, DCOLS});
    // Values still at -1 were never sent and are left alone. Outputs and PWM are replayed only
    // when nonzero, since 0 is taken as their state in a terminal that has just started.
    if (be.contrast >= 0) set_contrast(be.contrast);
    if (be.backlight >= 0) set_backlight(be.backlight);
    for (int port = 0; port < kPorts; ++port)
      if (be.outputs[port] != 0) set_output(port, be.outputs[port]);
    if (be.pwm != 0) set_pwm(be.pwm);
  }
  clear();
  return 0;
}

// The picture mode's stand-ins of the six functions: a terminal just
// started with its configured contrast and backlight, outputs, PWM and
// converter at 0 and no input set.
void add_preview_functions(const char* section) {
  // An MT keeps both at 0, as its section has no such keys. For a CT they are read here because
  // be_configure skips read_ct_settings in picture mode.
  int contrast = 0, backlight = 0;
  if (be.family == Family::kCT) {
    config_number(section, "Contrast", 0, 0, 15, &contrast);
    config_number(section, "Backlight", 0, 0, 1, &backlight);
  }
  preview_add_functions({{"LCD::contrast", -1, contrast, 0, 15},
                         {"LCD::backlight", -1, backlight, 0, 1},
                         {"LCD::gpo", -1, 0, 0, 255, true},
                         {"LCD::gpi", 1, 0, 0, -1, true},
                         {"LCD::adc", 0, 0},
                         {"LCD::pwm", -1, 0, 0, 255}});
}

int be_list() { return drv_model_list(kModels); }

int be_configure(const char* section) {
  // Starting from a fresh record keeps sizes, settings and outputs of an earlier configuration
  // from leaking into this one.
  be = BeState{};
  be.model = drv_model_lookup(kName, section, "", kModels);
  if (be.model < 0) return -1;
  const Model& m = kModels[be.model];
  be.family = m.family;
  be.rows = m.rows;
  be.cols = m.cols;
  // Picture mode has no line, so the serial keys are not read. Neither is "Size", so a CT is drawn
  // there at the model's 4 rows of 20.
  if (!preview_active()) {
    if (serial_configure(section, kName) < 0) return -1;
    if (be.family == Family::kCT && read_ct_settings(section) < 0) return -1;
  }
  if (text_layer_configure(section, kName, 8, true) < 0) return -1;
  drv_add_function("LCD::contrast", -1, function_contrast);
  drv_add_function("LCD::backlight", -1, function_backlight);
  drv_add_function("LCD::gpo", -1, function_gpo);
  drv_add_function("LCD::gpi", 1, function_gpi);
  drv_add_function("LCD::adc", 0, function_adc);
  drv_add_function("LCD::pwm", -1, function_pwm);
  return 0;
}

int be_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  const Model& m = kModels[be.model];
  if (!preview_active()) {
    if (start_terminal(section) < 0) return -1;
    // Registered only after a successful start, so be_reopen always finds a valid model and a line
    // that was opened once.
    drv_set_reopen(be_reopen);
    clear();
  }

  bool ct = be.family == Family::kCT;
  TextDisplay display;
  display.rows = be.rows;
  display.cols = be.cols;
  display.xres = 5;
  display.chars = 8;
  // The CT's eight own characters occupy codes 128 to 135 and the MT's 0 to 7; the define function
  // chosen below depends on this base.
  display.char0 = ct ? 128 : 0;
  display.goto_cost = 6;
  display.write_text = ct ? ct_write : mt_write;
  display.define_char = ct ? ct_define : mt_define;
  display.icons = true;
  display.full_block = 255;
  text_layer_describe(display);
  if (preview_active()) {
    int status = preview_text_start(section, kName, display);
    if (status == 0) add_preview_functions(section);
    return status;
  }
  // Holds 40 characters, the widest model's row, plus the terminator; snprintf cuts anything
  // longer.
  char line[41];
  std::snprintf(line, sizeof line, "%s %s", kName, m.name);
  if (!quiet) drv_splash(line, "www.beckmann-egle.de", clear);
  return text_layer_start(section, kName, display);
}

int be_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  // The farewell is handed clear, which writes to the terminal, so the port must stay open until
  // it returns.
  drv_farewell(quiet, clear);
  serial_close();
  return 0;
}

}  // namespace

// The extern is needed because a const object at namespace scope is otherwise local to its source
// file and could not be linked from elsewhere.
extern const Driver drv_Beckmann_Egle = {kName, be_list, be_init, be_quit, be_configure};
