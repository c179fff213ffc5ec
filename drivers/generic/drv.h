// The driver registry and the display geometry.
//
// Each program is built with a fixed table of drivers (drv_table, generated
// by the build). drv_init starts the one that the configuration names; the
// display layers and widgets read the geometry that the driver fills in.
//
// The contract of every driver:
// - A start has two steps. configure reads and checks every key of the
//   display section into the driver's own record (sizes, speeds, models,
//   wirings, numbers with their ranges, through the readers below and the
//   buses' configure functions) and names the expression functions it will
//   register (drv_add_function); it opens no device, file or port and
//   allocates nothing for a size. The configuration check (-t, the reload
//   check) runs exactly this step. init then works from that record only:
//   it describes the display to its layer in one record (TextDisplay or
//   GraphicDisplay; text_layer_describe publishes DROWS, DCOLS, GPOS,
//   set_gpo, translate_key and the rest, so no driver sets them by hand; a
//   driver of outputs only hands its GpioDisplay to gpio_layer_describe),
//   opens the device, greets unless quiet (the splash, written through the
//   described hooks), and last starts the layer (text_layer_start, or its
//   steps, with the keypad and GPIO layers it has), which registers the
//   widget classes it draws. A graphic display draws its greeting into the
//   layer's framebuffer, so it starts the layer before it greets. The
//   layout adds widgets only after drv_init returned.
// - Failure: configure and init return 0, or a negative number after they
//   logged why; no other value is used. That is the one rule: callers test
//   "< 0", never "== -1".
// - What a step takes it registers with drv_hold (the buses do so when they
//   open, the layers when they start, a driver for what it holds itself, a
//   timer with drv_hold_timer): when a start fails, drv_init releases all of
//   it in reverse order, so no driver releases by hand after a failed step.
//   quit is not called after a failed init, and the program either exits or
//   starts the driver again from nothing.
// - A driver whose device can vanish sets its reopen operation in init
//   (drv_set_reopen, below) and calls drv_gone when it sees the device go;
//   init may then also return 0 without its device (drv_open_or_wait).
//   reopen works from the same record that configure made.
// - quit runs only after an init that returned 0, once, after the widgets'
//   timers stopped drawing: it may assume that its layers are started, but
//   not that the device is there (drv_is_gone tells). It ends the layers,
//   shows the farewell unless quiet, releases what it holds and returns 0.
#pragma once

#include <string>
#include <vector>

struct Result;
struct WidgetClass;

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
  // Reads and checks every key of the display section into the driver's
  // record and names its functions, touching no device. 0, or negative
  // after logging the reason. May be null (a driver without keys).
  int (*configure)(const char* section);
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
// Runs only the configure step of the driver named exactly driver (the
// configuration check): what it returns, -1 with a message when no driver
// has that name. Nothing is opened and nothing stays held, but the driver's
// record and the geometry are written: never call it in a process whose
// display runs (the reload checks in a process of its own).
int drv_configure(const char* section, const char* driver);
// The functions that the last configure step named (name and argument
// count), registered when the start succeeds.
struct DriverFunction {
  std::string name;
  int args = 0;
  void (*callback)(Result& result, int argc, Result* argv[]) = nullptr;
};
const std::vector<DriverFunction>& drv_functions();
// Called by a configure step: the driver registers this function when its
// start succeeds (not in the picture mode, where no device answers).
void drv_add_function(const char* name, int args, void (*callback)(Result& result, int argc, Result* argv[]));

// Called by a configure step (through the layers' configure functions): the
// display draws widgets of this class (a constant template; its layer
// registers its own copy when it starts).
void drv_add_widget_class(const WidgetClass& widget_class);
// The widget classes that the last configure step named, in that order.
const std::vector<const WidgetClass*>& drv_widget_classes();

// Called by a start that found out more than its configure step could:
// name is not registered after all.
void drv_drop_function(const char* name);

// Called by whatever a start takes (a bus that opened, a layer that
// started, a driver's own handle): release runs, in reverse order of the
// holds, when that start fails. The same release is held once. Outside a
// start (quit, reopen) nothing is held.
void drv_hold(int (*release)());
// A timer that a start added: ended when that start fails.
void drv_hold_timer(void (*callback)(void* data), void* data);
// What a bus or layer keeps beside the settings its configure function read
// for section, so that only an open of the same section of the same loaded
// file takes them (a later file, in a restart or a test, is read afresh).
std::string drv_configured_tag(const char* section);

// True while drv_init runs a start.
bool drv_starting();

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

// The largest display any driver takes: larger sizes are a typing error,
// and their frame buffers would take gigabytes.
inline constexpr int kDrvMaxCols = 2048, kDrvMaxRows = 2048;

// Parses "<columns>x<rows>" (nothing after it), both at least 1. False for
// anything else.
bool drv_parse_size(const std::string& text, int* cols, int* rows);

// Checks text, the value of key ("Size" and the like) of section, as
// "<columns>x<rows>" within max_cols x max_rows into cols and rows. 0, or -1
// after "<driver>: bad <section>.<key> '<text>' from <source>" (and ": at
// most <max_cols>x<max_rows>" for a size that is too large).
int drv_size_text(const char* driver, const char* section, const char* key, const std::string& text, int max_cols,
                  int max_rows, int* cols, int* rows);

// Reads key ("Size" and the like) of the display section (def when absent)
// as "<columns>x<rows>", both at least 1 and at most max_cols x max_rows,
// into cols and rows. 0, or -1 after
// "<driver>: no '<section>.<key>' entry from <source>",
// "<driver>: bad <section>.<key> '<value>' from <source>" or the same with
// ": at most <max_cols>x<max_rows>". Nothing is sized before it returns.
int drv_size_value(const char* driver, const char* section, const char* key, const char* def, int max_cols,
                   int max_rows, int* cols, int* rows);

// drv_size_value of "Size" into DCOLS and DROWS, bounded by 2048x2048 or the
// driver's smaller limit.
int drv_read_size(const char* driver, const char* section, const char* def, int max_cols = kDrvMaxCols,
                  int max_rows = kDrvMaxRows);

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
