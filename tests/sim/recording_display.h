// A character display for tests of the text layer: it installs the
// write_text and define_char hooks, records every call, and keeps the
// picture a real display would show (its characters and the bitmaps of the
// user-defined characters).
#pragma once

#include <string>
#include <vector>

struct RecordedWrite {
  int row, col;
  std::string text;
  bool operator==(const RecordedWrite&) const = default;
};

struct RecordedDefine {
  int code;
  std::vector<unsigned char> bitmap;  // YRES bytes
};

struct DisplayGeometry {
  int rows = 4, cols = 20;
  int chars = 8, char0 = 0;
  int goto_cost = 2;
  int xres = 5, yres = 8;
};

struct TextDisplay;

namespace recording_display {

// The display record of the geometry with the recording hooks.
TextDisplay display_record(const DisplayGeometry& geometry);

// Resets the text layer, sets the geometry and the hooks, blanks the screen
// and forgets earlier calls. Call text_layer_init afterwards.
void install(const DisplayGeometry& geometry);

const std::vector<RecordedWrite>& writes();
const std::vector<RecordedDefine>& defines();
void forget_calls();

// One screen row: printable characters as themselves, user-defined
// characters as the digit of their index ('0' = CHAR0), anything else '#'.
std::string row(int r);
// The raw character codes of one screen row.
std::string raw_row(int r);
// The bitmap of user-defined character index k, one text row per pixel row:
// '*' lit, '.' dark, XRES characters, leftmost pixel first. Empty rows when
// the character was never defined.
std::vector<std::string> glyph(int k);
// How often user-defined character index k was loaded.
int define_count(int k);

}  // namespace recording_display
