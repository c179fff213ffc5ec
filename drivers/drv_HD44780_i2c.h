// The HD44780 driver's I2C wiring: a display in 4-bit mode behind an 8-bit
// port expander (an I2C "backpack"), each of its signals on an expander line
// the configuration names. Every byte on the expander is a transfer of its
// own, so that every expander kind latches each change of the enable.
//
// Keys (expander lines DB0..DB7, GND, or "!DBn" for an active-low line):
//   "Wire.RS" (DB4), "Wire.RW" (DB5), "Wire.ENABLE" (DB6), "Wire.ENABLE2"
//   (GND), "Wire.GPO" (GND, never driven), "Wire.BACKLIGHT" (GND), and
//   "Wire.DB4" .. "Wire.DB7" (DB0 .. DB3): the display's data lines.
// The common backpack: RS DB0, RW DB1, ENABLE DB2, BACKLIGHT DB3, data on
// DB4..DB7. The "mjkdz" board: data on DB0..DB3, ENABLE DB4, RW DB5, RS DB6,
// BACKLIGHT !DB7.
#pragma once

#include "drivers/generic/hd44780_controller.h"

// The bus record of the wiring (commands, data, nibbles).
extern const Hd44780Bus kHd44780I2cBus;

// The configure step of the wiring: the bus's keys (i2c_configure), then
// every wire, checked (two signals on one line are refused). 0, or -1 after
// messages. Opens nothing.
int hd44780_i2c_configure(const char* section, const char* driver);
// Opens the I2C bus of the section (configuring the wiring first when
// hd44780_i2c_configure was not called), and puts the lines at rest with a wired
// backlight at level light from the first byte on. 0, or -1 after messages
// with nothing open.
int hd44780_i2c_open(const char* section, const char* driver, bool light);
// Whether "Wire.BACKLIGHT" names a line.
bool hd44780_i2c_has_backlight();
// Switches the backlight; every later byte carries the new level.
void hd44780_i2c_backlight(bool on);
// Puts the lines at rest with the backlight off and closes the bus.
void hd44780_i2c_close();
