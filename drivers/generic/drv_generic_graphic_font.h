// The two bitmap fonts of the graphic layer.
#pragma once

inline constexpr int kFontCodes = 256;
inline constexpr int kFontRows = 8;

// The bold or the normal font: kFontCodes x kFontRows bytes, code c row r at
// c * kFontRows + r. In a row byte bit 4 is the leftmost column of a normal
// glyph (bit 5 for bold ones), bit 0 the rightmost; blank codes are all 0.
// The tables live for the whole program.
const unsigned char* graphic_font(bool bold);
