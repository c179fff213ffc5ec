// The parallel port as a bundle of lines: eight data lines, four control
// lines and five status lines, reached through the kernel's ppdev interface
// (the device seam) or, deprecated, through raw port instructions (the port
// seam). Drivers wire their display signals to lines by name from the
// configuration and then set, pulse and read those lines.
//
// Control lines are written at pin level: a set bit drives the pin high,
// whatever inversion the port applies to STROBE, AUTOFD and SLCTIN. Status
// reads are the register as the hardware presents it (BUSY inverted).
// One port per process; messages begin with the driver name.
#pragma once

#include <cstdint>

// Control line masks.
inline constexpr uint8_t kParportStrobe = 0x01;
inline constexpr uint8_t kParportAutofd = 0x02;
inline constexpr uint8_t kParportInit = 0x04;
inline constexpr uint8_t kParportSlctin = 0x08;
// Bit of the control register that turns the data lines to input (raw mode).
inline constexpr uint8_t kParportDataInput = 0x20;
// Status line masks.
inline constexpr uint8_t kParportError = 0x08;
inline constexpr uint8_t kParportSelect = 0x10;
inline constexpr uint8_t kParportPaperout = 0x20;
inline constexpr uint8_t kParportAck = 0x40;
inline constexpr uint8_t kParportBusy = 0x80;
// What the wiring operations return for a name they do not know.
inline constexpr uint8_t kParportBadWire = 255;

// The configure step of a parallel-port display: reads "Port" of section for
// the next parport_open of that section and makes section the one the
// wiring operations read. 0, or -1 after its message. Opens nothing.
int parport_configure(const char* section, const char* driver);
// Calibrates the delay loop, takes "Port" as parport_configure read it (reads
// it itself when nothing was configured for section) and opens it: a number
// (0x prefix hexadecimal, leading 0 octal) is a raw port base, anything else
// a ppdev device path. 0, or -1 after its message (nothing left open).
int parport_open(const char* section, const char* driver);
// Releases and closes what parport_open took. 0, or -1 after its message.
int parport_close();

// Reads "Wire.<signal>" of the section (default def) and returns the mask of
// the control line it names, 0 for GND, kParportBadWire after two messages
// for anything else. Call after parport_configure (or parport_open).
uint8_t parport_wire_ctrl(const char* signal, const char* def);
// For boards with fixed wiring: warns when "Wire.<signal>" names another line
// than line, and returns the mask of line.
uint8_t parport_hardwire_ctrl(const char* signal, const char* line);
// As parport_wire_ctrl for status lines (ERROR, SELECT, PAPEROUT, ACK, BUSY).
uint8_t parport_wire_status(const char* signal, const char* def);
// As parport_wire_ctrl for data lines (DB0 .. DB7).
uint8_t parport_wire_data(const char* signal, const char* def);

// Non-zero turns the data lines to input, 0 to output.
void parport_direction(int input);
// Drives the control lines of mask to the pin levels of value; the other
// lines keep their level. A zero mask does nothing.
void parport_control(uint8_t mask, uint8_t value);
// Drives the lines of mask to level (non-zero high), busy-waits delay_ns,
// then drives them to the other level. A zero mask does nothing.
void parport_toggle(uint8_t mask, int level, unsigned delay_ns);
// Writes the data lines.
void parport_data(uint8_t value);
// The levels on the data lines (turn them to input first).
uint8_t parport_read();
// The status register with its three low bits cleared.
uint8_t parport_status();
// Logs the levels of the four control lines at level 2.
void parport_debug();

// Tests: forgets the port and the control shadow (as at program start),
// without touching any device.
void parport_reset();
