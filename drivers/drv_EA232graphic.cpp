// EA232graphic: graphic display modules with an RS-232 command interface in
// three protocol variants, chosen by the model. Commands (ESC is 0x1B):
//   clear     "DL"                 (protocol 2: ESC "DL")
//   contrast  "K" value            (protocol 2: ESC "DK" value; 3: none)
//   bitmap    "U" x y w h data     (protocol 2: ESC "UL" x y w h data)
//   output    "Y" number state
// Bitmap data of protocols 1 and 2: bands of 8 pixel rows from the top, one
// byte per column, bit 0 the band's top row. Protocol 3: bands of 8 pixel
// columns from the left, one byte per pixel row, bit 7 the band's leftmost
// column. A set bit is a dark pixel.
//
// Display section keys: "Model" (required), "Font" (only 6x8), "Contrast"
// (the model's range, sent when present), "Port", "Speed".
// Function: LCD::contrast.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/graphic.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/buses/serial.h"
#include "eval/evaluator.h"
#include "eval/result.h"

namespace {

constexpr const char* kName = "EA232graphic";
constexpr char kEsc = 0x1B;

struct Model {
  const char* name;
  int width, height;
  int max_contrast, default_contrast;  // a maximum of 0: no contrast command
  int gpos;
  int protocol;
};

constexpr Model kModels[] = {
    {"GE120-5NV24", 120, 32, 20, 8, 8, 1},   {"GE128-6N3V24", 128, 64, 0, 0, 8, 1},
    {"GE128-6N9V24", 128, 64, 63, 40, 0, 2}, {"GE128-7KV24", 128, 128, 0, 0, 8, 3},
    {"GE240-6KV24", 240, 64, 0, 0, 8, 3},    {"GE240-6KCV24", 240, 64, 0, 0, 8, 3},
    {"GE240-7KV24", 240, 128, 0, 0, 8, 3},   {"GE240-7KLWV24", 240, 128, 0, 0, 8, 3},
    {"GE240-6KLWV24", 240, 64, 0, 0, 8, 3},
};

struct Ea232 {
  const Model* model = nullptr;  // set once the port is open
  std::string port;
  int contrast = -1;  // last contrast sent, -1 before any
};
Ea232 ea;

// What the configure step read for the start.
struct Ea232Settings {
  const Model* model = nullptr;
  std::string port;           // "Port", for the messages
  int contrast = -1;          // "Contrast" to send, -1 none
};
Ea232Settings configured;

void send(const std::string& bytes) { serial_write(bytes.data(), static_cast<int>(bytes.size())); }

void clear_display() {
  switch (ea.model->protocol) {
    case 1:
    case 3: send("DL"); break;
    case 2: send(std::string{kEsc, 'D', 'L'}); break;
    default: log_error("%s: undefined protocol type", kName);
  }
}

// Sends the contrast command; -1 with a message for a model without one.
int set_contrast(int value) {
  if (ea.model->max_contrast == 0) {
    log_error("%s: contrast setting not support by model", kName);
    return -1;
  }
  char byte = static_cast<char>(value);
  ea.contrast = value;
  if (ea.model->protocol == 2) {
    send(std::string{kEsc, 'D', 'K', byte});
  } else {
    send(std::string{'K', byte});
  }
  return value;
}

void function_contrast(Result& result, int argc, Result* argv[]) {
  int value = std::clamp(number_to_int(result_to_number(argv[0])), 0, ea.model->max_contrast);
  result_set_number(result, set_contrast(value));
}

// Header and bitmap of a rectangle in the model's protocol; false for an
// unknown protocol.
bool build_bitmap(int row, int col, int height, int width, std::string& out) {
  std::string header;
  switch (ea.model->protocol) {
    case 1:
    case 3: header = "U"; break;
    case 2: header = std::string{kEsc, 'U', 'L'}; break;
    default: log_error("%s: undefined protocol type", kName); return false;
  }
  for (int v : {col, row, width, height}) header += static_cast<char>(v);
  bool columns = ea.model->protocol == 3;
  std::size_t size = columns ? static_cast<std::size_t>(height) * ((width + 7) / 8)
                             : static_cast<std::size_t>(width) * ((height + 7) / 8);
  out = header;
  out.append(size, '\0');
  char* data = out.data() + header.size();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!graphic_layer_black(row + y, col + x)) continue;
      if (columns) {
        data[static_cast<std::size_t>(x / 8) * height + y] |= static_cast<char>(0x80 >> (x % 8));
      } else {
        data[static_cast<std::size_t>(y / 8) * width + x] |= static_cast<char>(1 << (y % 8));
      }
    }
  }
  return true;
}

