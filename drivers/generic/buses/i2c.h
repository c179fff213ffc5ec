// A display controller behind an I2C port expander on a Linux I2C bus
// device (i2c-dev): the bus is opened and the slave selected through the
// device seam, display signals are wired to expander lines by name, and
// every byte goes out in a transfer of its own, which every kind of
// expander latches. One bus per process; messages begin with the driver
// name.
#pragma once

#include <cstdint>

// What i2c_wire returns for a name it does not know.
inline constexpr uint8_t kI2cBadWire = 255;

// The configure step of an I2C display: reads "Port" and "Device" (a 7-bit
// address, decimal 39 or hexadecimal 0x27) of section for the next i2c_open
// of that section, and makes section the one i2c_wire reads. 0, or -1 after
// its message. Opens nothing.
int i2c_configure(const char* section, const char* driver);
// Calibrates the delay loop, opens the bus device of "Port" as i2c_configure
// read it (read here when nothing was configured for section; without
// waiting: anything but a character device is refused), selects the slave
// of "Device" and checks with a quick write that it
// answers. 0, or -1 after its messages (with the system's reason; for a
// bus that does not exist, the buses that do) with nothing left open.
int i2c_open(const char* section, const char* driver);
// Closes the bus device. Returns 0.
int i2c_close();

// Tests: the directory whose i2c-* entries a missing bus is compared with
// (nullptr: /dev).
void i2c_set_bus_directory(const char* directory);

// Reads "Wire.<signal>" of the section (default def): the mask of the
// expander line DB0 .. DB7 it names, 0 for GND, kI2cBadWire after two
// messages for anything else. A line written "!DB7" is active low: with
// active_low given it is set to whether the line is, without it the '!'
// is refused.
uint8_t i2c_wire(const char* signal, const char* def, bool* active_low = nullptr);

// Puts value on the expander's lines in one one-byte transfer (SMBus send
// byte). The transfer's result, 0 or -1; a failure is logged.
int i2c_data(uint8_t value);
