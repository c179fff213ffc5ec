// The two bitmap fonts of the graphic layer.
#pragma once

inline constexpr int kFontCodes = 256;
inline constexpr int kFontRows = 8;

// Fills kFontRows row bytes from a glyph drawn as eight rows of five
// columns separated by '|', '#' for a set pixel: bit 4 is the leftmost
// column. Shared with the character ROM, whose glyphs are drawn the same way.
constexpr void font_glyph_rows(const char* drawn, unsigned char* rows) {
  const char* p = drawn;
  for (int row = 0; row < kFontRows; ++row, ++p) {
    unsigned char bits = 0;
    for (int column = 0; column < 5; ++column, ++p) {
      if (*p == '#') bits |= static_cast<unsigned char>(0x10 >> column);
    }
    rows[row] = bits;
  }
}

// The bold or the normal font: kFontCodes x kFontRows bytes, code c row r at
// c * kFontRows + r. In a row byte bit 4 is the leftmost column of a normal
// glyph (bit 5 for bold ones), bit 0 the rightmost; blank codes are all 0.
// The tables live for the whole program.
const unsigned char* graphic_font(bool bold);
