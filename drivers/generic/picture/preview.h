// The picture mode (-o file): the configured display is kept with its size,
// character cell, user-defined characters, bars, icons and outputs, but its
// device is never opened. The layout runs on a stand-in display of that
// geometry, and after every pass of the timers that changed what it shows,
// its picture is written to the file as PNG (replaced atomically). With
// --once the program ends after the first pass.
//
// A driver supports the mode with one line in its init, after it has read
// its configuration and before it opens its device:
//   if (preview_active()) return preview_text_start(section, kName, display);
// drv_quit then never calls the driver's quit: preview_quit ends the layers
// instead.
#pragma once

#include <string>

#include "drivers/generic/picture/preview_render.h"

struct TextDisplay;
struct GraphicDisplay;

// Turns the mode on for picture file path (made absolute now, so that a
// daemon's change to "/" does not move it); once ends after the first pass.
// An empty path turns it off.
void preview_begin(const std::string& path, bool once);

// True while the mode is on. Read inline: a daemon without the mode runs
// none of the mode's code, not even at start, and maps none of its pages.
extern bool preview_on;
inline bool preview_active() { return preview_on; }

// Starts the stand-in display of the record's geometry in place of the
// device: the layer as text_layer_start or graphic_layer_start would, with
// the picture's own hooks, and the GPIO layer when GPIS or GPOS (set by the
// driver before) are not 0. Returns what those return.
int preview_text_start(const char* section, const char* driver, const TextDisplay& display);
int preview_graphic_start(const char* section, const char* driver, const GraphicDisplay& display);
// A display with outputs only (GPOS set before): a row of LEDs.
int preview_gpo_start(const char* section, const char* driver);

// The picture as it is now (tests, benchmarks).
RgbImage preview_picture();

// After a pass of the timers: writes the picture when it changed since the
// last one. Returns 1 when the program should end (--once, or a write
// failed with --once), else 0.
int preview_pass();
// 1 when a picture could not be written with --once (the exit status then
// is 1), else 0.
int preview_failed();
// Ends the layers the stand-in display started. Returns 0.
int preview_quit();

// The pieces the display kinds plug in (their start functions set them).
struct PreviewKind {
  RgbImage (*render)(const std::vector<int>& outputs, const PictureColours& colours);
  void (*quit)();
};
// Records the started kind and the driver name, reads the picture colours
// of section and marks the picture as changed.
void preview_set_kind(const PreviewKind& kind, const char* section, const char* driver);
// Something the display shows changed: the next pass writes the picture.
void preview_changed();
// Starts the GPIO layer with the picture's output hook when the driver has
// inputs or outputs (the LED row shows GPOS outputs). 0, or what
// gpio_layer_init returns. preview_stop_outputs ends it again, if started.
int preview_start_outputs(const char* section, const char* driver);
void preview_stop_outputs();
// The output hook: stores value for LED num and returns it.
int preview_set_output(int num, int value);
// The LEDs: one value for each output.
const std::vector<int>& preview_outputs();
void preview_outputs_resize(int count);

// Forgets the mode and everything it started (tests).
void preview_reset();
