// The serial port of a display on an RS-232 line: "Port" and "Speed" of the
// display section, a UUCP lock file in /var/lock, raw mode, non-blocking
// reads and writes with a short bounded retry on EAGAIN. One port per
// process. Every access goes through the device seam (device_io.h), so a
// pseudo-terminal or the fault wrapper can play the line.
#pragma once

#include <cstddef>
#include <string>

// The configure step of a serial display: reads "Port" and "Speed" of
// section (default_speed when absent, min_speed..max_speed and one of the
// line's speeds, 1200 to 115200) for the next serial_open of that section.
// 0, or -1 after the message with the driver's name. Opens nothing.
int serial_configure(const char* section, const char* driver, int default_speed = 19200, int min_speed = 1200,
                     int max_speed = 115200);

// Uses what serial_configure read for section (or reads "Port" and "Speed",
// default 19200, itself when nothing was configured for it), locks the port, opens
// it non-blocking and sets raw mode with extra_cflags OR-ed into the control
// flags. The descriptor, or -1 after logging the reason; 0 without one when
// a restart finds the port away (drv_open_or_wait: the display starts
// gone and serial_reopen looks for it).
int serial_open(const char* section, const char* driver, unsigned int extra_cflags);

// serial_open for a driver that finds its port itself: path and baud
// instead of "Port" and "Speed". As serial_open returns.
int serial_open_path(const char* driver, const std::string& path, int baud, unsigned int extra_cflags);

// One non-blocking write of what the line takes now, for a driver that
// keeps the rest and continues later: the count (0 when the line is full),
// or -1 (the line was lost or the port is closed; other errors are logged
// and counted as serial_write counts them).
int serial_write_some(const char* data, int length);

// The open descriptor, or -1 (for modem-line requests).
int serial_fd();

// Opens the port of the last serial_open again after its line was lost
// (same path, so a /dev/serial/by-id link finds an adapter under its new
// name), with the same speed and flags; the lock file is still held. No
// message while the device is away. The descriptor or -1.
int serial_reopen();

// The driver found the module gone although the line works (it stopped
// answering): closes the descriptor as a lost line does and marks the
// display gone with reason.
void serial_lost(const char* reason);

// A read or write that finds the line lost (hang-up, EIO, ENXIO, ENODEV,
// EPIPE; a vanished device node is named in the reason) closes the
// descriptor and marks the display gone (drv_gone). So does the main loop's
// wait when the line hangs up or its device node is removed, also while
// nothing is read or written. While it is gone reads and writes fail at
// once with ENODEV and without a message, and the node's return (a
// directory of its path too) starts the next try at once.

// One non-blocking read of at most size bytes: the count, 0, or -1 (errno
// EAGAIN when nothing is waiting; -1 at once when the port is closed).
int serial_poll(char* buffer, int size);

// Reads up to |length| bytes with up to ten tries (1 ms apart) on EAGAIN. A
// positive length logs a short read; a negative one accepts it silently.
// The count or -1.
int serial_read(char* buffer, int length);

// Writes length bytes with up to ten tries (1 ms apart) on EAGAIN. The count
// written; failures are logged, and after the eleventh failed write in a
// row the module counts as gone (it stopped reading) as a lost line does
// at once, without a message of its own. While the driver's reopen runs, the
// first failed write fails that try. -1 when nothing was written.
int serial_write(const char* data, int length);

// Closes the port and removes its lock file; later reads and writes take the
// closed-port path. Returns 0 (also when nothing is open). A start that
// fails after serial_open closes it through the framework's holds.
int serial_close();

// The lock file of device: "/var/lock/LCK.." and the device path without a
// leading "/dev/", every further '/' turned into '_' (/dev/tts/0 gives
// /var/lock/LCK..tts_0).
std::string serial_lock_name(const char* device);
// The directory of the lock files: /var/lock unless a test process chose a
// private one (serial_set_lock_dir), so that parallel tests never meet on a
// pseudo-terminal number that one of them still holds locked while its line
// is away.
const std::string& serial_lock_dir();
void serial_set_lock_dir(const std::string& dir);
