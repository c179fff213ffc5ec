// The generic graphic display layer shared by every pixel-display driver.
//
// It keeps three layers of RGBA pixels (layer 0 on top, layer 2 at the
// bottom), renders "text", "icon" and "bar" widgets into them with the
// built-in bitmap font, and tells the driver through its blit hook which
// rectangle of the display changed. The driver then reads the composed
// pixels of that rectangle as a colour, a grey level or black/white.
// Widget positions are cells of XRES x YRES pixels.
//
// A driver describes its display in one GraphicDisplay record and hands it
// to graphic_layer_start, which publishes the geometry and the hook and
// starts the layer.
#pragma once

#include "drivers/generic/layers/gpio.h"
#include "widgets/widget.h"

// What a pixel display is, as its driver tells the layer.
struct GraphicDisplay {
  int rows = 0, cols = 0;  // DROWS, DCOLS: pixels
  int xres = 6, yres = 8;  // XRES, YRES: pixels of one character cell
  // Sends the composed pixels of a rectangle already clipped to the display
  // (pixel row, pixel column, height, width); may be null.
  void (*blit)(int row, int col, int height, int width) = nullptr;
  GpioDisplay gpio;        // inputs and outputs, for gpio_layer_init
};

// The driver's hook, published by graphic_layer_describe; null: no calls.
extern void (*blit)(int row, int col, int height, int width);

// The colour 00000000: transparent black.
inline constexpr RGBA NO_COL = {0, 0, 0, 0};

// Publishes the record's geometry (DROWS, DCOLS, XRES, YRES), its hook and
// its GPIO part.
void graphic_layer_describe(const GraphicDisplay& display);

// graphic_layer_describe, then graphic_layer_init. Returns what that
// returns.
// The layer's part of a driver's configure step: reads "foreground",
// "background", "basecolor" and "inverted" of section for the start of
// that section (an unparsable colour keeps the built-in one, with a
// message), and names the widget classes it draws. Returns 0. Allocates
// nothing.
int graphic_layer_configure(const char* section, const char* driver);
int graphic_layer_start(const char* section, const char* driver, const GraphicDisplay& display);

// Allocates the layers at DROWS x DCOLS, registers the geometry functions,
// reads "foreground", "background", "basecolor" and "inverted" of section,
// registers the "text", "icon" and "bar" classes and clears the display.
// 0, or -1 after its message when the layers could not be allocated or a
// class could not be registered.
int graphic_layer_init(const char* section, const char* driver);

// Draws the splash screen in layer 0: the banner, the web address and the
// two texts (either may be null), each only when it fits. 1 when anything
// was drawn, else 0.
int graphic_layer_greet(const char* line1, const char* line2);

// Makes every pixel of every layer NO_COL and blits the whole display.
// Returns 0.
int graphic_layer_clear();

// Releases the layers and ends every widget (the class registry empties).
// Returns 0.
int graphic_layer_quit();

// The draw operations of the "text", "icon" and "bar" classes. The text one
// returns 0 (also for a bad layer, which it logs); icon and bar return -1
// for a bad layer or a widget without data, else 0.
int graphic_layer_draw(Widget* widget);
int graphic_layer_icon_draw(Widget* widget);
int graphic_layer_bar_draw(Widget* widget);

// The composed pixel at a pixel row and column inside DROWS x DCOLS: the
// base colour under layers 2, 1 and 0 blended by their alpha, inverted when
// "inverted" is set. Positions outside the framebuffer read the base.
RGBA graphic_layer_rgb(int row, int col);
// Its grey level 0..255.
int graphic_layer_gray(int row, int col);
// 1 when its grey level is below 127 (a dark pixel), else 0.
int graphic_layer_black(int row, int col);

// Shared start-up steps of the graphic drivers.
// Reads the character cell into XRES and YRES: "font" ("%dx%d", both above
// 0, default "6x8") with the message "<driver>: bad <section>.Font '<value>'
// from <file>"; or, with only_6x8, "Font" with its own three messages for an
// empty, a bad and any other size than 6x8. 0, or -1 after the message.
int graphic_read_font(const char* driver, const char* section, bool only_6x8);
// Unless quiet: greets with "<driver> <DCOLS>x<DROWS>" as the first text,
// and when that showed anything waits 3 seconds and clears.
void graphic_layer_splash(const char* driver, int quiet);
// The graphic drivers' farewell: clears the display, unless quiet greets
// with "goodbye!" (left on the display), then ends the layer
// (graphic_layer_quit). The driver releases its own outputs and port after.
void graphic_layer_farewell(int quiet);

// Renders text in layer (0..2) at a pixel position with the given colours;
// the font is bold when style contains "bold" in any case. A bad layer is
// logged and draws nothing. Blits the text's area.
void graphic_layer_render_text(int layer, int row, int col, RGBA fg, RGBA bg, const char* style, const char* text);

// Grows every layer to at least rows x cols pixels, keeping what they hold
// (never shrinks). An absurd size is refused with a message once; drawing
// then stays inside the size the layers have.
void graphic_layer_resize(int rows, int cols);

// Clips the rectangle to the display and calls blit when anything is left
// (nothing while the display is gone).
void graphic_layer_blit(int row, int col, int height, int width);
// Blits the whole display: the redraw after a display came back.
void graphic_layer_redraw();

// What the layers hold (tests): the pixel of one layer, NO_COL outside.
RGBA graphic_layer_pixel(int layer, int row, int col);

// Start from a clean state (tests): layers, settings and the hook.
void graphic_layer_reset();
