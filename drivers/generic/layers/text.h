// The generic text display layer shared by every character-display driver:
// the layout and display framebuffers, minimal updates, splash texts, icon
// characters and bar characters.
//
// A driver describes its display in one TextDisplay record and hands it to
// text_layer_start, which publishes the values below, starts the layer and
// its bar part and registers the "text", "bar" (and "icon") classes. From
// then on widgets draw through the layer and the layer calls the driver's
// hooks, sending only cells that differ from what the display shows.
#pragma once

#include "drivers/generic/layers/gpio.h"
#include "widgets/widget.h"

// What a character display is, as its driver tells the layer.
struct TextDisplay {
  int rows = 0, cols = 0;     // DROWS, DCOLS: characters
  int xres = 5, yres = 8;     // pixels of one cell; a bitmap is yres bytes, low xres bits used
  int chars = 0, char0 = 0;   // user-definable characters: codes char0 .. char0 + chars - 1
  int goto_cost = 1;          // unchanged characters worth re-sending instead of a cursor move
  int rewrite_on_define = 0;  // 1: redefining a character does not refresh cells showing it
  // Shows len characters at the zero-based row and column; may be null.
  void (*write_text)(int row, int col, const char* text, int len) = nullptr;
  // Loads user-defined character code with yres bitmap rows; may be null.
  void (*define_char)(int code, const unsigned char* bitmap) = nullptr;
  GpioDisplay gpio;           // inputs and outputs, for gpio_layer_init
  // Maps a raw key code to a key value, for the keypad layer; may be null.
  int (*translate_key)(int raw_key) = nullptr;

  // What text_layer_start sets up besides the framebuffers:
  bool icons = false;         // reads "Icons" and registers the "icon" class
  int bar_single_value = 0;   // text_layer_bar_init's argument
  int full_block = -1;        // code of a full cell for bars, or -1 for none (an empty cell is ' ')
};

// Published from the record (read by the layer, the bar part and drivers).
extern int CHARS;              // number of user-definable characters
extern int CHAR0;              // code of the first one
extern int ICONS;              // characters reserved for icons (from "Icons")
extern int GOTO_COST;          // unchanged characters worth re-sending instead of a cursor move
extern int REWRITE_ON_DEFINE;  // 1: redefining a character does not refresh cells showing it
extern void (*write_text)(int row, int col, const char* text, int len);
extern void (*define_char)(int ascii, const unsigned char* bitmap);

// Publishes the record's geometry and hooks (DROWS, DCOLS, XRES, YRES, the
// values above, the GPIO part and translate_key) without starting the layer, so that a driver can greet
// before its start.
void text_layer_describe(const TextDisplay& display);

// The layer's part of a driver's configure step: reads "Icons" of section
// (0 .. chars, the user-defined characters) when the display shows icons,
// for the start of that section, and names the widget classes it draws
// (text, bar, icon when icons). 0, or -1 after the message. Allocates
// nothing.
int text_layer_configure(const char* section, const char* driver, int chars, bool icons);

// Publishes the record, allocates the framebuffers, takes "Icons" (as
// text_layer_configure read it, or reads it) when the
// record asks for icons, starts the bar part with its empty (and full)
// segment and registers the widget classes. Returns 0, or the first
// negative result of those steps after its message.
int text_layer_start(const char* section, const char* driver, const TextDisplay& display);

// The steps of text_layer_start, for drivers that need something between
// them. text_layer_init allocates both framebuffers at DROWS x DCOLS, all
// spaces, and registers the geometry functions; 0, or -1 when the memory
// could not be had.
int text_layer_init(const char* section, const char* driver);
// Writes the splash screen (banner, web address, line1, line2; each only
// when it fits) straight through write_text. Returns 1 when any line
// fitted, else 0, so that the caller knows whether to wait and clear (0
// while the display is gone).
int text_layer_greet(const char* line1, const char* line2);
// The draw operation of the "text" class. 0, or -1 without text data.
int text_layer_draw(Widget* widget);
// Reads "Icons" (0 .. CHARS) into ICONS. 0, or -1 when out of range.
int text_layer_icon_init();
// The draw operation of the "icon" class. 0, or -1 when no icon character
// is left for this widget.
int text_layer_icon_draw(Widget* widget);
// Releases both framebuffers and the bar part and ends every widget.
// Returns 0.
int text_layer_quit();

// Registers the "text" and "bar" classes, and "icon" when with_icons is set,
// each a copy of its template drawing through this layer. Returns 0, or -1
// when a class could not be registered.
int text_layer_register_classes(int with_icons);

// Grows the layout framebuffer (never shrinks it; an absurd size is refused
// with a message).
void text_layer_resize(int rows, int cols);
// Sends the changed cells of the area, merging runs by GOTO_COST.
void text_layer_update(int row, int col, int height, int width);

// Bar characters. text_layer_bar_init starts the bar buffer at the layout
// size (0, or -1 without memory); single_value 1 draws every bar from its
// first value only. text_layer_bar_add_segment adds a fixed segment: cells
// of values val1/val2 in the directions dir are shown as character ascii.
int text_layer_bar_init(int single_value);
int text_layer_bar_add_segment(int val1, int val2, int dir, int ascii);
// The draw operation of the "bar" class. Returns 0.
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

// Makes the display framebuffer forget what the display shows (every cell
// differs), so the next update of an area resends it: for drivers whose
// display was reset or may have lost its picture.
void text_layer_invalidate();
// Resends every cell of the display from the layout framebuffer.
void text_layer_redraw();
// Loads a user-defined character through define_char (nothing is sent
// while the display is gone) and remembers its bitmap of YRES rows.
void text_layer_define(int code, const unsigned char* bitmap);
// After the display came back: loads every remembered character again and
// resends every cell.
void text_layer_restore();

// Start from a clean state (tests): both reset every value of their part,
// including the driver-set values above; text_layer_reset resets the bar
// part too.
void text_layer_reset();
void text_layer_bar_reset();
