#include "drivers/generic/drv_screen.h"

namespace {

struct ScreenSeam {
  ScreenShow show = nullptr;       // the display layer's operation, or none
  int full_block = -1;             // its full cell's code
  ScreenKeyHook key = nullptr;     // the client server's key hook, or none
};
ScreenSeam seam;

}  // namespace

void drv_screen_offer(ScreenShow show, int full_block) {
  seam.show = show;
  seam.full_block = full_block;
}

bool drv_screen_show(const char* cells, int rows, int cols) {
  if (seam.show == nullptr) return false;
  seam.show(cells, rows, cols);
  return true;
}

int drv_screen_full_block() { return seam.full_block; }

void drv_screen_on_key(ScreenKeyHook hook) { seam.key = hook; }

bool drv_screen_key(int value) { return seam.key != nullptr && seam.key(value); }
