// The character module of the picture mode: the text layer runs with hooks
// that only keep what the module would show, and the picture draws each cell
// from its user-defined bitmap or from the character ROM.
#include <algorithm>
#include <array>
#include <vector>

#include "drivers/generic/picture/char_rom.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"

namespace {

// The bitmaps loaded into the user-definable characters, by code; empty
// while a code was never defined (it then shows its ROM glyph).
std::array<std::vector<unsigned char>, 256> defined;

void preview_write_text(int, int, const char*, int) { preview_changed(); }

void preview_define_char(int code, const unsigned char* bitmap) {
  defined[code & 0xFF].assign(bitmap, bitmap + YRES);
  preview_changed();
}

// Fills rows of the cell bitmap of code (the renderer's cell is at least
// 5 dots wide and 7 high; a ROM glyph stands at its right like the low bits
// of a user-defined one).
void cell_glyph(unsigned char code, unsigned char* rows) {
  const std::vector<unsigned char>& bitmap = defined[code];
  if (!bitmap.empty()) {
    std::copy(bitmap.begin(), bitmap.end(), rows);
    return;
  }
  const unsigned char* rom = char_rom_glyph(code);
  for (int i = 0; i < std::min(std::max(YRES, 7), kCharRomRows); ++i) rows[i] = rom[i];
}

RgbImage render_text(const std::vector<int>& outputs, const PictureColours& colours) {
  TextScreen screen;
  screen.rows = text_layer_display_rows();
  screen.cols = text_layer_display_cols();
  screen.xres = XRES;
  screen.yres = YRES;
  screen.cells = text_layer_display_cells();
  screen.glyph = cell_glyph;
  return picture_text(screen, outputs, colours);
}

void quit_text() {
  preview_stop_outputs();
  text_layer_quit();
}

}  // namespace

int preview_text_start(const char* section, const char* driver, const TextDisplay& display) {
  for (std::vector<unsigned char>& bitmap : defined) bitmap.clear();
  TextDisplay shown = display;
  shown.write_text = preview_write_text;
  shown.define_char = preview_define_char;
  preview_set_kind(PreviewKind{render_text, quit_text}, section, driver);
  int status = text_layer_start(section, driver, shown);
  if (status == 0) status = preview_start_outputs(section, driver);
  return status;
}
