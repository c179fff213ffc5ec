// The GPIO layer: a display's general purpose inputs and outputs. It keeps
// the last value of every input and output, draws GPO widgets by writing an
// output only when its value changes, and offers "LCD::GPI" and "LCD::GPO"
// to expressions. Numbers are 0-based here and 1-based in expressions.
#pragma once

#include "widgets/widget.h"

// Counts published from the driver's record before gpio_layer_init (0 when it has none); at
// most kGpioMax of each are used.
extern int GPIS, GPOS;
inline constexpr int kGpioMax = 32;

// Hooks published from the driver's record; either may be absent. set_gpo returns the value
// the output now has (a driver may correct it, for example clamp a level).
extern int (*get_gpi)(int num);
extern int (*set_gpo)(int num, int value);

// What a display's inputs and outputs are, as its driver tells the layers:
// the GPIO part of its TextDisplay or GraphicDisplay record.
struct GpioDisplay {
  int gpis = 0, gpos = 0;                               // GPIS, GPOS
  int (*get_gpi)(int num) = nullptr;                    // get_gpi; may be null
  int (*set_gpo)(int num, int value) = nullptr;         // set_gpo; may be null
};

// Publishes the record's counts and hooks (GPIS, GPOS, get_gpi, set_gpo).
// The display layers call it from their describe; a driver without a
// display layer calls it itself before gpio_layer_init.
void gpio_layer_describe(const GpioDisplay& gpio);

// Logs the counts, drives every output to 0, registers the "gpo" class and
// the two expression functions. Returns 0, or -1 when the class could not be
// registered (after widgets were added, or twice).
int gpio_layer_init(const char* section, const char* driver);
// The layer's part of the configure step of a driver with outputs or
// inputs: names LCD::GPI and LCD::GPO (drv_add_function) and the gpo widget
// class.
void gpio_layer_configure();

// Drives every output to 0 again. Returns 0.
int gpio_layer_quit();
// Sends every output again, as the start did: for a display that came back.
void gpio_layer_resend();

// Reads input num (0-based) and stores it; -1 outside 0 .. GPIS - 1.
int gpio_get(int num);

// The draw operation of GPO widgets: sets output widget->row to the widget's
// value when it differs from the stored one. 0, or -1 out of range.
int gpio_draw(Widget* widget);
