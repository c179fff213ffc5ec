// The pixel display of the picture mode: the graphic layer runs with a blit
// hook that only notes the change, and the picture shows its composed pixels.
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/graphic.h"
#include "drivers/generic/picture/preview.h"

namespace {

void preview_blit(int, int, int, int) { preview_changed(); }

RgbImage render_graphic(const std::vector<int>& outputs, const PictureColours& colours) {
  PixelScreen screen;
  screen.rows = DROWS;
  screen.cols = DCOLS;
  screen.pixel = graphic_layer_rgb;
  screen.glass = graphic_layer_rgb(-1, -1);  // the base colour, as the layer composes it
  return picture_pixels(screen, outputs, colours);
}

void quit_graphic() {
  preview_stop_outputs();
  graphic_layer_quit();
}

}  // namespace

int preview_graphic_start(const char* section, const char* driver, const GraphicDisplay& display) {
  GraphicDisplay shown = display;
  shown.blit = preview_blit;
  preview_set_kind(PreviewKind{render_graphic, quit_graphic}, section, driver);
  int status = graphic_layer_start(section, driver, shown);
  if (status == 0) status = preview_start_outputs(section, driver);
  return status;
}
