/*
 * Control transfers split on their type: reads (0xC0) are answered from fields a test can set, and
 * writes (0x40) are logged in sent, then change contrast, brightness or the controllers. A command
 * or data request carries up to four bytes in value and index, and each addressed controller gets
 * them all. row() reads the result back in screen order.
 */
#include "tests/sim/sim_lcd2usb.h"

SimLcd2usb::SimLcd2usb(int r, int c, int inst) : rows(r), cols(c), installed(inst) {
  descriptor.name = "002";
  descriptor.vendor = 0x0403;
  descriptor.product = 0xC630;
}

namespace {

int answer(char* bytes, int size, int word) {
  if (size < 2 || bytes == nullptr) return -75;  // -EOVERFLOW
  bytes[0] = static_cast<char>(word & 0xFF);
  bytes[1] = static_cast<char>((word >> 8) & 0xFF);
  return 2;
}

}  // namespace

int SimLcd2usb::control(int type, int request, int value, int index, char* bytes, int size) {
  if (type == 0xC0) {
    switch (request) {
      case 0x00:
        return answer(bytes, size, bad_echo ? value ^ 1 : value);
      case 0x80:
        return answer(bytes, size, version);
      case 0x88:
        return answer(bytes, size, buttons);
      case 0x90:
        return answer(bytes, size, installed);
      default:
        return -32;
    }
  }
  if (type != 0x40) return -32;
  // Logged before the request code is checked, so a refused write is in sent too.
  sent.push_back({request, value, index});
  if (request == 0x60) return contrast = value & 0xFF, 0;
  if (request == 0x68) return brightness = value & 0xFF, 0;
  // Request 0x49, for example, is kind 0x40 (data) for controller bit 1 with two bytes; with value
  // 0x4241 controller 0 gets 0x41, then 0x42.
  int kind = request & 0xE0;
  if (kind != 0x20 && kind != 0x40) return -32;
  int targets = (request >> 3) & 3 & installed;
  int count = (request & 3) + 1;
  unsigned char payload[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(index), static_cast<unsigned char>(index >> 8)};
  this->bytes += count;
  if (targets == 0) ++unaddressed;
  for (int c = 0; c < 2; ++c) {
    if ((targets & (1 << c)) == 0) continue;
    for (int i = 0; i < count; ++i) kind == 0x20 ? ctrl[c].command(payload[i]) : ctrl[c].data(payload[i]);
  }
  return 0;
}

std::string SimLcd2usb::row(int r) const {
  int c = 0;
  // On a 4x40 screen, row 3 is row 1 of the second controller.
  if (rows >= 3 && cols > 20 && r > 1) c = 1, r -= 2;
  return ctrl[c].memory(sim_hd44780_row_address(r, rows, cols), cols);
}
