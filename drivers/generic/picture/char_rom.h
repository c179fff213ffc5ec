// The character generator ROM of a character module: the glyph that a cell
// shows for a character code that is not user-defined.
#pragma once

inline constexpr int kCharRomRows = 8;

// The 8 rows of the 5x8 glyph of code (0..255), top row first; in a row byte
// bit 4 is the leftmost column and bit 0 the rightmost. Codes without a glyph
// (control codes, 0x80..0x9F) are blank. The table lives for the whole
// program.
const unsigned char* char_rom_glyph(int code);
