// The driver registry and the display geometry.
//
// Each program is built with a fixed table of drivers (drv_table, generated
// by the build). drv_init starts the one that the configuration names; the
// display layers and widgets read the geometry that the driver fills in.
//
// The contract of every driver:
// - Start order: describe, greet, start. init reads its display section and
//   opens its device, then describes the display to its layer in one
//   record (TextDisplay or GraphicDisplay: geometry, character and pixel
//   hooks, the GPIO part and the key mapping; text_layer_describe publishes
//   DROWS, DCOLS, GPOS, set_gpo, translate_key and the rest, so no driver
//   sets them by hand; a driver of outputs only hands its GpioDisplay to
//   gpio_layer_describe), greets unless quiet (the splash, written through
//   the described hooks), and last starts the layer
//   (text_layer_start, or its steps, with the keypad and GPIO layers it
//   has), which registers the widget classes it draws. A graphic display
//   draws its greeting into the layer's framebuffer, so it starts the layer
//   (graphic_layer_start or graphic_layer_init) before it greets. The layout adds widgets only
//   after init returned.
// - Failure: init returns 0 when the display runs, or a negative number
//   after it logged why; no other value is used. That is the one rule:
//   callers test "< 0", never "== -1".
// - A failed init releases everything itself, whatever step failed: the
//   device, its lock file and port, the layers it started and anything it
//   allocated. quit is not called after a failed init, and the program either
//   exits or starts the driver again from nothing.
// - A driver whose device can vanish sets its reopen operation in init
//   (drv_set_reopen, below) and calls drv_gone when it sees the device go;
//   init may then also return 0 without its device (drv_open_or_wait).
// - quit runs only after an init that returned 0, once, after the widgets'
//   timers stopped drawing: it may assume that its layers are started, but
//   not that the device is there (drv_is_gone tells). It ends the layers,
//   shows the farewell unless quiet, releases what it holds and returns 0.
#pragma once

#include <string>

// One constant record per driver.
struct Driver {
  const char* name;           // the "Driver" value, compared exactly
  int (*list)();              // prints the supported models to stdout; may be null
  // Opens the hardware of the display section, sets the geometry, starts
  // the display layer and registers the widget classes; unless quiet shows
  // a splash. 0, or negative after logging the reason (and releasing what
  // it took). May be null.
  int (*init)(const char* section, int quiet);
  // Ends the display layer and releases the hardware; unless quiet shows a
  // farewell. Called only after a successful init. Returns 0. May be null.
  int (*quit)(int quiet);
};

// Null-terminated, in the order that drv_list prints and drv_init searches.
extern const Driver* const drv_table[];

// Display geometry: rows and columns of characters, pixels per cell, and the
// layout size set by the display layer.
extern int DROWS, DCOLS, XRES, YRES, LROWS, LCOLS;

// Prints "available display drivers:" and one line per driver with what
// its list operation prints. Returns 0.
int drv_list();
// Starts the first driver named exactly driver with the display section:
// what its init returns (0 without one), or -1 with a message when no
// driver has that name. Negative: failed, nothing of the driver is left.
int drv_init(const char* section, const char* driver, int quiet);
// The driver named exactly driver, or nullptr.
const Driver* drv_find(const char* driver);
// Logs that no compiled-in driver is named driver (the section's "Driver"),
// with its file and line, the nearest names by spelling and letter case, and
// where the list of drivers is.
void drv_unknown(const char* section, const char* driver);
// Stops the started driver: what its quit returns, 0 when there is none. In
// the picture mode the stand-in display stops instead (preview_quit).
int drv_quit(int quiet);

// The list operation of a driver with no models to choose from: prints
// "generic". Returns 0.
int drv_list_generic();

// Reads "Size" of the display section ("%dx%d", columns x rows, both at
// least 1) into DCOLS and DROWS. Returns 0, or -1 after logging the reason
// with the driver's name.
int drv_read_size(const char* driver, const char* section, const char* def);

// Registers LCD::height, LCD::width, LCD::xres, LCD::yres, Layout::height and
// Layout::width (called by the display layers).
void drv_register_functions();

// Forgets the current driver, ends an outage and restores the initial
// geometry (tests).
void drv_reset();

// A display that goes away and comes back.
//
// A driver whose device can vanish (unplugged, powered off, its line hung
// up, a peer that no longer answers) calls drv_gone with the reason when it
// sees that. The display is then "gone": the display layers stop sending,
// everything else keeps running, and the driver's reopen operation is tried
// from a one-shot timer after 1 s, then after twice the last wait, at most
// 30 s apart. When reopen succeeds the layer redraws every cell or pixel.
// Exactly one line is logged when the display goes and one when it is back.

// The driver's way back: opens, starts and configures the device as at
// start, without a message when it is still away. 0 when it works again,
// negative while not. Set by the driver's init; cleared by drv_quit.
void drv_set_reopen(int (*reopen)());
// The display layer's full redraw after a return (set by the text and
// graphic layers when they start).
void drv_set_redraw(void (*redraw)());
// The device has gone: the first call of an outage logs "display <driver>
// gone: <reason>; looking for it again" and starts the retries; later calls
// until it is back change nothing. Inside reopen it only marks that try as
// failed. Without a reopen operation the program is asked to stop
// (stop_request -1), as nothing could bring the display back.
void drv_gone(const char* reason);
// A sign that the gone device may be back (its device node appeared): the
// next try runs now rather than at the end of its wait. Nothing while the
// display is there or a try runs.
void drv_retry_now();
// True from drv_gone until the device is back (also while reopen runs).
bool drv_is_gone();
// True while the device is gone and reopen is not running: what talks to
// the device should send nothing then.
bool drv_device_away();

// Start-up: status is the result of opening the device. A failure at the
// first start is passed through; in a restart of a daemon that has seen
// this display, 0 is returned and the display is gone from the moment the
// driver sets its reopen operation (reason: what failed), so the layout
// runs and the device is looked for.
int drv_open_or_wait(int status, const char* reason);
// The restart rule: remembers that the display of this section and driver
// was seen before the restart (the entry point reads it from the
// environment that the re-execution carries).
void drv_remember_seen(const char* tag);
// The tag to hand to the re-executed program when this run has seen its
// display, or "" when it never did.
std::string drv_seen_tag();
