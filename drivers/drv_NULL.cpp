// NULL: a character display of configurable size that accepts all text and
// bar drawing and sends nothing anywhere. It runs layouts without hardware
// and is the smallest complete character-display driver.
//
// Display section keys: "Size" (columns x rows, default "20x4").
#include <cstdio>

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_generic_text.h"

namespace {

constexpr const char* kName = "NULL";

void null_write(int, int, const char*, int) {}
void null_define_char(int, const unsigned char*) {}

int null_list() {
  std::printf("generic");
  return 0;
}

int null_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  XRES = 6;
  YRES = 8;
  CHARS = 8;
  CHAR0 = 0;
  GOTO_COST = 2;
  write_text = null_write;
  define_char = null_define_char;
  if (drv_read_size(kName, section, "20x4") < 0) return -1;
  if (int status = text_layer_init(section, kName); status != 0) return status;
  text_layer_bar_init(1);
  text_layer_bar_add_segment(0, 0, 255, ' ');
  text_layer_bar_add_segment(255, 255, 255, '*');
  text_layer_register_classes(0);  // no icons: NULL has nothing to show them on
  return 0;
}

int null_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  text_layer_quit();
  return 0;
}

}  // namespace

extern const Driver drv_NULL = {kName, null_list, null_init, null_quit};
