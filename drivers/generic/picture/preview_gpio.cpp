// The outputs of the picture mode: the GPIO layer drives the LED row.
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/picture/preview.h"

namespace {

bool started = false;  // the GPIO layer runs for the picture

RgbImage render_outputs_only(const std::vector<int>& values, const PictureColours& colours) {
  // A display without a screen: only its bezel and LEDs, the glass as small
  // as a single dot row.
  PixelScreen screen;
  screen.glass = colours.bezel;
  return picture_pixels(screen, values, colours);
}

void quit_outputs_only() { preview_stop_outputs(); }

}  // namespace

int preview_start_outputs(const char* section, const char* driver) {
  if (GPIS <= 0 && GPOS <= 0) return 0;
  preview_outputs_resize(GPOS < kGpioMax ? GPOS : kGpioMax);
  get_gpi = nullptr;
  set_gpo = preview_set_output;
  started = true;
  return gpio_layer_init(section, driver);
}

void preview_stop_outputs() {
  if (started) gpio_layer_quit();
  started = false;
}

int preview_gpo_start(const char* section, const char* driver) {
  preview_set_kind(PreviewKind{render_outputs_only, quit_outputs_only}, section, driver);
  return preview_start_outputs(section, driver);
}
