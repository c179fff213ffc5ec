/*
 * Sends device requests through one global function pointer, so a replacement holds for every
 * later caller.
 */
#include "plugins/device_request.h"

#include <sys/ioctl.h>

namespace {

// ioctl is variadic, so it needs this wrapper to match DeviceRequest.
int system_request(int fd, unsigned long request, void* arg) { return ioctl(fd, request, arg); }

DeviceRequest current = &system_request;

}  // namespace

int device_request(int fd, unsigned long request, void* arg) { return current(fd, request, arg); }

void device_request_replace(DeviceRequest replacement) {
  current = replacement != nullptr ? replacement : &system_request;
}
