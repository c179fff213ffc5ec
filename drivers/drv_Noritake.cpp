// Noritake: the GU311 vacuum-fluorescent display on a parallel port. Bytes
// are strobed with WR while CS is held low; commands are 0x01 'O' x (mode
// settings and clear) and 0x01 'C' position length 'S' text (a text run at
// position column + row x 22).
//
// Display section keys: "Model" (GU311), "Port", "Wire.CS" (AUTOFD),
// "Wire.WR" (STROBE), "Wire.RESET" (INIT), "Wire.BLANK" (SLCTIN).
#include <cstdio>

#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_common.h"
#include "drivers/generic/buses/parport.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "core/udelay.h"
#include "widgets/widget_text.h"

namespace {

constexpr const char* kName = "Noritake";
constexpr int kRowStride = 22;
constexpr int kLastPosition = 87;

struct Model {
  int type;
  const char* name;
  int rows, cols, xres, goto_cost;
};
constexpr Model kModels[] = {
    {1, "GU311", 4, 21, 6, 5},
    {2, "GU311_Graphic", 4, 21, 6, 6},
};

struct NoritakeState {
  uint8_t cs = 0, wr = 0, reset = 0, blank = 0;
};
NoritakeState gu;

void send_byte(uint8_t byte) {
  parport_data(byte);
  ndelay(30);
  parport_control(gu.wr, 0);
  ndelay(150);
  parport_control(gu.wr, gu.wr);
  ndelay(75);
}

void send(const unsigned char* bytes, int length) {
  for (int i = 0; i < length; ++i) send_byte(bytes[i]);
}

void command(char x) {
  const unsigned char bytes[3] = {0x01, 'O', static_cast<unsigned char>(x)};
  send(bytes, 3);
}

void clear_display() {
  command('P');
  ndelay(500);
}

void noritake_write(int row, int col, const char* text, int len) {
  int position = col + row * kRowStride;
  if (position > kLastPosition || len > kLastPosition) return;
  const unsigned char head[5] = {0x01, 'C', static_cast<unsigned char>(position), static_cast<unsigned char>(len), 'S'};
  send(head, 5);
  send(reinterpret_cast<const unsigned char*>(text), len);
}

// The port and its wiring into the record. 0 or -1.
int configure_port(const char* section) {
  if (parport_configure(section, kName) != 0) return -1;
  gu.cs = parport_wire_ctrl("CS", "AUTOFD");
  gu.wr = parport_wire_ctrl("WR", "STROBE");
  gu.reset = parport_wire_ctrl("RESET", "INIT");
  gu.blank = parport_wire_ctrl("BLANK", "SLCTIN");
  for (uint8_t mask : {gu.cs, gu.wr, gu.reset, gu.blank}) {
    if (mask == kParportBadWire) return -1;
  }
  return 0;
}

// Resets the module and sets its modes; then a clear screen.
void start_module() {
  parport_direction(0);
  uint8_t all = gu.cs | gu.wr | gu.reset | gu.blank;
  parport_control(all, all);
  parport_control(gu.cs, 0);
  parport_control(gu.reset, 0);
  ndelay(1000);
  parport_control(gu.reset, gu.reset);
  udelay(200);
  for (char x : {'0', 'Q', 'a', 'T'}) command(x);
  clear_display();
}

int register_text_class() {
  WidgetClass text = widget_text_template;
  text.draw = text_layer_draw;
  return register_widget(text);
}

int noritake_list() {
  std::printf("GU311 GU311_Graphic");
  return 0;
}

const Model* configured_model = nullptr;  // what configure chose

int noritake_configure(const char* section) {
  gu = NoritakeState();
  configured_model = nullptr;
  int found = drv_model_lookup(kName, section, "", kModels);
  if (found < 0) return -1;
  if (kModels[found].type != 1) {
    log_error("%s: Unsupported display. Currently supported are : GU311.", kName);
    return -1;
  }
  configured_model = &kModels[found];
  drv_add_widget_class(widget_text_template);  // text only: no bars, no icons
  return preview_active() ? 0 : configure_port(section);
}

int noritake_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  const Model* model = configured_model;
  TextDisplay display;
  display.rows = model->rows;
  display.cols = model->cols;
  display.xres = model->xres;
  display.goto_cost = model->goto_cost;
  display.write_text = noritake_write;
  text_layer_describe(display);
  if (preview_active()) {
    preview_vfd();
    return preview_text_start(section, kName, display);
  }
  if (parport_open(section, kName) != 0) return -1;
  start_module();
  int status = text_layer_init(section, kName);
  if (status == 0) status = register_text_class();
  if (status != 0) return status;
  if (!quiet) drv_splash_size(kName, nullptr, clear_display);
  return 0;
}

int noritake_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  drv_farewell(quiet, clear_display);
  parport_close();
  text_layer_quit();
  return 0;
}

}  // namespace

extern const Driver drv_Noritake = {kName, noritake_list, noritake_init, noritake_quit, noritake_configure};
