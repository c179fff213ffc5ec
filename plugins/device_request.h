// Device requests (ioctl) of the ppp, wireless and isdn plugins, behind one
// replaceable function so that tests can play a PPP link, a wireless card or
// an ISDN counter device that this machine does not have.
#pragma once

// Sends request with arg on fd: the result of ioctl (0 or more on success,
// -1 with errno set on failure), or of the replacement.
int device_request(int fd, unsigned long request, void* arg);

// Tests: every later device_request calls replacement (nullptr: ioctl again).
using DeviceRequest = int (*)(int fd, unsigned long request, void* arg);
void device_request_replace(DeviceRequest replacement);
