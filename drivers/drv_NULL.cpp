// NULL: a character display of configurable size that accepts all text and
// bar drawing and sends nothing anywhere. It runs layouts without hardware
// and is the smallest complete character-display driver.
//
// Display section keys: "Size" (columns x rows, default "20x4").
#include <cstdio>

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"

namespace {

constexpr const char* kName = "NULL";

void null_write(int, int, const char*, int) {}
void null_define_char(int, const unsigned char*) {}

int null_list() {
  std::printf("generic");
  return 0;
}

int null_configure(const char* section) {
  if (drv_read_size(kName, section, "20x4") < 0) return -1;
  return text_layer_configure(section, kName, 0, false);  // no icons: NULL has nothing to show them on
}

int null_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  TextDisplay display;
  display.rows = DROWS;
  display.cols = DCOLS;
  display.xres = 6;
  display.chars = 8;
  display.goto_cost = 2;
  display.write_text = null_write;
  display.define_char = null_define_char;
  display.bar_single_value = 1;
  display.full_block = '*';
  // No icons: NULL has nothing to show them on.
  if (preview_active()) return preview_text_start(section, kName, display);
  return text_layer_start(section, kName, display);
}

int null_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  return 0;
}

}  // namespace

extern const Driver drv_NULL = {kName, null_list, null_init, null_quit, null_configure};
