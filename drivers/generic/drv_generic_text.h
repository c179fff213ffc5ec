// The generic text display layer shared by every character-display driver:
// the layout and display framebuffers, minimal updates, splash texts, icon
// characters and bar characters.
//
// A driver sets the values below, calls text_layer_init, and registers the
// "text", "bar" and "icon" classes with this layer's draw operations.
#pragma once

#include "widgets/widget.h"

// Set by the driver before text_layer_init.
extern int CHARS;              // number of user-definable characters
extern int CHAR0;              // code of the first one
extern int ICONS;              // characters reserved for icons (from "Icons")
extern int GOTO_COST;          // unchanged characters worth re-sending instead of a cursor move
extern int REWRITE_ON_DEFINE;  // 1: redefining a character does not refresh cells showing it
extern void (*write_text)(int row, int col, const char* text, int len);
extern void (*define_char)(int ascii, const unsigned char* bitmap);

int text_layer_init(const char* section, const char* driver);
int text_layer_greet(const char* line1, const char* line2);
int text_layer_draw(Widget* widget);
int text_layer_icon_init();
int text_layer_icon_draw(Widget* widget);
int text_layer_quit();

// Registers the "text" and "bar" classes, and "icon" when with_icons is set,
// each a copy of its template drawing through this layer.
void text_layer_register_classes(int with_icons);

// Grows the layout framebuffer (never shrinks it).
void text_layer_resize(int rows, int cols);
// Sends the changed cells of the area, merging runs by GOTO_COST.
void text_layer_update(int row, int col, int height, int width);

// Bar characters.
int text_layer_bar_init(int single_value);
int text_layer_bar_add_segment(int val1, int val2, int dir, int ascii);
int text_layer_bar_draw(Widget* widget);

// What the layer holds (tests and drivers that redraw from it).
const char* text_layer_layout_buffer();   // LROWS x LCOLS

// Shared by the text and bar parts of the layer.
char* text_layer_layout_cells();    // LROWS x LCOLS, writable
char* text_layer_display_cells();   // DROWS x DCOLS as at text_layer_init, writable
int text_layer_display_rows();      // the display size the framebuffer was made for
int text_layer_display_cols();
// Grows the bar buffer with the layout (no-op before text_layer_bar_init).
void text_layer_bar_resize(int rows, int cols);
// Releases the bar buffer and the segment table.
void text_layer_bar_quit();

// Start from a clean state (tests): both reset every value of their part,
// including the driver-set values above; text_layer_reset resets the bar
// part too.
void text_layer_reset();
void text_layer_bar_reset();
