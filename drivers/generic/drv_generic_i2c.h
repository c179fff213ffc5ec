// A display controller behind an I2C port expander on a Linux I2C bus
// device (i2c-dev): the bus is opened and the slave selected through the
// device seam, display signals are wired to expander lines by name, and
// bytes go out as SMBus transfers. One bus per process; messages begin with
// the driver name.
#pragma once

#include <cstdint>

// What i2c_wire returns for a name it does not know.
inline constexpr uint8_t kI2cBadWire = 255;
// Longest block of one block transfer.
inline constexpr int kI2cBlockMax = 32;

// Calibrates the delay loop, opens the bus device of "Port", selects the
// slave of "Device" (a decimal address) and checks with a quick write that
// it answers. 0, or -1 after its message with nothing left open.
int i2c_open(const char* section, const char* driver);
// Closes the bus device. Returns 0.
int i2c_close();

// Reads "Wire.<signal>" of the section (default def): the mask of the
// expander line DB0 .. DB7 it names, 0 for GND, kI2cBadWire after two
// messages for anything else.
uint8_t i2c_wire(const char* signal, const char* def);

// Puts value on the expander's lines: one write-byte-data transfer with
// value as command and data, so an expander without registers keeps it.
// A failed transfer is logged only.
void i2c_data(uint8_t value);
// One write-block-data transfer: command, then length (at most
// kI2cBlockMax, longer data is cut) and the data bytes. The transfer's
// result (0 or -1).
int i2c_command(uint8_t command, const uint8_t* data, int length);