void ea232_blit(int row, int col, int height, int width) {
  std::string command;
  try {
    if (!build_bitmap(row, col, height, width, command)) return;
  } catch (const std::bad_alloc&) {
    log_error("%s: allocation of buffer failed: %s", kName, std::strerror(ENOMEM));
    return;
  }
  send(command);
}

int ea232_set_gpo(int num, int value) {
  if (ea.model->gpos == 0) {
    log_error("%s: GPO not supported on this model.", kName);
    return -1;
  }
  if (num < 0 || num >= ea.model->gpos) {
    log_error("%s: GPO %d is not available.", kName, num);
    return -1;
  }
  int state = value > 0 ? 1 : 0;
  send(std::string{'Y', static_cast<char>(num), static_cast<char>(state)});
  return state;
}

// The display came back: cleared, its contrast and outputs as before.
int ea232_reopen() {
  if (serial_reopen() < 0) return -1;
  clear_display();
  if (ea.contrast >= 0) set_contrast(ea.contrast);
  if (ea.model->gpos > 0) gpio_layer_resend();
  return 0;
}

int ea232_list() {
  for (const Model& m : kModels) std::printf("%s ", m.name);
  return 0;
}

const Model* find_model(const char* section) {
  std::string name = config_get(section, "Model", "").value_or("");
  if (name.empty()) {
    log_error("%s: no '%s.Model' entry from %s", kName, section, config_source());
    return nullptr;
  }
  for (const Model& m : kModels) {
    if (strcasecmp(m.name, name.c_str()) != 0) continue;
    log_info("%s: using model '%s'", kName, m.name);
    return &m;
  }
  log_error("%s: %s.Model '%s' is unknown from %s", kName, section, name.c_str(), config_source());
  return nullptr;
}

int ea232_configure(const char* section) {
  ea = Ea232();
  configured = Ea232Settings();
  configured.model = find_model(section);
  if (configured.model == nullptr) return -1;
  if (graphic_read_font(kName, section, true) < 0) return -1;
  if (!preview_active()) {
    if (serial_configure(section, kName) < 0) return -1;
    configured.port = config_get(section, "Port", "").value_or("");
    const Model& m = *configured.model;
    int contrast = m.default_contrast;
    if (config_number(section, "Contrast", m.default_contrast, 0, m.max_contrast, &contrast) != 0)
      configured.contrast = contrast;
  }
  if (graphic_layer_configure(section, kName) < 0) return -1;
  if (configured.model->gpos > 0) gpio_layer_configure();
  drv_add_function("LCD::contrast", 1, function_contrast);
  return 0;
}

int ea232_init(const char* section, int quiet) {
  const Model* model = configured.model;
  GraphicDisplay display;
  display.rows = model->height;
  display.cols = model->width;
  display.blit = ea232_blit;
  display.gpio.gpos = model->gpos;
  display.gpio.set_gpo = ea232_set_gpo;
  graphic_layer_describe(display);
  if (preview_active()) {
    int status = preview_graphic_start(section, kName, display);
    // A model without a contrast answers -1, as its module would.
    int top = model->max_contrast > 0 ? model->max_contrast : -1;
    if (status == 0) preview_add_functions({{"LCD::contrast", 1, model->default_contrast, top < 0 ? -1 : 0, top}});
    return status;
  }
  if (serial_open(section, kName, 0) < 0) return -1;
  ea.model = model;
  drv_set_reopen(ea232_reopen);
  ea.port = configured.port;
  clear_display();
  if (configured.contrast >= 0) set_contrast(configured.contrast);
  if (int status = graphic_layer_start(section, kName, display); status != 0) return status;
  if (model->gpos > 0) {
    if (int status = gpio_layer_init(section, kName); status != 0) return status;
  }
  graphic_layer_splash(kName, quiet);
  return 0;
}

int ea232_quit(int quiet) {
  if (ea.model == nullptr) return 0;
  log_info("%s: shutting down.", kName);
  graphic_layer_farewell(quiet);
  if (ea.model->gpos > 0) gpio_layer_quit();
  log_debug("drv_EA232graphic: %s: closing connection", ea.port.c_str());
  serial_close();
  ea = Ea232();
  return 0;
}

}  // namespace

extern const Driver drv_EA232graphic = {kName, ea232_list, ea232_init, ea232_quit, ea232_configure};
