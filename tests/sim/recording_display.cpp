// The recording display: hooks that log their calls and update a screen
// image, as a character display with user-defined characters would.
#include "tests/sim/recording_display.h"

#include <gtest/gtest.h>

#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"

namespace {

// The one screen that the hooks write to and the query functions read. install sizes cells, glyphs
// and loads from the geometry, so they can be indexed only after it.
struct Screen {
  DisplayGeometry geometry;
  std::vector<std::string> cells;                  // rows x cols codes
  std::vector<std::vector<unsigned char>> glyphs;  // one bitmap per user-defined character
  std::vector<int> loads;                          // define_char calls per character
  std::vector<RecordedWrite> writes;
  std::vector<RecordedDefine> defines;
};

Screen screen;

// Position of a code among the user-defined characters, or -1 outside them: with char0 128 and
// chars 8, code 130 gives 2 and 136 gives -1.
int user_index(unsigned char code) {
  int k = code - screen.geometry.char0;
  return k >= 0 && k < screen.geometry.chars ? k : -1;
}

void record_write(int row, int col, const char* text, int len) {
  // Logged before the bounds check, so writes() also shows a call that falls outside the screen.
  screen.writes.push_back({row, col, std::string(text, static_cast<std::size_t>(len))});
  // A write outside the screen is a fault of the layer, not of the display.
  EXPECT_TRUE(row >= 0 && row < screen.geometry.rows && col >= 0 && len >= 0 && col + len <= screen.geometry.cols)
      << "write_text(" << row << ", " << col << ", len " << len << ")";
  // After a failed expectation the test runs on, so a bad row is dropped and a long text is
  // clipped to the columns to keep the indexing within cells.
  if (row < 0 || row >= screen.geometry.rows) return;
  for (int i = 0; i < len; ++i) {
    if (col + i >= 0 && col + i < screen.geometry.cols) screen.cells[row][col + i] = text[i];
  }
}

void record_define(int code, const unsigned char* bitmap) {
  // Copies one byte per pixel row, so bitmap must hold at least yres bytes.
  std::vector<unsigned char> bytes(bitmap, bitmap + screen.geometry.yres);
  screen.defines.push_back({code, bytes});
  int k = user_index(static_cast<unsigned char>(code));
  EXPECT_GE(k, 0) << "define_char(" << code << ") is not a user-defined character";
  if (k < 0) return;
  screen.glyphs[k] = bytes;
  ++screen.loads[k];
}

}  // namespace

namespace recording_display {

TextDisplay display_record(const DisplayGeometry& geometry) {
  TextDisplay display;
  display.rows = geometry.rows;
  display.cols = geometry.cols;
  display.xres = geometry.xres;
  display.yres = geometry.yres;
  display.chars = geometry.chars;
  display.char0 = geometry.char0;
  display.goto_cost = geometry.goto_cost;
  display.write_text = record_write;
  display.define_char = record_define;
  return display;
}

void install(const DisplayGeometry& geometry) {
  // The layer and driver state are reset before the new display is described, and the screen is
  // sized first so that the hooks find it ready.
  text_layer_reset();
  drv_reset();
  screen = Screen();
  screen.geometry = geometry;
  screen.cells.assign(geometry.rows, std::string(geometry.cols, ' '));
  screen.glyphs.assign(geometry.chars, {});
  screen.loads.assign(geometry.chars, 0);
  text_layer_describe(display_record(geometry));
}

const std::vector<RecordedWrite>& writes() { return screen.writes; }
const std::vector<RecordedDefine>& defines() { return screen.defines; }

void forget_calls() {
  screen.writes.clear();
  screen.defines.clear();
}

std::string raw_row(int r) { return screen.cells.at(r); }

// User-defined characters are tested first and appear as their index, so index 2 looks the same as
// a written digit 2; raw_row tells them apart. Codes outside 32 to 126 appear as #.
std::string row(int r) {
  std::string shown;
  for (char c : screen.cells.at(r)) {
    auto code = static_cast<unsigned char>(c);
    int k = user_index(code);
    if (k >= 0) shown += static_cast<char>('0' + k);
    else if (code >= 32 && code < 127) shown += c;
    else shown += '#';
  }
  return shown;
}

std::vector<std::string> glyph(int k) {
  std::vector<std::string> rows;
  for (unsigned char byte : screen.glyphs.at(k)) {
    std::string line;
    // The leftmost pixel is bit xres - 1: with xres 5, byte 0x11 gives "*...*", and higher bits
    // are ignored. A character never defined has no rows at all.
    for (int bit = screen.geometry.xres - 1; bit >= 0; --bit) line += (byte >> bit) & 1 ? '*' : '.';
    rows.push_back(line);
  }
  return rows;
}

int define_count(int k) { return screen.loads.at(k); }

}  // namespace recording_display
