/*
 * Answers two control requests of a hub, reading its descriptor and setting a port indicator, and
 * rejects all others with -32.
 */
#include "tests/sim/sim_usbhub.h"

#include <algorithm>

SimUsbhub::SimUsbhub(int p, bool ind)
    : colour(static_cast<std::size_t>(p), -1), history(static_cast<std::size_t>(p)), ports(p), indicators(ind) {
  descriptor.name = "008";
  descriptor.vendor = 0x0409;
  descriptor.product = 0x0058;
  descriptor.release = 0x0100;
  descriptor.device_class = 9;
}

int SimUsbhub::control(int type, int request, int value, int index, char* b, int size) {
  if (type == 0xA0 && request == 6 && value == 0x2900) {
    unsigned char d[9] = {
        9, 0x29, static_cast<unsigned char>(ports), static_cast<unsigned char>(indicators ? 0x89 : 0x09), 0, 50, 100,
        0, 0xFF};
    // A small descriptor_length lets a test produce a short answer.
    int n = std::min({size, descriptor_length, 9});
    std::copy(d, d + n, b);
    bytes += n;
    return n;
  }
  if (type != 0x23 || request != 3 || value != 22) return -32;
  // The low byte of index is the port counted from 1, the high byte the selector: 0x0203 sets
  // colour[2] to 2.
  int port = (index & 0xFF) - 1, selector = index >> 8;
  if (port < 0 || port >= ports || selector > 3) return -32;
  colour[static_cast<std::size_t>(port)] = selector;
  history[static_cast<std::size_t>(port)].push_back(selector);
  return 0;
}
