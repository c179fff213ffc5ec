// Follow-up lines after a display's device failed to open at start, so that
// the user learns the way to the fix: which devices exist instead, or who
// may open the node and how to become one of them, and the command to look.
//
// Each function logs errors with the driver's name in front, after the line
// that named the failed call and the system error.
#pragma once

#include <string>

// After "open(<node>) failed: <error>" of a serial port. ENOENT: the serial
// ports that exist (/dev/ttyS*, ttyUSB*, ttyACM*, ttyAMA*) and the USB
// adapters by the names that stay across reboots (/dev/serial/by-id/), or
// that there are none. EACCES and EPERM: device_access_hint with the group
// dialout. Nothing for other errors.
void serial_open_hint(const char* driver, const std::string& node, int error);

// After node refused to open for lack of permission: its owner, group and
// mode, and what lets this user open it. When its group may read and write
// it: that group (with the adduser command, or "log in again" when the user
// was added after logging in). Otherwise only its owner may: start as root,
// or give it to usual_group (with how: the package's rule named by rule,
// or a udev rule of your own when rule is null). A node that cannot be
// looked at gets the usual group's line.
void device_access_hint(const char* driver, const std::string& node, const char* usual_group, const char* rule);

// Tests: the directory that stands for /dev (nullptr: /dev again).
void device_hint_set_dev_dir(const char* dir);
