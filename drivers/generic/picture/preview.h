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

#include <initializer_list>
#include <string>

#include "drivers/generic/picture/preview_render.h"

struct TextDisplay;
struct GraphicDisplay;

// Turns the mode on for picture file path (made absolute now, and its
// directory opened now, so that neither a daemon's change to "/" nor a
// directory swapped later moves it); once ends after one picture. An
// empty path turns it off. Returns 0, or -1 after logging why the path
// cannot take pictures (it is not a regular file, or its directory is
// missing): the program must not start then.
int preview_begin(const std::string& path, bool once);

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
// The display is a vacuum fluorescent one: its picture is the dark glass
// with glowing dots (kVfdGlass, kVfdGlow) unless the display section sets
// the colours. Called before the start function.
void preview_vfd();

// A driver's expression function as a module just started would answer it
// (the driver has no device to ask in the picture mode).
struct PreviewFunction {
  const char* name;      // "LCD::backlight"
  int args;              // its argument count as eval_add_function takes it
  int value;             // what a just-started module gives: the configured or start value
  int min = 0, max = -1;  // what a call may set; min > max: it only reads
  bool indexed = false;  // the first argument picks an output or port, kept apart
};
// Registers each function: a call without a value to set (none, -1, or only
// the index) returns the kept value; a call with one keeps it, clamped to
// min..max, and returns it. At most 16 functions; preview_reset forgets them.
void preview_add_functions(std::initializer_list<PreviewFunction> functions);
void preview_functions_reset();

// A display with outputs only (GPOS set before): a row of LEDs.
int preview_gpo_start(const char* section, const char* driver);

// The picture as it is now (tests, benchmarks).
RgbImage preview_picture();

// After a pass of the timers: writes the picture when it changed since the
// last one. With --once the picture waits until every widget shows the
// value of its second update (each timer's second run comes after at most
// a second, timer_cap_second_run); returns 1 when the program should end
// (the --once picture written, or its write failed), else 0.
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
